/*
 * Tests HostClient, the core's client for a line-based JSON protocol spoken with the host.
 * Requests carry an id and block until the matching response arrives or a time-out passes.
 * Notifications are written without an id and return at once. Events from the host go to a handler
 * on the UI executor. The Pipe harness gives HostClient and PipeServer one shared writer, so
 * `written` holds everything the core sends. Messages from the host enter through
 * PipeServer::handle_line, just as the reader thread would feed them. A `ready` event must arrive
 * before any request is written.
 */
#include "lib/host_client.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_ports.hpp"
#include "lib/pipe_server.hpp"

namespace qy {
namespace {

using namespace std::chrono_literals;

// The core's side of the pipe with the host played by the test: lines the core writes are
// collected; lines the host sends go through the PipeServer as the reader thread does.
struct Pipe {
    fakes::FakePorts ports;
    Runtime runtime{2, 2};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<json::Value> written;
    // The writer, the UI executor events are posted to, and the 200 ms response time-out that the
    // "never" case quotes.
    HostClient host{[this](std::string_view line) { on_write(line); }, runtime.ui(), 200ms};
    App app{ports.ports, &runtime, &host};
    // The server gets the same writer and the client, so responses and events it reads reach
    // HostClient.
    PipeServer server{app, [this](std::string_view line) { on_write(line); }, &host};

    void on_write(std::string_view line) {
        std::lock_guard lock(mu);
        // Each written line must be valid JSON, or value() fails the test. The notify wakes any
        // caller blocked in line().
        written.push_back(json::parse(line).value());
        cv.notify_all();
    }
    // The n-th line the core wrote (0-based), waiting for it up to a few seconds.
    std::optional<json::Value> line(std::size_t n) {
        std::unique_lock lock(mu);
        // Waits up to 5 s; gives nullopt if the core never wrote that many lines.
        if (!cv.wait_for(lock, 5s, [&] { return written.size() > n; })) return std::nullopt;
        return written[n];
    }
    std::size_t written_count() {
        std::lock_guard lock(mu);
        return written.size();
    }
    void from_host(const json::Value& message) { server.handle_line(json::dump_compact(message).value()); }
    void ready() { from_host({{"type", "event"}, {"name", "ready"}, {"args", {{"protocol", 1}}}}); }
    // Echoing the request's id is what lets HostClient match this response to its waiting caller.
    void respond(const json::Value& request, json::Value fields) {
        fields["type"] = "response";
        fields["id"] = request["id"];
        from_host(fields);
    }
};

TEST(HostClient, ARequestWaitsForItsResponse) {
    Pipe p;
    p.ready();
    // The request blocks until answered, so it runs on another thread while the test plays the
    // host.
    auto answer = std::async(std::launch::async, [&] { return p.host.outer_position(); });
    auto request = p.line(0);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["type"], "request");
    EXPECT_EQ((*request)["op"], "window.outer_position");
    EXPECT_EQ((*request)["args"], json::Value({{"window", "main"}}));
    p.respond(*request, {{"ok", true}, {"value", {{"x", -20}, {"y", 30}}}});
    auto position = answer.get();
    ASSERT_TRUE(position.ok());
    EXPECT_EQ(*position, (WindowPosition{-20, 30}));
}

// A response must have a bool "ok". With ok true it needs a "value", and with ok false a string
// "error"; anything else counts as malformed. A value of the wrong type is named by its op. With
// no answer, the call fails once the 200 ms time-out passes.
TEST(HostClient, MissingLateOrMalformedAnswersAreFailures) {
    struct Case {
        const char* name;
        std::optional<json::Value> response;  // none: never answered
        std::optional<bool> value;
        std::string error;
    } cases[] = {
        {"true", json::Value{{"ok", true}, {"value", true}}, true, ""},
        {"refused", json::Value{{"ok", false}, {"error", "no window"}}, std::nullopt, "no window"},
        {"wrong value type", json::Value{{"ok", true}, {"value", "yes"}}, std::nullopt,
         "unexpected answer to window.is_visible: expected a bool"},
        {"no value", json::Value{{"ok", true}}, std::nullopt, "malformed response from the host"},
        {"no ok", json::Value{{"value", true}}, std::nullopt, "malformed response from the host"},
        {"error not a text", json::Value{{"ok", false}, {"error", 5}}, std::nullopt, "malformed response from the host"},
        {"never", std::nullopt, std::nullopt, "no answer from the host to window.is_visible within 200 ms"},
    };
    for (const auto& c : cases) {
        Pipe p;
        p.ready();
        auto answer = std::async(std::launch::async, [&] { return p.host.is_visible(); });
        auto request = p.line(0);
        ASSERT_TRUE(request) << c.name;
        if (c.response) p.respond(*request, *c.response);
        auto visible = answer.get();
        EXPECT_EQ(visible.ok(), c.value.has_value()) << c.name;
        if (visible) {
            EXPECT_EQ(*visible, *c.value) << c.name;
        } else {
            EXPECT_EQ(visible.error(), c.error) << c.name;
        }
    }
}

TEST(HostClient, ALateResponseIsDroppedAndTheNextRequestGetsItsOwn) {
    Pipe p;
    p.ready();
    auto first = p.host.is_minimized();  // nobody answers within the time-out
    ASSERT_FALSE(first.ok());
    auto late = p.line(0).value();
    auto second = std::async(std::launch::async, [&] { return p.host.is_minimized(); });
    auto request = p.line(1).value();
    // Each request gets a new id, so the late answer cannot be mistaken for the second request's
    // answer.
    EXPECT_NE(request["id"], late["id"]);
    p.respond(late, {{"ok", true}, {"value", false}});  // arrives after its caller gave up
    p.respond(request, {{"ok", true}, {"value", true}});
    auto answer = second.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(*answer);
}

// Before `ready`, requests and notifications fail with "not connected" and write nothing. After
// `ready` the main window counts as present.
TEST(HostClient, NothingIsAskedBeforeTheHostIsReadyOrAfterItLeft) {
    Pipe p;
    EXPECT_FALSE(p.host.has_main_window());
    auto before = p.host.autostart_enabled();
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), "the host is not connected");
    EXPECT_FALSE(p.host.show().ok());
    EXPECT_EQ(p.written_count(), 0u);

    p.ready();
    EXPECT_TRUE(p.host.has_main_window());
    // A caller waiting when the input ends is released at once.
    auto waiting = std::async(std::launch::async, [&] { return p.host.autostart_enabled(); });
    ASSERT_TRUE(p.line(0));
    // disconnect wakes the blocked caller at once instead of leaving it to wait out the time-out.
    p.host.disconnect();
    auto released = waiting.get();
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error(), "the host is not connected");
}

