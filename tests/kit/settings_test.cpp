/*
 * Drives settings loading and the file store through fake ports. A missing file yields the
 * manifest defaults and is not created until an explicit save. A blank, unconfigured shortcut is
 * repaired and written back. Corrupt files fail with a Storage error and are left untouched. The
 * file-store tests cover retried reads with 100 ms pauses, a stat failure read as a missing file,
 * atomic writes through a .tmp file renamed over the target with 60 ms retries, and the messages
 * for a missing data folder and a failed mkdir.
 */
#include "kit/settings.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_ports.hpp"
#include "kit/file_store.hpp"

namespace qy {
namespace {

using namespace std::chrono_literals;

// Must equal the path the settings code derives from the fake environment's roaming folder; the
// shell fixture's k_settings_file repeats the same text.
const std::string k_dir = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary";
const std::string k_file = k_dir + "\\kit-settings.json";

// Expected byte-for-byte result of a save: two-space indent, keys in this fixed order, and no
// newline after the closing brace.
const char* const k_defaults_file = R"({
  "themeMode": "system",
  "lightTheme": "light-sage",
  "darkTheme": "dark-forest",
  "minimizeToTray": true,
  "privacyAccepted": false,
  "acceptedLegalVersion": "",
  "telemetryEnabled": false,
  "globalShortcut": "Alt+Z",
  "shortcutConfigured": true
})";

TEST(Settings, MissingFileGivesManifestDefaultsAndWritesNothing) {
    fakes::FakePorts f;
    auto s = load_kit_settings(f.ports);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, default_kit_settings());
    EXPECT_TRUE(s->shortcutConfigured);
    // Loading by itself writes nothing; only the explicit save below creates the file.
    EXPECT_FALSE(f.fs.exists(k_file));
    ASSERT_TRUE(save_kit_settings(f.ports, *s).ok());
    EXPECT_EQ(f.fs.contents(k_file), std::string(k_defaults_file));
}

TEST(Settings, LoadTable) {
    // These six keys are the required ones; telemetryEnabled, globalShortcut and
    // shortcutConfigured may be left out.
    const std::string six = R"("themeMode":"dark","lightTheme":"light-blue","darkTheme":"dark-slate",)"
                            R"("minimizeToTray":false,"privacyAccepted":true,"acceptedLegalVersion":"1.0")";
    // Without the optional keys, the shortcut falls back to Alt+Z but shortcutConfigured reads
    // false, unlike the missing-file defaults where it is true. The blank case uses a JSON escape
    // for an ideographic space, so trimming must go beyond ASCII blanks. An empty shortcut already
    // marked configured counts as the user's choice and is kept.
    struct Case {
        const char* name;
        std::string file;
        std::string error;  // empty: loads
        std::string shortcut;
        bool configured;
        // True only when loading must save the file back, which happens only for the repaired
        // shortcut.
        bool rewritten;
    } cases[] = {
        {"six required keys", "{" + six + "}", "", "Alt+Z", false, false},
        {"blank shortcut not configured is repaired", "{" + six + R"(,"globalShortcut":" \u3000","shortcutConfigured":false})",
         "", "Alt+Z", true, true},
        {"empty shortcut chosen by the user stays", "{" + six + R"(,"globalShortcut":"","shortcutConfigured":true})", "", "",
         true, false},
        {"extra key ignored", "{" + six + R"(,"future":1})", "", "Alt+Z", false, false},
        {"missing darkTheme",
         R"({"themeMode":"dark","lightTheme":"a","minimizeToTray":false,"privacyAccepted":true,"acceptedLegalVersion":""})",
         "设置文件损坏：missing field `darkTheme`", "", false, false},
        {"wrong type", "{" + six.substr(0, six.find("\"minimizeToTray\"")) + R"("minimizeToTray":"yes"})",
         "设置文件损坏：invalid type: string \"yes\", expected a boolean", "", false, false},
        {"duplicate key", "{" + six + R"(,"themeMode":"x"})", "设置文件损坏：duplicate field `themeMode` at line 1 column",
         "", false, false},
        {"truncated", "{" + six, "设置文件损坏：", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePorts f;
        f.fs.add_file(k_file, c.file);
        auto s = load_kit_settings(f.ports);
        if (!c.error.empty()) {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().kind, CommandErrorKind::Storage);
            // Compared as a prefix: the truncated case checks only the fixed prefix, and the
            // duplicate case stops before the column number that follows.
            EXPECT_EQ(s.error().message.rfind(c.error, 0), 0u) << s.error().message;
            EXPECT_EQ(f.fs.contents(k_file), c.file);  // a corrupt file is reported, never replaced
            continue;
        }
        ASSERT_TRUE(s.ok()) << s.error().message;
        EXPECT_EQ(s->globalShortcut, c.shortcut);
        EXPECT_EQ(s->shortcutConfigured, c.configured);
        // Whole-text comparison, so any write on load counts as a rewrite, even one that only
        // reformats.
        EXPECT_EQ(f.fs.contents(k_file) != c.file, c.rewritten);
    }
}

