/*
 * Tests the process-wide log and its FileSink. format_record must stamp records in UTC, and the
 * log must send each record to every sink with the clock's time. The level filter, a throwing sink
 * and concurrent writers must all leave the other records intact. FileSink runs against a fake
 * file system: it creates its folder and appends, starts a fresh file once a record would pass
 * 40,000 bytes, truncates when removal fails, and retries the folder after a failure. The LogTest
 * fixture resets the global state on both sides of each test.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "fakes/fake_ports.hpp"

namespace qy::log {
namespace {

// The log is process-wide: every test starts and ends with no sinks and the default level.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Clears the sinks and the clock and restores the Trace filter, since earlier tests may have
    // changed either.
    static void reset() {
        set_sinks({}, nullptr);
        set_max_level(LevelFilter::Trace);
    }

    // A sink that keeps every record in `captured`.
    std::shared_ptr<Sink> capture() {
        // The lambda captures `this`; TearDown's reset drops the sink from the log so it cannot
        // outlive the fixture.
        return std::make_shared<StreamSink>([this](std::string_view r) { captured += r; });
    }

    std::string captured;
    // Its now_ns is read by the log for every record; tests set it to fix the stamp.
    fakes::FakeClock clock;
};

// Nanoseconds are cut to whole seconds, and negative values floor toward the earlier second, so -1
// ns lands on the last second before the epoch.
TEST(LogFormat, DateAndTimeInUtcAcrossYearAndLeapDayBoundaries) {
    struct Case {
        std::int64_t unix_ns;
        const char* stamp;
    };
    const Case cases[] = {
        {1'709'251'199'999'999'999, "[2024-02-29][23:59:59]"},  // fractions are cut, not rounded
        {1'709'251'200'000'000'000, "[2024-03-01][00:00:00]"},
        {1'704'067'199'500'000'000, "[2023-12-31][23:59:59]"},
        {1'704'067'200'000'000'000, "[2024-01-01][00:00:00]"},
        {4'107'585'600'000'000'000, "[2100-03-01][12:00:00]"},  // 2100 has no 29 February
        {0, "[1970-01-01][00:00:00]"},
        {-1, "[1969-12-31][23:59:59]"},  // before the epoch rounds down
    };
    // A record is the stamp, then [target], then [LEVEL], a space, the message and a newline.
    for (const auto& c : cases)
        EXPECT_EQ(format_record(Level::Info, "t", "m", c.unix_ns), std::string(c.stamp) + "[t][INFO] m\n") << c.unix_ns;
}

// The target and message are copied verbatim, including non-ASCII text.
TEST(LogFormat, WholeRecord) {
    EXPECT_EQ(format_record(Level::Warn, "quellary_lib::kit::runtime", "快捷键 failed", 1'709'251'199'000'000'000),
              "[2024-02-29][23:59:59][quellary_lib::kit::runtime][WARN] 快捷键 failed\n");
}

// Both sinks must receive the same bytes, stamped from clock.now_ns.
TEST_F(LogTest, WritesToEverySinkWithTheClocksTime) {
    std::string second;
    clock.now_ns = 1'704'067'200'000'000'000;
    set_sinks({capture(), std::make_shared<StreamSink>([&](std::string_view r) { second += r; })}, &clock);

    error("tgt", "boom");

    EXPECT_EQ(captured, "[2024-01-01][00:00:00][tgt][ERROR] boom\n");
    EXPECT_EQ(second, captured);
}

// enabled must agree with whether write reaches the sink. Off blocks even Error, and each filter
// lets through its own level and the more severe ones.
TEST_F(LogTest, MaximumLevelFilters) {
    struct Case {
        LevelFilter max;
        Level level;
        bool written;
    };
    const Case cases[] = {
        {LevelFilter::Off, Level::Error, false},   {LevelFilter::Error, Level::Error, true},
        {LevelFilter::Error, Level::Warn, false},  {LevelFilter::Info, Level::Info, true},
        {LevelFilter::Info, Level::Debug, false},  {LevelFilter::Trace, Level::Trace, true},
    };
    set_sinks({capture()}, &clock);
    for (const auto& c : cases) {
        // Cleared per case so only this case's write is seen.
        captured.clear();
        set_max_level(c.max);
        write(c.level, "t", "m");
        EXPECT_EQ(enabled(c.level), c.written) << static_cast<int>(c.max) << " " << level_name(c.level);
        EXPECT_EQ(!captured.empty(), c.written) << static_cast<int>(c.max) << " " << level_name(c.level);
    }
}

TEST_F(LogTest, AThrowingSinkLosesOnlyItsOwnCopy) {
    struct Throwing : Sink {
        void write(std::string_view) override { throw std::runtime_error("disk gone"); }
    };
    // The throwing sink comes first, so the test shows that a later sink still receives the
    // record.
    set_sinks({std::make_shared<Throwing>(), capture()}, &clock);

    EXPECT_NO_THROW(info("t", "still here"));
    EXPECT_NE(captured.find("still here"), std::string::npos);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveRecords) {
    // The capturing sink has no lock of its own; the log's lock must keep records whole.
    set_sinks({capture()}, &clock);
    // Four threads writing 200 records each must yield 800 whole lines.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) info("t", "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();

    // With an empty message the record is the stamp, target and level plus a space and a newline.
    // Dropping the newline leaves the head that every record must start with; the clock never
    // changes, so all stamps match.
    const std::string prefix = format_record(Level::Info, "t", "", clock.now_ns);  // "...[INFO] \n"
    const std::string head = prefix.substr(0, prefix.size() - 1);
    std::size_t lines = 0;
    // Each line must end in a newline and begin with the head; a torn record would break one of
    // the two checks.
    for (std::size_t pos = 0; pos < captured.size(); ++lines) {
        auto end = captured.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(captured.compare(pos, head.size(), head), 0) << captured.substr(pos, end - pos);
        pos = end + 1;
    }
    EXPECT_EQ(lines, 800u);
}

// --- FileSink ---------------------------------------------------------------------------

constexpr const char* kFolder = "C:\\Users\\tester\\AppData\\Local\\app\\logs";
constexpr const char* kFile = "C:\\Users\\tester\\AppData\\Local\\app\\logs\\quellary.log";

TEST(FileSink, CreatesTheFolderAndAppends) {
    fakes::FakeFileSystem fs;
    FileSink sink(fs, kFolder, "quellary.log");

    sink.write("one\n");
    sink.write("two\n");

    EXPECT_TRUE(fs.is_dir(kFolder));
    EXPECT_EQ(fs.contents(kFile), "one\ntwo\n");
}

// The sink restarts the file when the existing bytes plus the new record would pass 40,000. For
// example, 39,980 + 20 = 40,000 keeps the file, while 39,981 + 20 = 40,001 starts it fresh.
TEST(FileSink, RecordPastTheLimitStartsAFreshFile) {
    struct Case {
        std::size_t existing;  // bytes already in the file from an earlier run
        std::size_t record;
        bool fresh;
    };
    const Case cases[] = {
        {39'980, 20, false},  // exactly 40,000 is allowed
        {39'981, 20, true},
        {0, 50'000, false},   // an empty file takes even an oversized record
    };
    for (const auto& c : cases) {
        fakes::FakeFileSystem fs;
        // A zero size means no file exists at all before the write.
        if (c.existing) fs.add_file(kFile, std::string(c.existing, 'o'));
        FileSink sink(fs, kFolder, "quellary.log");
        const std::string record(c.record, 'n');

        sink.write(record);

        const auto after = fs.contents(kFile);
        ASSERT_TRUE(after) << c.existing;
        EXPECT_EQ(*after, c.fresh ? record : std::string(c.existing, 'o') + record) << c.existing;
        const auto& calls = fs.calls();
        // The fake file system records each operation as a string such as "remove <path>".
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("remove ") + kFile), c.fresh ? 1 : 0);
        // Nothing but the one file: no rotated copy is kept.
        std::size_t entries = 0;
        ASSERT_TRUE(fs.list_directory(kFolder, [&](const DirEntry&) { return ++entries, true; }).ok());
        EXPECT_EQ(entries, 1u);
    }
}

// The sink counts its own writes: 400 × 100 bytes reach the limit exactly, and the 2-byte record
// after them would reach 40,002, so the file restarts.
TEST(FileSink, TracksItsOwnSizeAcrossWrites) {
    fakes::FakeFileSystem fs;
    FileSink sink(fs, kFolder, "quellary.log");
    const std::string record(100, 'x');

    for (int i = 0; i < 400; ++i) sink.write(record);
    EXPECT_EQ(fs.contents(kFile)->size(), 40'000u);

    sink.write("y\n");
    EXPECT_EQ(fs.contents(kFile), "y\n");
}

// Removal fails with a sharing violation. 39,999 + 4 would pass the limit, so the file is
// truncated instead and the next record appends to the emptied file.
TEST(FileSink, AFileThatCannotBeDeletedIsTruncatedInstead) {
    fakes::FakeFileSystem fs;
    fs.add_file(kFile, std::string(39'999, 'o'));
    fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "remove") return fakes::FakeFileSystem::sharing_violation();
        return std::nullopt;
    });
    FileSink sink(fs, kFolder, "quellary.log");

    sink.write("new\n");
    sink.write("more\n");

    EXPECT_EQ(fs.contents(kFile), "new\nmore\n");
}

TEST(FileSink, MakesTheFolderAgainAfterAFailedWrite) {
    fakes::FakeFileSystem fs;
    int mkdirs = 0;
    // The first attempt to make the folder fails, so the first append finds no folder.
    fs.inject([&](const std::string& op, const std::string&) -> std::optional<OsError> {
        // The counter makes only the very first mkdir fail.
        if (op == "mkdir" && mkdirs++ == 0) return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    FileSink sink(fs, kFolder, "quellary.log");

    // The failed write is dropped without throwing; the next write makes the folder again.
    EXPECT_NO_THROW(sink.write("lost\n"));
    sink.write("kept\n");

    EXPECT_EQ(fs.contents(kFile), "kept\n");
}

}  // namespace
}  // namespace qy::log