// Any invalid field fails the whole list, including a negative size, an x beyond 32 bits or an
// incomplete work area. A null name is accepted. The area and the work area are read as separate
// rectangles.
TEST(HostClient, ReadsMonitorsStrictly) {
    const json::Value monitor = {{"name", "DP-1"},   {"x", -1920},
                                 {"y", 0},           {"width", 1920},
                                 {"height", 1080},   {"work_area", {{"x", -1920}, {"y", 32}, {"width", 1920}, {"height", 1048}}},
                                 {"scale_factor", 1.5}};
    auto with = [&](const char* key, json::Value v) {
        json::Value m = monitor;
        m[key] = std::move(v);
        return json::Value::array({m});
    };
    struct Case {
        const char* name;
        json::Value value;
        bool ok;
    } cases[] = {
        {"one monitor", json::Value::array({monitor}), true},
        {"none", json::Value::array(), true},
        {"not a list", monitor, false},
        {"negative width", with("width", -1), false},
        {"x beyond 32 bits", with("x", 4294967296LL), false},
        {"bad work area", with("work_area", {{"x", 0}}), false},
        {"no name", with("name", nullptr), true},
    };
    for (const auto& c : cases) {
        Pipe p;
        p.ready();
        auto answer = std::async(std::launch::async, [&] { return p.host.available_monitors(); });
        p.respond(p.line(0).value(), {{"ok", true}, {"value", c.value}});
        auto monitors = answer.get();
        EXPECT_EQ(monitors.ok(), c.ok) << c.name;
        if (monitors && !monitors->empty()) {
            EXPECT_EQ((*monitors)[0].area, (MonitorArea{-1920, 0, 1920, 1080})) << c.name;
            EXPECT_EQ((*monitors)[0].work_area, (MonitorArea{-1920, 32, 1920, 1048})) << c.name;
            EXPECT_EQ((*monitors)[0].scale_factor, 1.5) << c.name;
        }
    }
}

