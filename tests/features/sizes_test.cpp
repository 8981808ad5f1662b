/*
 * Checks dir_size, is_elevated and the size and system-status commands against fake ports. LinkFs
 * adds link entries to the fake file system, marked as reparse points in listings and resolved for
 * metadata and for paths through them, plus size overrides beyond what file contents can hold. The
 * dir_size tests cover the depth limit, skipped links and unreadable folders, the file cap in walk
 * order and saturating sums. Harness runs commands through dispatch_command and waits for the
 * responder, to check per-command caps, batch merging, argument errors, jobs that hit fatal, and
 * backup folder creation.
 */
#include "features/uninstaller/sizes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <map>

#include "base/fatal.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

using fakes::FakeFileSystem;

// The fake file system with links (reported as reparse points in listings, followed by
// `metadata` and by paths that go through them) and sizes too large to hold as bytes.
class LinkFs : public FakeFileSystem {
public:
    // The target must already exist: a folder target gets a folder placeholder, anything else an
    // empty file, so the link appears in its parent's listing.
    void add_link(const std::string& link, const std::string& target) {
        if (is_dir(target))
            add_dir(link);
        else
            add_file(link, "");
        // Keys are lowercased so lookups ignore case; the target is stored as given.
        links_[lower(link)] = target;
    }
    // Overrides only the size seen in listings; metadata still reports the real content size.
    void set_size(const std::string& path, std::uint64_t size) { sizes_[lower(path)] = size; }

    // Resolving first means a link passed as the starting folder is followed.
    Result<FileInfo, OsError> metadata(const std::string& path) override { return FakeFileSystem::metadata(resolve(path)); }

    Status<OsError> list_directory(const std::string& path, const std::function<bool(const DirEntry&)>& visit) override {
        // Listing a path that runs through a link lists the target's contents instead.
        const std::string real = resolve(path);
        return FakeFileSystem::list_directory(real, [&](const DirEntry& e) {
            DirEntry seen = e;
            const std::string child = lower(real + "\\" + e.name);
            // Children are matched against links by their lowercased full path below the resolved
            // folder.
            if (links_.count(child)) seen.info.is_reparse_point = true;
            if (auto it = sizes_.find(child); it != sizes_.end()) seen.info.size = it->second;
            return visit(seen);
        });
    }

private:
    static std::string lower(std::string s) {
        // The unsigned char cast keeps tolower defined for bytes above 127.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // A path through a link, as the path below its target.
    std::string resolve(const std::string& path) const {
        // Resolves at most one link, the first in map order that matches. A link matches only as
        // the whole path or when followed by a backslash, so dirlinkX is not taken for dirlink.
        // For example, C:\AppLink\sub becomes C:\App plus \sub, with the tail in its original
        // case.
        const std::string l = lower(path);
        for (const auto& [link, target] : links_)
            if (l == link || l.starts_with(link + "\\")) return target + path.substr(link.size());
        return path;
    }

    std::map<std::string, std::string> links_;
    std::map<std::string, std::uint64_t> sizes_;
};

// nested(n) is the folder n levels below C:\App: deep is level 1, then d2 up to dn.
std::string nested(int levels) {
    std::string p = "C:\\App\\deep";
    for (int i = 2; i <= levels; ++i) p += "\\d" + std::to_string(i);
    return p;
}

TEST(DirSize, DepthLinksErrorsAndMissingPaths) {
    LinkFs fs;
    fs.add_file("C:\\App\\a.bin", std::string(10, 'a'));
    fs.add_file("C:\\App\\sub\\b.bin", std::string(20, 'b'));
    fs.add_file(nested(7) + "\\eight.bin", std::string(100, 'e'));       // depth 8: counted
    fs.add_file(nested(8) + "\\nine.bin", std::string(1000, 'n'));       // depth 9: not
    fs.add_file("C:\\Big\\huge.bin", std::string(5000, 'h'));
    fs.add_link("C:\\App\\dirlink", "C:\\Big");
    fs.add_link("C:\\App\\filelink.bin", "C:\\Big\\huge.bin");
    fs.add_file("C:\\App\\locked\\c.bin", std::string(40, 'c'));
    fs.add_file("C:\\App\\z.bin", std::string(3, 'z'));  // listed after the unreadable folder
    fs.add_link("C:\\AppLink", "C:\\App");
    fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "list" && path.ends_with("\\locked")) return FakeFileSystem::access_denied();
        return std::nullopt;
    });

    struct Case {
        std::string path;
        std::uint64_t size;
    } cases[] = {
        {"C:\\App", 10 + 20 + 100 + 3},
        {"C:\\AppLink", 10 + 20 + 100 + 3},  // a link given as the folder is followed
        {"C:\\App\\a.bin", 0},
        {"C:\\Missing", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dir_size(fs, c.path, 10000), c.size) << c.path;
}

