// The Framework over the pipe: requests to the host that wait for their response (with a
// time-out), notifications that do not, and the host's events turned into FrameworkEvents
// on the UI executor. The pipe's reader thread only hands responses and events in; it
// never waits for the UI or for a caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/runtime.hpp"
#include "platform/framework.hpp"
#include "platform/host_protocol.hpp"

namespace qy {

class HostClient : public Framework {
public:
    using WriteLine = std::function<void(std::string_view)>;  // one message, no line break
    using EventHandler = std::function<void(const FrameworkEvent&)>;
    using ExitHandler = std::function<void(int code)>;

    HostClient(WriteLine write_line, Executor& ui,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(proto::k_request_timeout_ms));

    // Called on the UI executor for every event, in arrival order.
    void set_event_handler(EventHandler handler);
    // Called once, after "app.exit" or "app.restart" has been written.
    void set_exit_handler(ExitHandler handler);

    // From the pipe's reader thread.
    void handle_response(const json::Value& message);
    void handle_event(const json::Value& message);
    // The pipe's input ended: waiting and later requests fail at once.
    void disconnect();

    bool has_main_window() override;
    FwResult<bool> is_visible() override;
    FwResult<bool> is_minimized() override;
    FwResult<bool> is_focused() override;
    FwResult<bool> is_foreground() override;
    FwResult<WindowPosition> outer_position() override;
    FwResult<WindowSize> outer_size() override;
    FwResult<std::vector<Monitor>> available_monitors() override;
    FwResult<std::optional<Monitor>> current_monitor() override;
    FwResult<std::optional<Monitor>> primary_monitor() override;

    FwStatus show() override;
    FwStatus hide() override;
    FwStatus unminimize() override;
    FwStatus set_position(WindowPosition p) override;
    FwStatus set_size(WindowSize s) override;
    FwStatus bring_to_front() override;
    FwStatus set_focus() override;
    FwStatus focus_webview() override;
    FwStatus set_icon(const std::string& png) override;
    FwStatus save_window_state() override;

    FwStatus create_tray(const TraySpec& spec) override;
    bool has_tray(const std::string& id) override;
    FwStatus set_tray_icon(const std::string& id, const std::string& png) override;
    FwStatus set_tray_tooltip(const std::string& id, const std::string& tooltip) override;

    FwStatus unregister_all_shortcuts() override;
    FwStatus register_shortcut(const Accelerator& accelerator) override;

    FwResult<bool> autostart_enabled() override;
    FwStatus set_autostart(bool enabled) override;

    FwStatus emit(const std::string& event, const json::Value& payload) override;
    void exit(int code) override;
    void restart() override;

    // Sends one request and waits for its value; public for tests of the transport.
    FwResult<json::Value> request(std::string_view op, json::Value args);

private:
    struct Pending {
        std::optional<FwResult<json::Value>> result;
    };

    FwStatus notify(std::string_view op, json::Value args);
    FwStatus write(const json::Value& message);
    FwResult<bool> request_bool(std::string_view op, json::Value args);
    FwStatus request_null(std::string_view op, json::Value args);
    FwResult<std::optional<Monitor>> request_monitor(std::string_view op);
    void finish(std::string_view op, int code);

    WriteLine write_line_;
    Executor& ui_;
    std::chrono::milliseconds timeout_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
    std::int64_t next_id_ = 1;
    bool connected_ = false;  // "ready" seen, input not ended
    bool finished_ = false;   // exit or restart sent
    std::set<std::string> trays_;
    EventHandler on_event_;
    ExitHandler on_exit_;
};

}  // namespace qy