TEST(HostClient, WritesRequestsAndNotificationsInTheDocumentedShape) {
    Pipe p;
    p.ready();
    // The last menu entry is a separator; it is written as {"kind":"separator"} with no id or
    // label. The icon bytes are sent base64-encoded.
    TraySpec tray{"tray", "澄序卸载", std::string("\x89PNG", 4), {{"show", "显示窗口"}, {"", "", true}}, false};
    auto created = std::async(std::launch::async, [&] { return p.host.create_tray(tray); });
    auto request = p.line(0).value();
    EXPECT_EQ(json::dump_compact(request["args"]).value(),
              R"({"id":"tray","tooltip":"澄序卸载","icon_png_base64":"iVBORw==","menu":[{"kind":"item","id":"show","label":"显示窗口"},{"kind":"separator"}],"show_menu_on_left_click":false})");
    // A tray counts as present only after the host has confirmed it, not when the request is sent.
    EXPECT_FALSE(p.host.has_tray("tray"));
    p.respond(request, {{"ok", true}, {"value", nullptr}});
    ASSERT_TRUE(created.get().ok());
    EXPECT_TRUE(p.host.has_tray("tray"));

    auto registered = std::async(std::launch::async, [&] {
        return p.host.register_shortcut(Accelerator{"Ctrl+Alt+Z", {"control", "alt"}, "KeyZ"});
    });
    request = p.line(1).value();
    // Ids count up across requests, so the second request carries id 2.
    EXPECT_EQ(json::dump_compact(request).value(),
              R"({"type":"request","id":2,"op":"shortcut.register","args":{"accelerator":"Ctrl+Alt+Z","modifiers":["control","alt"],"key":"KeyZ"}})");
    p.respond(request, {{"ok", false}, {"error", "BadAccess"}});
    // A host refusal reaches the caller with the host's error text.
    EXPECT_EQ(registered.get().error(), "BadAccess");

    // set_position and emit are notifications. They return without waiting, and their lines carry
    // no id.
    ASSERT_TRUE(p.host.set_position({-5, 7}).ok());
    ASSERT_TRUE(p.host.emit("kit://tray-action", "idle").ok());
    EXPECT_EQ(json::dump_compact(p.line(2).value()).value(),
              R"({"type":"notify","op":"window.set_position","args":{"window":"main","x":-5,"y":7}})");
    EXPECT_EQ(json::dump_compact(p.line(3).value()).value(),
              R"({"type":"notify","op":"page.emit","args":{"event":"kit://tray-action","payload":"idle"}})");
}

// Only the first exit is written and passed to the exit handler. The restart, the second exit and
// any later request write nothing.
TEST(HostClient, ExitIsWrittenOnceThenNothingMore) {
    Pipe p;
    std::vector<int> exits;
    p.host.set_exit_handler([&](int code) { exits.push_back(code); });
    p.ready();
    p.host.exit(3);
    p.host.restart();
    p.host.exit(4);
    EXPECT_EQ(exits, std::vector<int>{3});
    EXPECT_EQ(json::dump_compact(p.line(0).value()).value(), R"({"type":"notify","op":"app.exit","args":{"code":3}})");
    EXPECT_FALSE(p.host.is_visible().ok());
    EXPECT_EQ(p.written_count(), 1u);
}

// handle_line only posts events to the UI executor, so a blocked executor must not stall the
// reader. Only the first `ready` counts, and a menu event without an item is dropped. Unknown
// event names and responses nobody is waiting for are also ignored. That leaves four events,
// delivered in arrival order.
TEST(HostClient, EventsRunOnTheUiExecutorInOrderWithoutHoldingTheReader) {
    std::mutex mu;
    std::vector<std::string> seen;
    bool all_on_ui = true;
    Pipe p;
    p.host.set_event_handler([&](const FrameworkEvent& e) {
        std::lock_guard lock(mu);
        all_on_ui = all_on_ui && p.runtime.on_ui_thread();
        // Each event is recorded as its kind number, then item, window and code, so every row of
        // the expected list can be checked in one string.
        seen.push_back(std::to_string(static_cast<int>(e.kind)) + ":" + e.item + e.window + std::to_string(e.code));
    });
    // Block the UI executor: the reader must still get through all its lines.
    std::promise<void> release;
    auto released = release.get_future().share();
    // The posted task holds the UI executor until `release` is set.
    p.runtime.ui().post([released] { released.wait(); });

    const char* lines[] = {
        R"({"type":"event","name":"ready","args":{"protocol":1}})",
        R"({"type":"event","name":"ready","args":{}})",  // only the first one counts
        R"({"type":"event","name":"tray.menu","args":{"id":"tray","item":"idle"}})",
        R"({"type":"event","name":"tray.menu","args":{"id":"tray"}})",  // malformed: dropped
        R"({"type":"event","name":"window.close_requested","args":{"window":"main"}})",
        R"({"type":"event","name":"no.such.event","args":{}})",
        R"({"type":"event","name":"page.exit","args":{"code":7}})",
        R"({"type":"response","id":99,"ok":true,"value":null})",  // nobody waits for it
    };
    for (const char* line : lines) p.server.handle_line(line);
    {
        std::lock_guard lock(mu);
        // Every line has been handled, yet no handler has run, which shows the reader did not wait
        // on the UI executor.
        EXPECT_TRUE(seen.empty());
    }
    release.set_value();
    p.runtime.ui().post([] {});
    // Polls for up to 500 × 10 ms = 5 s for the four events.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mu);
            if (seen.size() >= 4) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0", "5:idle0", "3:main0", "8:7"}));
    EXPECT_TRUE(all_on_ui);
}

// Each shape is fed to a new Pipe. Rows with no kind are shapes that must be dropped: a negative
// width, an unknown click state, args that are not a list, an exit code given as text, and a
// missing name. page.restart needs no args.
TEST(HostClient, ReadsEveryEventShape) {
    using Kind = FrameworkEvent::Kind;
    struct Case {
        const char* json;
        std::optional<Kind> kind;  // none: ignored
        std::function<bool(const FrameworkEvent&)> check = nullptr;
    } cases[] = {
        {R"({"name":"window.moved","args":{"window":"main","x":-3,"y":4}})", Kind::WindowMoved,
         [](const FrameworkEvent& e) { return e.window == "main" && e.position == WindowPosition{-3, 4}; }},
        {R"({"name":"window.resized","args":{"window":"main","width":800,"height":600}})", Kind::WindowResized,
         [](const FrameworkEvent& e) { return e.size == WindowSize{800, 600}; }},
        {R"({"name":"window.resized","args":{"window":"main","width":-1,"height":600}})", std::nullopt},
        {R"({"name":"tray.click","args":{"id":"tray","button":"left","state":"up"}})", Kind::TrayClick,
         [](const FrameworkEvent& e) {
             return e.button == FrameworkEvent::Button::Left && e.button_state == FrameworkEvent::ButtonState::Up;
         }},
        {R"({"name":"tray.click","args":{"id":"tray","button":"right","state":"double"}})", Kind::TrayClick,
         [](const FrameworkEvent& e) {
             return e.button == FrameworkEvent::Button::Right && e.button_state == FrameworkEvent::ButtonState::Double;
         }},
        {R"({"name":"tray.click","args":{"id":"tray","button":"left","state":"held"}})", std::nullopt},
        {R"({"name":"shortcut","args":{"state":"pressed"}})", Kind::Shortcut,
         [](const FrameworkEvent& e) { return e.pressed; }},
        {R"({"name":"shortcut","args":{"state":"released"}})", Kind::Shortcut,
         [](const FrameworkEvent& e) { return !e.pressed; }},
        {R"({"name":"second_instance","args":{"args":["quellary","--autostart"],"cwd":"/home/u"}})",
         Kind::SecondInstance,
         [](const FrameworkEvent& e) {
             return e.args == std::vector<std::string>{"quellary", "--autostart"} && e.cwd == "/home/u";
         }},
        {R"({"name":"second_instance","args":{"args":"quellary","cwd":"/"}})", std::nullopt},
        {R"({"name":"page.restart"})", Kind::PageRestart},
        {R"({"name":"page.exit","args":{"code":"0"}})", std::nullopt},
        {R"({"args":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        std::promise<FrameworkEvent> got;  // outlives the UI thread's last task
        Pipe p;
        p.ready();
        p.host.set_event_handler([&](const FrameworkEvent& e) { got.set_value(e); });
        auto message = json::parse(c.json).value();
        message["type"] = "event";
        p.server.handle_line(json::dump_compact(message).value());
        // Events and this task run in order on the UI executor, so a delivered event fills the
        // promise first. The marker's set_value then throws future_error, which is swallowed.
        p.runtime.ui().post([&] {
            try {
                got.set_value(FrameworkEvent{Kind::Ready});  // marks "nothing arrived"
            } catch (const std::future_error&) {
            }
        });
        auto event = got.get_future().get();
        if (!c.kind) {
            EXPECT_EQ(event.kind, Kind::Ready) << c.json;
            continue;
        }
        EXPECT_EQ(event.kind, *c.kind) << c.json;
        if (c.check) {
            EXPECT_TRUE(c.check(event)) << c.json;
        }
    }
}

}  // namespace
}  // namespace qy