// The cap counts files, not folders. The walk goes depth first, so x inside a comes before b, c
// and d: caps 1 to 4 give 1, 3, 7 and 15. The listed log shows that the walk stops listing once
// the cap is reached.
TEST(DirSize, StopsAfterCapFilesInWalkOrder) {
    LinkFs fs;
    fs.add_file("C:\\Cap\\a\\x", std::string(1, 'x'));  // folders do not count, their files do
    fs.add_file("C:\\Cap\\b", std::string(2, 'b'));
    fs.add_file("C:\\Cap\\c", std::string(4, 'c'));
    fs.add_file("C:\\Cap\\d", std::string(8, 'd'));
    std::vector<std::string> listed;
    fs.inject([&](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "list") listed.push_back(path);
        return std::nullopt;
    });
    struct Case {
        std::size_t cap;
        std::uint64_t size;
    } cases[] = {{1, 1}, {2, 3}, {3, 7}, {4, 15}, {100, 15}};
    for (const auto& c : cases) EXPECT_EQ(dir_size(fs, "C:\\Cap", c.cap), c.size) << c.cap;

    listed.clear();
    EXPECT_EQ(dir_size(fs, "C:\\Cap", 1), 1u);
    EXPECT_EQ(listed, (std::vector<std::string>{"C:\\Cap", "C:\\Cap\\a"}));
}

// (max - 5) + 10 would wrap to 4, so the sum clamps at max, and the extra byte from c keeps it
// there.
TEST(DirSize, SumSaturates) {
    LinkFs fs;
    fs.add_file("C:\\Huge\\a", "");
    fs.add_file("C:\\Huge\\b", "");
    fs.add_file("C:\\Huge\\c", "x");
    const auto max = std::numeric_limits<std::uint64_t>::max();
    fs.set_size("C:\\Huge\\a", max - 5);
    fs.set_size("C:\\Huge\\b", 10);
    EXPECT_EQ(dir_size(fs, "C:\\Huge", 10), max);
}

class FailingElevation : public fakes::FakeProcesses {
public:
    Result<bool, OsError> is_elevated() override { return err(OsError{5, "Access is denied."}); }
};

// An error from the process port counts as not elevated.
TEST(IsElevated, ErrorsCountAsNotElevated) {
    fakes::FakeProcesses processes;
    processes.elevated = true;
    EXPECT_TRUE(is_elevated(processes));
    processes.elevated = false;
    EXPECT_FALSE(is_elevated(processes));
    FailingElevation failing;
    EXPECT_FALSE(is_elevated(failing));
}

struct Answer {
    bool resolved = false;
    json::Value payload;
};

// Members initialise in declaration order, and app uses both fakes.ports and &runtime, so those
// two must stay declared above it.
struct Harness {
    fakes::FakePorts fakes;
    Runtime runtime{2, 2};
    App app{fakes.ports, &runtime};

    Answer call(const std::string& cmd, std::string_view args) {
        auto answer = std::make_shared<Answer>();
        // The promise lives in a shared_ptr captured by value, so it stays alive for as long as
        // any copy of the responder does.
        auto done = std::make_shared<std::promise<void>>();
        auto responder = std::make_shared<Responder>([answer, done](bool resolved, json::Value payload) {
            answer->resolved = resolved;
            answer->payload = std::move(payload);
            done->set_value();
        });
        Invoke invoke{cmd, json::parse(args).value(), responder};
        responder.reset();
        EXPECT_TRUE(dispatch_command(app, invoke)) << cmd;
        invoke.responder.reset();
        done->get_future().wait();
        return *answer;
    }
};

// Every file is one byte and there are 10001 of them. The single command stops at 10000 files,
// while the batch stops at 4000 per request.
TEST(SizeCommands, EachCommandCountsItsOwnCapOfFiles) {
    Harness h;
    for (int i = 0; i <= 10000; ++i) h.fakes.fs.add_file("C:\\Many\\f" + std::to_string(i), "x");
    auto one = h.call("qy_calculate_app_size", R"({"installLocation":"C:\\Many"})");
    ASSERT_TRUE(one.resolved);
    EXPECT_EQ(one.payload, 10000);
    auto batch = h.call("qy_calculate_app_sizes_batch", R"({"requests":[{"id":"m","installLocation":"C:\\Many"}]})");
    ASSERT_TRUE(batch.resolved);
    EXPECT_EQ(batch.payload.dump(), R"({"m":4000})");
}

