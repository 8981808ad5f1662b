/*
 * Tests log_dir and build_diagnostic_text. The text is an environment line, then a [WebLog]
 * section from the client text and an [AppLog] section from the newest log file, each present only
 * when non-blank after trimming. The app log keeps its last 4000 characters, and the whole text is
 * cut to 7500 characters after user names and secrets are redacted. The fixture recreates the
 * fakes per case and makes reads of any file named locked.log fail.
 */
#include "kit/diagnostics.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/unicode.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/log_dir.hpp"
#include "kit/manifest.hpp"

namespace qy {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest() { reset(); }

    // Fresh fakes; any read of a file named "locked.log" fails.
    void reset() {
        p = std::make_unique<fakes::FakePorts>();
        p->fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
            // A suffix check on the full path, so "locked.log" in any folder fails to read.
            if (op == "read" && path.size() >= 10 && path.compare(path.size() - 10, 10, "locked.log") == 0)
                return fakes::FakeFileSystem::sharing_violation();
            return std::nullopt;
        });
    }

    void add_log(const std::string& name, std::string bytes, std::int64_t modified) {
        p->fs.add_file(dir + "\\" + name, std::move(bytes), modified);
    }
    std::string build(std::string_view client_logs) { return build_diagnostic_text(p->ports, client_logs); }

    std::unique_ptr<fakes::FakePorts> p;
    // Expected to equal what log_dir returns: a logs folder under LocalAppData, named by the
    // manifest identifier.
    const std::string dir = "C:\\Users\\tester\\AppData\\Local\\" + app_manifest().identifier + "\\logs";
    const std::string env_line = "[Env] app=" + app_manifest().appId + " v=" + app_manifest().version +
                                 " platform=windows os=windows arch=x86_64";
};

TEST_F(DiagnosticsTest, LogDirIsUnderLocalAppData) {
    auto found = log_dir(p->ports);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, dir);

    // With no known folders, log_dir has no base and fails.
    p->env.folders.clear();
    EXPECT_FALSE(log_dir(p->ports).ok());
}

TEST_F(DiagnosticsTest, SectionsPresentOnlyWhenNotBlank) {
    // With blank client text and no log file, the output is the environment line alone, with no
    // trailing separators.
    EXPECT_EQ(build(" \n\t "), env_line);
    EXPECT_EQ(build("  web line\n"), env_line + "\n\n[WebLog]\nweb line");

    add_log("quellary.log", "\n  app line  \n", 1);
    EXPECT_EQ(build(""), env_line + "\n\n[AppLog]\napp line");

    // Re-adding the same name replaces the file; a whitespace-only log yields no section.
    add_log("quellary.log", " \r\n ", 1);
    EXPECT_EQ(build("w"), env_line + "\n\n[WebLog]\nw");
}

// Only the exact lower-case ".log" extension counts. The newest file by modified time wins, and
// ties keep listing order. If that newest file is unreadable or not UTF-8, there is no section,
// and no older file is tried.
TEST_F(DiagnosticsTest, AppLogIsTheNewestFileWithTheExactExtension) {
    struct File {
        const char* name;
        std::string bytes;
        std::int64_t modified;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* app_log;  // nullptr: no section
    };
    const std::vector<Case> cases = {
        {"newest listed first", {{"a.log", "newer", 2}, {"b.log", "older", 1}}, "newer"},
        {"newest listed last", {{"a.log", "older", 1}, {"b.log", "newer", 2}}, "newer"},
        {"equal times keep listing order", {{"a.log", "first", 5}, {"b.log", "second", 5}}, "first"},
        {"other extensions ignored even when newer",
         {{"quellary.2024.log", "plain", 1}, {"b.LOG", "upper", 9}, {"c.log.1", "rotated", 9}, {"d.txt", "text", 9}},
         "plain"},
        {"only an upper-case extension", {{"quellary.LOG", "upper", 1}}, nullptr},
        {"newest not UTF-8: older not tried", {{"a.log", "ok", 1}, {"b.log", "bad \xff\xfe", 2}}, nullptr},
        {"newest unreadable: older not tried", {{"a.log", "ok", 1}, {"locked.log", "held", 2}}, nullptr},
    };
    for (const auto& c : cases) {
        reset();
        for (const auto& f : c.files) add_log(f.name, f.bytes, f.modified);
        const std::string expected = c.app_log ? env_line + "\n\n[AppLog]\n" + c.app_log : env_line;
        EXPECT_EQ(build(""), expected) << c.what;
    }
}

TEST_F(DiagnosticsTest, AppLogIsTheLast4000CharactersTrimmed) {
    // 10,000 characters, most of them two bytes long: the cut counts characters.
    const std::string kept = repeat("\u00e9", 3997);
    // 6000 'x', a blank, 3997 'é' and "\n " make 10,000 characters. The last 4000 are the blank,
    // 3997 'é' and "\n ", which trim down to kept.
    add_log("quellary.log", std::string(6000, 'x') + " " + kept + "\n ", 1);

    EXPECT_EQ(build(""), env_line + "\n\n[AppLog]\n" + kept);
}

// The redacted text already exceeds 7500 characters within the web section, so the app log never
// appears.
TEST_F(DiagnosticsTest, CutTo7500CharactersAfterRedaction) {
    const std::string client = "sk-1 " + repeat("\u4e2d", 8000);
    add_log("quellary.log", "lost at the end", 1);

    const std::string out = build(client);

    // The marker is longer than the key it replaces; the cut counts the redacted text.
    const std::string redacted = env_line + "\n\n[WebLog]\n[REDACTED] " + repeat("\u4e2d", 8000);
    EXPECT_EQ(out, std::string(text::first_chars(redacted, 7500)));
    EXPECT_EQ(text::char_count(out), 7500u);
}

TEST_F(DiagnosticsTest, UserNamesAndSecretsRedactedInEverySection) {
    // USERNAME comes from the fake environment. Its folder segment becomes [USER] and the sk-
    // token becomes [REDACTED] in both sections.
    p->env.vars["USERNAME"] = "Alice";
    add_log("quellary.log", "auth sk-abc at C:\\Users\\Alice\\b", 1);

    EXPECT_EQ(build("opened C:\\Users\\Alice\\a"), env_line + "\n\n[WebLog]\nopened C:\\Users\\[USER]\\a" +
                                                        "\n\n[AppLog]\nauth [REDACTED] at C:\\Users\\[USER]\\b");
}

}  // namespace
}  // namespace qy
