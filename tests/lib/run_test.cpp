/*
 * Drives run() end to end against ScriptedHost, which plays the process on the other side of the
 * pipe and keeps everything in memory. io_for turns the host into a PipeIo: read_line pops queued
 * input, and write_line records each JSON message written and at once queues a response to any
 * request. The first test closes the input after two invokes and checks that only resolves come
 * back. The second runs the core on its own thread, sends ready, a close request and page.exit in
 * turn, and waits on the recorded output between steps.
 */
#include "lib/run.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "base/json.hpp"
#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

using namespace std::chrono_literals;

// A host played by the test: it answers every request from a fixed table as soon as the
// core writes it, and the test adds events. Shared with run's reader thread, which may
// outlive run.
struct ScriptedHost {
    // Guards input, closed and output; cv is notified on each change, so both read and wait_for
    // wake up.
    std::mutex mu;
    std::condition_variable cv;
    // Lines the core will read, oldest first; written() appends responses here as well as send().
    std::deque<std::string> input;
    bool closed = false;
    // Every message the core wrote, parsed, in the order written.
    std::vector<json::Value> output;

    void send(const std::string& line) {
        std::lock_guard lock(mu);
        input.push_back(line);
        cv.notify_all();
    }
    void close() {
        std::lock_guard lock(mu);
        closed = true;
        cv.notify_all();
    }
    // Blocks until a line or close arrives. Lines queued before close are still handed out, and
    // false comes only once the queue is empty and closed.
    bool read(std::string& line) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return closed || !input.empty(); });
        if (input.empty()) return false;
        line = std::move(input.front());
        input.pop_front();
        return true;
    }
    // The response is queued under the same lock as the record, so it sits in input before any
    // line sent later, and it carries the request's id back unchanged.
    void written(std::string_view line) {
        auto message = json::parse(line).value();
        std::lock_guard lock(mu);
        output.push_back(message);
        if (message["type"] == "request") {
            json::Value value = answer(message["op"].get<std::string>());
            input.push_back(json::dump_compact({{"type", "response"}, {"id", message["id"]}, {"ok", true}, {"value", value}}).value());
        }
        cv.notify_all();
    }
    // Fixed answers keyed by op name: one 1920 by 1080 monitor at the origin, false for every
    // window.is_ query and for autostart.is_enabled, and null for any op not listed.
    static json::Value answer(const std::string& op) {
        json::Value monitor = {{"name", nullptr}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"scale_factor", 1}};
        if (op == "window.outer_position") return {{"x", 100}, {"y", 100}};
        if (op == "window.outer_size") return {{"width", 460}, {"height", 906}};
        if (op == "window.available_monitors") return json::Value::array({monitor});
        if (op == "window.current_monitor" || op == "window.primary_monitor") return monitor;
        if (op.starts_with("window.is_") || op == "autostart.is_enabled") return false;
        return nullptr;
    }
    // Waits until a written message satisfies `pred`.
    bool wait_for(const std::function<bool(const json::Value&)>& pred) {
        // Gives up after ten seconds and then returns false, so a core that never writes the
        // awaited message fails the ASSERT instead of hanging the test.
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 10s, [&] { return std::any_of(output.begin(), output.end(), pred); });
    }
    std::vector<std::string> ops() {
        std::lock_guard lock(mu);
        std::vector<std::string> ops;
        for (const auto& m : output)
            if (m.contains("op")) ops.push_back(m["op"].get<std::string>());
        return ops;
    }
};

PipeIo io_for(const std::shared_ptr<ScriptedHost>& host) {
    PipeIo io;
    // Each lambda holds its own shared_ptr, so the host stays alive as long as any copy of the
    // PipeIo does, including one in a reader thread that outlives run.
    io.read_line = [host](std::string& line) { return host->read(line); };
    io.write_line = [host](std::string_view line) { host->written(line); };
    // Error output is dropped.
    io.write_stderr = [](std::string_view) {};
    return io;
}

bool is_op(const json::Value& m, const char* op) { return m.contains("op") && m["op"] == op; }

TEST(Run, WithoutAHostAnswersInvokesAndNothingElse) {
    fakes::FakePorts ports;
    auto host = std::make_shared<ScriptedHost>();
    host->send(R"({"type":"invoke","id":1,"cmd":"kit_get_autostart","args":{}})");
    host->send(R"({"type":"invoke","id":2,"cmd":"kit_get_settings","args":{}})");
    // Closing right after the sends makes read report end of input once both invokes are consumed,
    // which lets run return.
    host->close();
    EXPECT_EQ(run(ports.ports, io_for(host), {"q.exe"}), 0);
    ASSERT_EQ(host->output.size(), 2u);
    for (const auto& m : host->output) EXPECT_EQ(m["type"], "resolve");
}

TEST(Run, SetsUpAfterReadyThenFollowsTheHostsEvents) {
    fakes::FakePorts ports;
    auto host = std::make_shared<ScriptedHost>();
    std::weak_ptr<ScriptedHost> alive = host;
    int code = -1;
    // run blocks until page.exit, so it gets its own thread while this one plays the host.
    std::thread core([&] { code = run(ports.ports, io_for(host), {"q.exe"}); });

    host->send(R"({"type":"invoke","id":1,"cmd":"kit_get_manifest","args":{}})");
    ASSERT_TRUE(host->wait_for([](const json::Value& m) { return m["type"] == "resolve"; }));
    EXPECT_TRUE(host->ops().empty());  // nothing of the shell before the window exists

    host->send(R"({"type":"event","name":"ready","args":{"protocol":1}})");
    ASSERT_TRUE(host->wait_for([](const json::Value& m) { return is_op(m, "webview.set_focus"); }));
    auto ops = host->ops();
    // The first four ops must be the setup steps in this order; ops() lists only messages that
    // have an op field.
    std::vector<std::string> setup(ops.begin(), ops.begin() + 4);
    EXPECT_EQ(setup, (std::vector<std::string>{"window.set_icon", "tray.create", "shortcut.unregister_all",
                                               "shortcut.register"}));
    EXPECT_NE(std::find(ops.begin(), ops.end(), "window.show"), ops.end());

    host->send(R"({"type":"event","name":"window.close_requested","args":{"window":"main"}})");
    ASSERT_TRUE(host->wait_for([](const json::Value& m) { return is_op(m, "window.hide"); }));

    host->send(R"({"type":"event","name":"page.exit","args":{"code":3}})");
    core.join();
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(host->wait_for([](const json::Value& m) {
        return is_op(m, "app.exit") && m["args"] == json::Value({{"code", 3}});
    }));

    // The reader was left blocked on its input; ending the input lets it finish.
    host->close();
    host.reset();
    // Polls up to 1000 times at 5 ms, about five seconds, for the last shared_ptr, held by the
    // reader's lambdas, to go away.
    for (int i = 0; i < 1000 && !alive.expired(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace qy