TEST(SizeCommands, BatchLeavesOutEmptyFoldersAndKeepsTheLastNonZeroSize) {
    Harness h;
    auto& fs = h.fakes.fs;
    fs.add_file("C:\\A\\f", std::string(5, 'a'));
    fs.add_file("C:\\D\\f", std::string(7, 'd'));
    fs.add_file("C:\\D2\\f", std::string(9, 'd'));
    fs.add_file("C:\\AFile", "not a folder");
    fs.add_dir("C:\\Empty");
    fs.add_file("C:\\Denied\\f", "x");
    fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "list" && path == "C:\\Denied") return FakeFileSystem::access_denied();
        return std::nullopt;
    });

    // A request is either an object, whose extra keys are ignored, or an id and location pair.
    // Zero sizes are left out: empty, missing, file or unreadable locations. For a repeated id, a
    // later zero keeps the earlier 5, and a later non-zero 9 replaces 7.
    auto a = h.call("qy_calculate_app_sizes_batch", R"({"requests":[
        {"id":"a","installLocation":"C:\\A"},
        ["b","C:\\Missing"],
        {"id":"c","installLocation":"C:\\Empty","extra":1},
        {"id":"a","installLocation":"C:\\Empty"},
        {"id":"d","installLocation":"C:\\D"},
        {"id":"d","installLocation":"C:\\D2"},
        {"id":"e","installLocation":"C:\\AFile"},
        {"id":"f","installLocation":"C:\\Denied"}]})");
    ASSERT_TRUE(a.resolved);
    EXPECT_EQ(a.payload.dump(), R"({"a":5,"d":9})");

    auto none = h.call("qy_calculate_app_sizes_batch", R"({"requests":[{"id":"x","installLocation":"C:\\Empty"}]})");
    EXPECT_EQ(none.payload.dump(), "{}");
    // The single command resolves a missing folder as 0 rather than rejecting.
    auto zero = h.call("qy_calculate_app_size", R"({"installLocation":"C:\\Missing"})");
    EXPECT_TRUE(zero.resolved);
    EXPECT_EQ(zero.payload, 0);
}

// Bad arguments reject with the exact text shown.
TEST(SizeCommands, ArgumentErrorsAndFailedJobs) {
    Harness h;
    struct Case {
        std::string cmd, args, error;
    } cases[] = {
        {"qy_calculate_app_size", "{}",
         "invalid args `installLocation` for command `qy_calculate_app_size`: command qy_calculate_app_size missing "
         "required key installLocation"},
        {"qy_calculate_app_sizes_batch", R"({"requests":[{"id":"a"}]})",
         "invalid args `requests` for command `qy_calculate_app_sizes_batch`: missing field `installLocation`"},
        {"qy_calculate_app_sizes_batch", R"({"requests":[["a","b","c"]]})",
         "invalid args `requests` for command `qy_calculate_app_sizes_batch`: invalid length 3, expected struct "
         "SizeRequest with 2 elements"},
    };
    for (const auto& c : cases) {
        auto a = h.call(c.cmd, c.args);
        EXPECT_FALSE(a.resolved);
        EXPECT_EQ(a.payload, c.error) << c.cmd << " " << c.args;
    }

    h.fakes.fs.add_dir("C:\\Broken");
    h.fakes.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        // Calling fatal inside a job makes it reject with code E5000 and a message starting with
        // the command's own prefix followed by task panicked.
        if (op == "list") fatal("listing broke");
        return std::nullopt;
    });
    struct Failed {
        std::string cmd, args, prefix;
    } failed[] = {
        {"qy_calculate_app_size", R"({"installLocation":"C:\\Broken"})", "计算体积异常："},
        {"qy_calculate_app_sizes_batch", R"({"requests":[["b","C:\\Broken"]]})", "批量计算体积异常："},
    };
    for (const auto& c : failed) {
        auto a = h.call(c.cmd, c.args);
        EXPECT_FALSE(a.resolved);
        EXPECT_EQ(a.payload["code"], "E5000");
        EXPECT_TRUE(a.payload["message"].get<std::string>().starts_with(c.prefix + "task panicked"))
            << a.payload.dump();
    }
    // The program goes on: the same command works afterwards.
    h.fakes.fs.inject(nullptr);
    EXPECT_TRUE(h.call("qy_calculate_app_size", R"({"installLocation":"C:\\Broken"})").resolved);
}

TEST(SystemStatusCommand, ReportsElevationAndCreatesTheBackupFolder) {
    const std::string backups = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\backups";
    // A fresh Harness for each value, so each run must create the backup folder itself and report
    // isAdmin straight from the fake's elevation flag.
    for (bool elevated : {false, true}) {
        Harness h;
        h.fakes.processes.elevated = elevated;
        auto a = h.call("qy_get_system_status", "{}");
        ASSERT_TRUE(a.resolved);
        json::Value expected = json::Value::object();
        expected["isAdmin"] = elevated;
        expected["backupRoot"] = backups;
        EXPECT_EQ(a.payload.dump(), expected.dump());
        EXPECT_TRUE(h.fakes.fs.is_dir(backups));
    }

    Harness h;
    // When creating the folder is denied, the command rejects with E2001, and the message ends
    // with the OS error text and its number.
    h.fakes.fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "mkdir" && path.ends_with("\\backups")) return FakeFileSystem::access_denied();
        return std::nullopt;
    });
    auto a = h.call("qy_get_system_status", "{}");
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.payload.dump(), R"j({"code":"E2001","message":"创建备份目录失败：Access is denied. (os error 5)"})j");
}

}  // namespace
}  // namespace qy
