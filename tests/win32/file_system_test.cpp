/*
 * Exercises Win32FileSystem against real files in the sandbox folder `dir`. It covers byte-exact
 * round trips under Unicode names, truncating writes, appends, replacing renames, error codes and
 * their texts, sharing with handles other code holds, paths past MAX_PATH, other spellings of one
 * path, metadata and directory listings. The fixture adds two helpers: one opens a file through
 * CreateFileW as another program would, and one collects a single listing into a map keyed by
 * entry name. Every call returns a result that is tested for truth, and its error() gives an
 * OsError whose code and os_error_text feed the failure messages.
 */
#include "platform/win32/win32_file_system.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/win_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

// Each test gets the sandbox folder and the `path`/`wpath` helpers from SandboxTest, plus one
// Win32FileSystem shared by the test's calls.
class Win32FileSystemTest : public test_support::SandboxTest {
protected:
    // Opens a file as another program would, to test sharing.
    HANDLE open_raw(const std::string& relative, DWORD access, DWORD share) {
        // OPEN_EXISTING never creates the file. The caller owns the handle and must CloseHandle
        // it. On failure the error code is recorded as a non-fatal failure and
        // INVALID_HANDLE_VALUE is still returned.
        HANDLE h = CreateFileW(wpath(relative).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        return h;
    }

    // The callback returns true so the listing visits every entry. emplace keeps the first
    // FileInfo if a name were reported twice.
    std::map<std::string, FileInfo> list(const std::string& folder) {
        std::map<std::string, FileInfo> entries;
        auto listed = fs.list_directory(folder, [&](const DirEntry& e) {
            entries.emplace(e.name, e.info);
            return true;
        });
        // A failed listing is recorded but not fatal, so the caller gets whatever entries were
        // collected before the error.
        EXPECT_TRUE(listed) << os_error_text(listed.error());
        return entries;
    }

    Win32FileSystem fs;
};

// Folds any result type into an optional error, so calls with different success types fit one
// std::function signature in a case table.
template <class R>
std::optional<OsError> failure(const R& result) {
    if (result) return std::nullopt;
    return result.error();
}

// Deterministic filler whose values run 0..250. For example, i = 2 gives 262 % 251 = 11. The
// pattern repeats every 251 bytes, which divides no power of two, so a chunk written or read at a
// buffer-sized offset would not match.
std::string pattern_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

TEST_F(Win32FileSystemTest, WriteThenReadKeepsEveryByteUnderUnicodeNames) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    // The first case is an empty file. The second keeps its embedded NUL only because its length
    // is given explicitly. The third is 3 MiB + 7 bytes, so the last transfer is a partial one.
    const std::vector<Case> cases = {
        {"空.bin", ""},
        // Line ends, NUL, Ctrl-Z and a byte that is not UTF-8: no text-mode translation anywhere.
        {"中文文件.txt", std::string("第一行\r\n二\n\0\x1a\xff end", 25)},
        // Several ReadFile / WriteFile rounds.
        {"大文件 ☃ 𝄞.dat", pattern_bytes(3 * (1 << 20) + 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE tags each failure with the file name of the case.
        auto written = fs.write_file(path(c.name), c.bytes);
        ASSERT_TRUE(written) << os_error_text(written.error());
        auto read = fs.read_file(path(c.name));
        ASSERT_TRUE(read) << os_error_text(read.error());
        // Size is compared first so that a length mismatch reports clearly. Plain == is used for
        // the contents because EXPECT_EQ would print megabytes on failure.
        EXPECT_EQ(read->size(), c.bytes.size());
        EXPECT_TRUE(*read == c.bytes);
        // The name on disk is the same text seen through the W functions directly.
        EXPECT_NE(GetFileAttributesW(wpath(c.name).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The listing must give back the names as the same UTF-8 text, including 𝄞, which lies outside
    // the BMP and so is a surrogate pair in UTF-16.
    std::set<std::string> names;
    for (const auto& [name, info] : list(dir)) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"空.bin", "中文文件.txt", "大文件 ☃ 𝄞.dat"}));
}

// The on-disk size of 5 shows the old, longer content was cut off rather than only overwritten at
// the front.
TEST_F(Win32FileSystemTest, WriteFileTruncatesWhatWasThere) {
    ASSERT_TRUE(fs.write_file(path("settings.json"), "a much longer first content"));
    ASSERT_TRUE(fs.write_file(path("settings.json"), "short"));
    EXPECT_EQ(fs.read_file(path("settings.json")).value(), "short");
    EXPECT_EQ(fs.metadata(path("settings.json"))->size, 5u);
}

// The first append must create the missing file. The second must add after the existing bytes
// rather than replace them.
TEST_F(Win32FileSystemTest, AppendFileCreatesThenAppends) {
    ASSERT_TRUE(fs.append_file(path("日志.log"), "one\n"));
    EXPECT_EQ(fs.read_file(path("日志.log")).value(), "one\n");
    ASSERT_TRUE(fs.append_file(path("日志.log"), "two\n"));
    EXPECT_EQ(fs.read_file(path("日志.log")).value(), "one\ntwo\n");
}

// The target already exists, so the rename must replace it. The source must be gone afterwards, as
// symlink_metadata reports not-found for it.
TEST_F(Win32FileSystemTest, RenameReplaceOverwritesTheTarget) {
    ASSERT_TRUE(fs.write_file(path("settings.json"), "old"));
    ASSERT_TRUE(fs.write_file(path("settings.json.tmp"), "new"));
    auto renamed = fs.rename_replace(path("settings.json.tmp"), path("settings.json"));
    ASSERT_TRUE(renamed) << os_error_text(renamed.error());
    EXPECT_EQ(fs.read_file(path("settings.json")).value(), "new");
    auto gone = fs.symlink_metadata(path("settings.json.tmp"));
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().not_found());
}

// Each case must fail with the exact Win32 code. not_found() must hold only for the file-not-found
// and path-not-found codes. The text must read "<system message> (os error <code>)".
TEST_F(Win32FileSystemTest, FailuresCarryTheSystemCodeAndText) {
    ASSERT_TRUE(fs.write_file(path("file.txt"), "x"));
    const auto ignore = [](const DirEntry&) { return true; };
    struct Case {
        std::string what;
        std::function<std::optional<OsError>()> call;
        std::uint32_t code;
    };
    // A folder read gives access denied. A folder at or below an existing file gives
    // already-exists. An embedded NUL must be rejected as an invalid name rather than cut off to
    // "a".
    const std::vector<Case> cases = {
        {"remove a missing file", [&] { return failure(fs.remove_file(path("missing.txt"))); }, ERROR_FILE_NOT_FOUND},
        {"read a missing file", [&] { return failure(fs.read_file(path("missing.txt"))); }, ERROR_FILE_NOT_FOUND},
        {"stat a missing file", [&] { return failure(fs.metadata(path("missing.txt"))); }, ERROR_FILE_NOT_FOUND},
        {"stat a missing file itself", [&] { return failure(fs.symlink_metadata(path("missing.txt"))); },
         ERROR_FILE_NOT_FOUND},
        {"rename a missing file", [&] { return failure(fs.rename_replace(path("missing.txt"), path("b.txt"))); },
         ERROR_FILE_NOT_FOUND},
        {"read in a missing folder", [&] { return failure(fs.read_file(path("no\\such.txt"))); },
         ERROR_PATH_NOT_FOUND},
        {"write in a missing folder", [&] { return failure(fs.write_file(path("no\\such.txt"), "x")); },
         ERROR_PATH_NOT_FOUND},
        {"append in a missing folder", [&] { return failure(fs.append_file(path("no\\such.txt"), "x")); },
         ERROR_PATH_NOT_FOUND},
        {"list a missing folder", [&] { return failure(fs.list_directory(path("no"), ignore)); },
         ERROR_PATH_NOT_FOUND},
        {"read a folder", [&] { return failure(fs.read_file(dir)); }, ERROR_ACCESS_DENIED},
        {"make a folder where a file is", [&] { return failure(fs.create_directories(path("file.txt"))); },
         ERROR_ALREADY_EXISTS},
        {"make a folder below a file", [&] { return failure(fs.create_directories(path("file.txt\\sub"))); },
         ERROR_ALREADY_EXISTS},
        {"a path with a NUL", [&] { return failure(fs.read_file(path(std::string("a\0b", 3)))); },
         ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // call() returns nullopt when the operation unexpectedly succeeded, and the ASSERT then
        // stops the loop.
        const auto e = c.call();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->not_found(), c.code == ERROR_FILE_NOT_FOUND || c.code == ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(os_error_text(*e), os_error_from(c.code).message + " (os error " + std::to_string(c.code) + ")");
    }
}

// Share mode 0 on another handle must block read_file. A writer that shares reading must not block
// it.
TEST_F(Win32FileSystemTest, ReadFailsOnlyWhenAnotherHolderDeniesSharing) {
    ASSERT_TRUE(fs.write_file(path("locked.dat"), "held"));
    ASSERT_TRUE(fs.write_file(path("app.log"), "line 1\n"));
    {
        // Share mode 0 denies every other open while this handle lives.
        HANDLE exclusive = open_raw("locked.dat", GENERIC_READ, 0);
        auto read = fs.read_file(path("locked.dat"));
        // The handle is closed before any ASSERT, so a failing check cannot leave the file locked
        // for later tests.
        CloseHandle(exclusive);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
        // 32 is the numeric value of ERROR_SHARING_VIOLATION, as it appears in the text.
        EXPECT_TRUE(os_error_text(read.error()).ends_with(" (os error 32)"));
    }
    {
        // A log writer that lets others read: its file must stay readable, with what it wrote.
        HANDLE writer = open_raw("app.log", FILE_APPEND_DATA, FILE_SHARE_READ);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(writer, "line 2\n", 7, &written, nullptr));
        // The writer already holds write access. This open can therefore succeed only if
        // read_file's own share mode admits writers.
        auto read = fs.read_file(path("app.log"));
        CloseHandle(writer);
        ASSERT_TRUE(read) << os_error_text(read.error());
        EXPECT_EQ(*read, "line 1\nline 2\n");
    }
}

// A path longer than MAX_PATH (260) must still work for creating, writing, reading, stat and
// listing.
TEST_F(Win32FileSystemTest, CreatesAndListsFoldersPastMaxPath) {
    std::string deep = dir;
    std::vector<std::string> components;
    for (int i = 0; i < 10; ++i) {
        // Each component is 2 CJK characters, a space, one digit, a space and 30 x's, which is 35
        // UTF-16 units. Ten of them plus ten separators add 370 units to dir, so the check below
        // holds whatever dir's length.
        components.push_back("层级 " + std::to_string(i) + " " + std::string(30, 'x'));
        deep += "\\" + components.back();
    }
    ASSERT_GT(to_wide(deep).size(), 360u);

    auto created = fs.create_directories(deep);
    ASSERT_TRUE(created) << os_error_text(created.error());
    // create_directories must be idempotent: an existing folder and a trailing separator both
    // succeed.
    EXPECT_TRUE(fs.create_directories(deep)) << "an existing folder is success";
    EXPECT_TRUE(fs.create_directories(deep + "\\")) << "a trailing separator is the same folder";
    ASSERT_TRUE(fs.write_file(deep + "\\leaf.txt", "leaf"));
    EXPECT_EQ(fs.read_file(deep + "\\leaf.txt").value(), "leaf");

    auto info = fs.metadata(deep);
    ASSERT_TRUE(info) << os_error_text(info.error());
    EXPECT_TRUE(info->is_directory);

    // The ninth level holds only the tenth folder, and the tenth holds only leaf.txt, whose size 4
    // is the length of "leaf".
    auto in_parent = list(std::string(winpath::parent(deep)));
    ASSERT_EQ(in_parent.size(), 1u);
    EXPECT_EQ(in_parent.begin()->first, components.back());
    EXPECT_TRUE(in_parent.begin()->second.is_directory);
    auto in_deep = list(deep);
    ASSERT_EQ(in_deep.size(), 1u);
    EXPECT_EQ(in_deep.begin()->first, "leaf.txt");
    EXPECT_EQ(in_deep.begin()->second.size, 4u);
}

TEST_F(Win32FileSystemTest, AcceptsOtherFormsOfTheSamePath) {
    ASSERT_TRUE(fs.create_directories(dir + "/sub/inner"));
    ASSERT_TRUE(fs.write_file(path("sub\\inner\\f.txt"), "x"));
    // The relative form resolves only when the working folder is the sandbox's parent.
    const std::string sandbox_name(winpath::file_name(dir));
    const std::vector<std::string> forms = {
        dir + "/sub/inner/f.txt",
        dir + "\\sub\\.\\..\\sub\\inner\\\\f.txt",
        sandbox_name + "\\sub\\inner\\f.txt",  // relative to the working folder
        "\\\\?\\" + dir + "\\sub\\inner\\f.txt",
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form);
        auto read = fs.read_file(form);
        ASSERT_TRUE(read) << os_error_text(read.error());
        EXPECT_EQ(*read, "x");
    }
}

