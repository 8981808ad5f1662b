/*
 * Tests the panic hook, which writes one ERROR record through the log sinks and then calls
 * whichever hook was installed before it. The fixture sends every log record into `captured` and
 * first puts a recording hook in place with `set_panic_hook`. Only then does it call
 * `install_panic_hook`, so the recording hook is the one that gets chained. TearDown puts back the
 * process's hook, the sinks and the maximum level, because all three are process-wide.
 */
#include "kit/telemetry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/log.hpp"
#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

// Installs the hook over a recording "previous" hook and captures the log; both the log
// and the process's hook are put back afterwards.
class PanicHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock makes the timestamp prefix of each record the same on every run, so the
        // expected records can spell it out in full.
        clock.now_ns = 1'709'251'199'000'000'000;  // 2024-02-29 23:59:59 UTC
        log::set_sinks({std::make_shared<log::StreamSink>([this](std::string_view r) { captured += r; })}, &clock);
        // set_panic_hook hands back the hook it replaced; it is kept in `saved` for TearDown. The
        // recording hook also copies the log as it stands, which later shows that the record was
        // written before this hook ran.
        saved = set_panic_hook([this](const PanicInfo& info) {
            previous_calls.push_back(info);
            log_when_previous_ran = captured;
        });
        install_panic_hook();
    }
    void TearDown() override {
        set_panic_hook(std::move(saved));
        log::set_sinks({}, nullptr);
        // WithLoggingOffOnlyThePreviousHookRuns lowers the level process-wide, so it is raised
        // again here.
        log::set_max_level(log::LevelFilter::Trace);
    }

    fakes::FakeClock clock;
    std::string captured;
    std::string log_when_previous_ran;
    std::vector<PanicInfo> previous_calls;
    PanicHook saved;
};

TEST_F(PanicHookTest, LogsTheRedactedRecordThenRunsThePreviousHook) {
    struct Case {
        std::optional<std::string> message;
        const char* logged;
    };
    // Without a message the location line ends at the column with no colon. In the third case both
    // words after "Authorization:" are replaced, and the newline inside the message turns into a
    // space.
    const Case cases[] = {
        {"index out of range", "PANIC: panicked at src/kit/x.cpp:12:5:\nindex out of range"},
        {std::nullopt, "PANIC: panicked at src/kit/x.cpp:12:5"},  // no colon after the column
        {"request failed: Authorization: Bearer abc123\nretry",
         "PANIC: panicked at src/kit/x.cpp:12:5:\nrequest failed: Authorization: [REDACTED] [REDACTED] retry"},
    };
    for (const auto& c : cases) {
        captured.clear();
        previous_calls.clear();
        const PanicInfo info{"src/kit/x.cpp", 12, 5, c.message};

        report_panic(info);

        const std::string record = "[2024-02-29][23:59:59][quellary_lib::kit::telemetry][ERROR] " +
                                   std::string(c.logged) + "\n";
        EXPECT_EQ(captured, record);
        ASSERT_EQ(previous_calls.size(), 1u);
        // Only the log record is redacted; the chained hook still sees the message as given.
        EXPECT_EQ(previous_calls[0].message, c.message);  // handed on unredacted
        EXPECT_EQ(log_when_previous_ran, record);          // after the record was written
    }
}

TEST_F(PanicHookTest, WithLoggingOffOnlyThePreviousHookRuns) {
    log::set_max_level(log::LevelFilter::Off);

    report_panic(PanicInfo{"f.cpp", 1, 2, std::string("boom")});

    EXPECT_EQ(captured, "");
    EXPECT_EQ(previous_calls.size(), 1u);
}

// panic_hook is called directly with a throwing previous hook; the exception must not escape it.
TEST(PanicHook, APreviousHookThatThrowsDoesNotEscape) {
    EXPECT_NO_THROW(panic_hook(PanicInfo{"f.cpp", 1, 2, std::nullopt},
                               [](const PanicInfo&) { throw std::runtime_error("broken hook"); }));
}

}  // namespace
}  // namespace qy
