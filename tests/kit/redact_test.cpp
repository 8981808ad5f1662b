#include "kit/redact.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

TEST(RedactSecrets, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},            // no separator: one token, kept whole
        {"sk-abc", "[REDACTED] "},     // ... or replaced whole
        {"sk-", "[REDACTED] "},
        {"risk-free task-sk-1", "risk-free task-sk-1"},
        // The word and the credential after it each give one marker.
        {"Authorization: BEARER abc123\nnext", "Authorization: [REDACTED] [REDACTED] next"},
        {"bearer bearer x y", "[REDACTED] [REDACTED] [REDACTED] y"},
        {"Bearer\tabc", "Bearer\tabc"},  // only a plain blank makes the bearer word
        {"https://h.test/v1?api_key=S3CR3T&page=2 done", "[REDACTED] page=2 done"},
        {"u=1&ApiKey=z&v=2", "u=1&[REDACTED] v=2"},
        {"client_apikey=1 my_token=2 x", "[REDACTED] [REDACTED] x"},
        {"token =x", "token =x"},
        // A replaced token takes its separator along, a line break included.
        {"key SK-UPPER\nnext line", "key [REDACTED] next line"},
        {R"({"key":"sk-123","n":1})", R"({"key":"[REDACTED] ,"n":1})"},
        {"x='apikey=1' y", "x='[REDACTED]  y"},
        // White space beyond ASCII separates; other invisible characters do not.
        {"sk-a\u3000rest", "[REDACTED] rest"},
        {"sk-a\u00A0rest", "[REDACTED] rest"},
        {"sk-a\u2028rest", "[REDACTED] rest"},
        {"sk-a\u200Brest", "[REDACTED] "},
        // Only ASCII letters fold: full-width look-alikes never match.
        {"\uFF53\uFF4B-abc \uFF54\uFF4F\uFF4B\uFF45\uFF4E=1", "\uFF53\uFF4B-abc \uFF54\uFF4F\uFF4B\uFF45\uFF4E=1"},
        // Characters separate, not bytes: a stray 0x85 byte is not U+0085 and is copied as is.
        {"sk-a\u0085rest", "[REDACTED] rest"},
        {"sk-a\x85" "rest", "[REDACTED] "},
        {"a\xff b \xffsk-1", "a\xff b \xffsk-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

TEST(RedactUserPaths, Table) {
    struct Case {
        const char* username;  // nullptr: unset
        const char* user;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Alice", nullptr, R"(C:\Users\Alice\AppData and C:\Users\Alice\x)",
         R"(C:\Users\[USER]\AppData and C:\Users\[USER]\x)"},
        {"Alice", nullptr, "/Users/Alice/a /home/Alice/b", "/Users/[USER]/a /home/[USER]/b"},
        // Exact case, whole name between separators.
        {"Alice", nullptr, R"(C:\users\Alice\x C:\Users\alice\x C:\Users\Alicia\x C:\Users\Alice)",
         R"(C:\users\Alice\x C:\Users\alice\x C:\Users\Alicia\x C:\Users\Alice)"},
        {" Alice\t", nullptr, R"(C:\Users\Alice\x)", R"(C:\Users\[USER]\x)"},  // trimmed
        // Names under 2 bytes are skipped; a 2-byte character is long enough.
        {"A", "bob", R"(C:\Users\A\x /home/bob/y)", R"(C:\Users\A\x /home/[USER]/y)"},
        {"\u00e9", nullptr, R"(C:\Users\)" "\u00e9" R"(\x)", R"(C:\Users\[USER]\x)"},
        {"Alice", "bob", R"(C:\Users\Alice\x /home/bob/y)", R"(C:\Users\[USER]\x /home/[USER]/y)"},
        {nullptr, nullptr, R"(C:\Users\Alice\x)", R"(C:\Users\Alice\x)"},
        // Secrets go first.
        {"Alice", nullptr, R"(token=abc C:\Users\Alice\x)", R"([REDACTED] C:\Users\[USER]\x)"},
    };
    for (const auto& c : cases) {
        fakes::FakeEnvironment env;
        if (c.username) env.vars["USERNAME"] = c.username;
        if (c.user) env.vars["USER"] = c.user;
        EXPECT_EQ(redact_user_paths(c.in, env), c.out) << c.in;
    }
}

}  // namespace
}  // namespace qy