TEST_F(Win32FileSystemTest, MetadataDescribesFilesAndFolders) {
    ASSERT_TRUE(fs.write_file(path("file.txt"), "12345"));
    ASSERT_TRUE(fs.create_directories(path("folder")));
    // 2021-01-02 03:04:05.1234567 UTC, set through the system's own calendar conversion.
    const SYSTEMTIME when{2021, 1, 6, 2, 3, 4, 5, 123};
    // SYSTEMTIME fields run year, month, weekday (6), day, hour, minute, second, millisecond. The
    // conversion yields 100 ns ticks since 1601.
    FILETIME written;
    ASSERT_TRUE(SystemTimeToFileTime(&when, &written));
    // Adding 4567 ticks (456,700 ns) takes the time to .1234567 s, below the millisecond that
    // SYSTEMTIME can express.
    const std::uint64_t ticks = ((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime) + 4567;
    written = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    {
        // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs.
        HANDLE h = open_raw("file.txt", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ);
        // Only the last-write time is set; the creation and access times are left alone.
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
        CloseHandle(h);
    }
    // 2021-01-02 03:04:05 UTC is 1609459200 + 86400 + 11045 = 1609556645 Unix seconds. Times 1e9,
    // plus 123456700 ns, gives this value. It ends in 00 because FILETIME counts 100 ns steps.
    const std::int64_t expected_ns = 1'609'556'645'123'456'700;

    using Stat = Result<FileInfo, OsError> (Win32FileSystem::*)(const std::string&);
    // Both stat calls are run through member pointers. Neither path is a reparse point, so both
    // must report the same facts.
    for (Stat stat : {Stat(&Win32FileSystem::metadata), Stat(&Win32FileSystem::symlink_metadata)}) {
        SCOPED_TRACE(stat == Stat(&Win32FileSystem::metadata) ? "metadata" : "symlink_metadata");
        auto file = (fs.*stat)(path("file.txt"));
        ASSERT_TRUE(file) << os_error_text(file.error());
        EXPECT_FALSE(file->is_directory);
        EXPECT_FALSE(file->is_reparse_point);
        EXPECT_EQ(file->size, 5u);
        EXPECT_EQ(file->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(file->modified_unix_ns, expected_ns);

        auto folder = (fs.*stat)(path("folder"));
        ASSERT_TRUE(folder) << os_error_text(folder.error());
        EXPECT_TRUE(folder->is_directory);
        EXPECT_FALSE(folder->is_reparse_point);
        EXPECT_NE(folder->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    // The listing reports the same.
    auto entries = list(dir);
    // The listing must carry the same modification time and size as the stat calls.
    ASSERT_EQ(entries.count("file.txt"), 1u);
    EXPECT_EQ(entries["file.txt"].modified_unix_ns, expected_ns);
    EXPECT_EQ(entries["file.txt"].size, 5u);
    EXPECT_TRUE(entries["folder"].is_directory);
}

// Only direct children are reported: 深处 and inner.txt inside 子目录 must not appear.
TEST_F(Win32FileSystemTest, ListingGivesDirectEntriesAndStopsWhenAsked) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) ASSERT_TRUE(fs.write_file(path(name), "abc"));
    ASSERT_TRUE(fs.create_directories(path("子目录\\深处")));
    ASSERT_TRUE(fs.write_file(path("子目录\\inner.txt"), "x"));

    auto entries = list(dir);
    std::set<std::string> names;
    for (const auto& [name, info] : entries) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "子目录"}));
    EXPECT_TRUE(entries["子目录"].is_directory);
    EXPECT_FALSE(entries["a.txt"].is_directory);
    EXPECT_EQ(entries["a.txt"].size, 3u);

    int visits = 0;
    // The callback returns true on the first visit (1 < 2) and false on the second (2 < 2). The
    // listing must stop there and still count as a success.
    auto listed = fs.list_directory(dir, [&](const DirEntry&) { return ++visits < 2; });
    EXPECT_TRUE(listed);
    EXPECT_EQ(visits, 2);

    // An empty folder lists nothing and still succeeds, because list() checks the result.
    EXPECT_TRUE(list(path("子目录\\深处")).empty());
}

}  // namespace
}  // namespace qy::win32