// Invalid UTF-8 is treated like a failed read and retried: three attempts separated by two 100 ms
// sleeps, then the error with the read-failure prefix.
TEST(FileStore, ReadRetriesThreeTimesThenFails) {
    fakes::FakePorts f;
    f.fs.add_file(k_file, "\xff\xfe not utf-8");
    auto s = load_kit_settings(f.ports);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "读取设置失败：stream did not contain valid UTF-8");
    EXPECT_EQ(f.clock.sleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));

    // A lock that goes away on the third attempt is read.
    fakes::FakePorts g;
    g.fs.add_file(k_file, "{}");
    int reads = 0;
    // The hook sees each filesystem operation by name; returning an error fails that call, and
    // nullopt lets it run.
    g.fs.inject([&](const std::string& op, const std::string&) -> std::optional<OsError> {
        // Fails the first two reads, so the third and last allowed attempt succeeds.
        if (op == "read" && ++reads < 3) return fakes::FakeFileSystem::sharing_violation();
        return std::nullopt;
    });
    auto outcome = read_text_with_retry(g.ports, k_file);
    ASSERT_TRUE(std::holds_alternative<ReadText>(outcome));
    EXPECT_EQ(reads, 3);

    // Metadata that cannot be read counts as missing: no read is attempted.
    fakes::FakePorts h;
    h.fs.add_file(k_file, "garbage");
    h.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "stat") return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    // When stat fails, the result is ReadMissing even though the file exists, and its unreadable
    // content is never touched.
    EXPECT_TRUE(std::holds_alternative<ReadMissing>(read_text_with_retry(h.ports, k_file)));
}

TEST(FileStore, FailedRenameKeepsTheOldFile) {
    fakes::FakePorts f;
    f.fs.add_file(k_file, "old");
    f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "rename") return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    // The rename is tried three times with two 60 ms pauses, then the access error is returned
    // with the OS code appended.
    auto r = write_file_atomic(f.ports, k_file, "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "原子替换文件失败：Access is denied. (os error 5)");
    EXPECT_EQ(f.fs.contents(k_file), "old");
    // The temporary file next to the target is removed after the rename fails for the last time.
    EXPECT_FALSE(f.fs.exists(k_file + ".tmp"));
    EXPECT_EQ(f.clock.sleeps, (std::vector<std::chrono::milliseconds>{60ms, 60ms}));
    // The target must never be deleted before renaming over it, or a failed rename would lose the
    // old contents.
    for (const auto& call : f.fs.calls()) EXPECT_NE(call, "remove " + k_file);
}

TEST(FileStore, RenameThatSucceedsOnRetryAndFolderErrors) {
    fakes::FakePorts f;
    int renames = 0;
    f.fs.inject([&](const std::string& op, const std::string&) -> std::optional<OsError> {
        // Only the first rename fails, so a single retry completes the write.
        if (op == "rename" && ++renames == 1) return fakes::FakeFileSystem::sharing_violation();
        return std::nullopt;
    });
    ASSERT_TRUE(write_file_atomic(f.ports, "C:\\new\\deep\\file.json", "x").ok());  // creates the parents
    EXPECT_EQ(f.fs.contents("C:\\new\\deep\\file.json"), "x");

    fakes::FakePorts g;
    g.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "write") return OsError{112, "There is not enough space on the disk."};
        return std::nullopt;
    });
    g.fs.add_file(k_file, "old");
    auto w = write_file_atomic(g.ports, k_file, "new");
    // A failure while writing the temporary file is reported with its own prefix, and the target
    // keeps its old contents.
    EXPECT_EQ(w.error().message, "写入临时文件失败：There is not enough space on the disk. (os error 112)");
    EXPECT_EQ(g.fs.contents(k_file), "old");

    fakes::FakePorts h;
    h.env.folders.clear();
    // With the fake environment reporting no known folders, loading fails before it can build a
    // path.
    EXPECT_EQ(load_kit_settings(h.ports).error().message, "无法定位系统应用数据目录");
    fakes::FakePorts i;
    i.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "mkdir") return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    // Loading creates the data directory first, so a mkdir failure is reported even when only a
    // read was asked for.
    EXPECT_EQ(load_kit_settings(i.ports).error().message, "创建数据目录失败：Access is denied. (os error 5)");
}

}  // namespace
}  // namespace qy
