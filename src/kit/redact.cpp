/*
 * Scrubs text before it is logged or sent out: credential-looking tokens become a marker and the
 * user name inside home-folder paths becomes a placeholder. redact_secrets walks the text one
 * UTF-8 code point at a time and cuts it into tokens that each end with their separator. Each
 * token is judged on its own, with one flag carried over: whether the previous token was a bearer
 * word. redact_user_paths runs redact_secrets first, then swaps names by plain substring
 * replacement.
 */
#include "kit/redact.hpp"

#include "base/unicode.hpp"

namespace qy {
namespace {

// Stands in for a whole token, its separator included, so "sk-abc&x=1" becomes "[REDACTED] x=1".
constexpr std::string_view marker = "[REDACTED] ";

// White space, plus the quote, ampersand and apostrophe that end values in headers, JSON
// and query strings.
bool is_separator(char32_t c) { return text::is_whitespace(c) || c == '"' || c == '&' || c == '\''; }

// The trailing space is part of the test, so the word is only seen when the token was cut at a
// plain space.
bool is_bearer_word(std::string_view lowered) { return lowered.substr(0, 7) == "bearer "; }

bool is_secret_like(std::string_view lowered) {
    return lowered.substr(0, 3) == "sk-" || is_bearer_word(lowered) ||
           lowered.find("api_key=") != std::string_view::npos || lowered.find("apikey=") != std::string_view::npos ||
           lowered.find("token=") != std::string_view::npos;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, pos)) {
        out.append(s, pos, at - pos).append(to);
        pos = at + from.size();
    }
    // pos stays 0 only when nothing matched, since every pattern passed here is non-empty, so an
    // unmatched string is left as it is.
    if (pos == 0) return;
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool after_bearer = false;

    auto emit = [&](std::string_view token) {
        const std::string lowered = text::ascii_lower(token);
        if (after_bearer || is_secret_like(lowered))
            out += marker;
        else
            out += token;
        // The flag is recomputed for every token, so only the one token right after the bearer
        // word is hidden for that reason: "Bearer abc def" gives "[REDACTED] [REDACTED] def".
        after_bearer = is_bearer_word(lowered);
    };

    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const text::Decoded d = text::decode_utf8(text, pos);
        pos += d.len;
        // Bytes that fail to decode never end a token; they stay inside the current one.
        if (d.valid && is_separator(d.cp)) {
            emit(text.substr(start, pos - start));
            start = pos;
        }
    }
    if (start < text.size()) emit(text.substr(start));
    return out;
}

std::string redact_user_paths(std::string_view input, Environment& env) {
    std::string out = redact_secrets(input);
    // Both variables are tried; when they hold the same name, the second pass finds nothing left
    // to replace.
    for (const char* var : {"USERNAME", "USER"}) {
        const auto value = env.variable(var);
        if (!value) continue;
        const std::string name(text::trim(*value));
        if (name.size() < 2) continue;
        replace_all(out, "\\Users\\" + name + "\\", "\\Users\\[USER]\\");
        replace_all(out, "/Users/" + name + "/", "/Users/[USER]/");
        replace_all(out, "/home/" + name + "/", "/home/[USER]/");
    }
    return out;
}

}  // namespace qy
