// An in-memory Framework: answers queries from its fields, records every call in order and
// fails the operations named in `failing`.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/framework.hpp"

namespace qy::fakes {

class FakeFramework : public Framework {
public:
    // The window's state as the queries report it.
    bool main_window = true;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool foreground = false;
    WindowPosition position{100, 100};
    WindowSize size{460, 906};
    std::vector<Monitor> monitors{Monitor{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    std::optional<Monitor> current;  // none unless a test sets it
    std::optional<Monitor> primary = monitors.front();
    bool autostart = false;
    std::set<std::string> trays;

    // Operation names ("is_visible", "show", "create_tray", "register_shortcut", ...) that fail.
    std::set<std::string> failing;

    // Every call in order: the operation name, then " " and its argument where it has one
    // ("set_position 460,190", "emit kit://tray-action \"idle\"", "exit 0").
    std::vector<std::string> calls() const;
    bool called(const std::string& call) const;
    void clear_calls();

    // What the last calls carried.
    std::optional<TraySpec> last_tray;
    std::optional<Accelerator> last_shortcut;
    std::string last_icon_png;
    std::string last_tray_icon_png;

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

private:
    // Records the call; true when it is to fail.
    bool record(const std::string& op, const std::string& arg = "");
    template <class T>
    FwResult<T> answer(const std::string& op, T value);
    FwStatus status(const std::string& op, const std::string& arg = "");

    mutable std::recursive_mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace qy::fakes
