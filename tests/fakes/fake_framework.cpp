/*
 * Implements the fake Framework by routing calls through record. record appends "op" or "op arg"
 * to the log under a recursive mutex and reports whether op is listed in failing. Queries go
 * through answer, which returns the field's current value unless the op is failing. Commands go
 * through status. Commands that change state update their field only when status succeeded, so a
 * failed show leaves visible as it was. Setters that keep their argument lock first and then call
 * status, which locks again; the recursive mutex is what allows that nesting.
 */
#include "fakes/fake_framework.hpp"

#include <algorithm>

namespace qy::fakes {

// A copy is returned, so a test can inspect it while other threads keep recording.
std::vector<std::string> FakeFramework::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// Matches whole entries only. After set_position records "set_position 460,190",
// called("set_position") is false and called("set_position 460,190") is true.
bool FakeFramework::called(const std::string& call) const {
    std::lock_guard lock(mu_);
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

void FakeFramework::clear_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

// Failure is looked up by op alone, so an op listed in failing fails for every argument.
bool FakeFramework::record(const std::string& op, const std::string& arg) {
    std::lock_guard lock(mu_);
    calls_.push_back(arg.empty() ? op : op + " " + arg);
    return failing.count(op) != 0;
}

template <class T>
FwResult<T> FakeFramework::answer(const std::string& op, T value) {
    // Queries record no argument, so their log entries are bare names such as "is_visible".
    if (record(op)) return err("fake failure of " + op);
    return value;
}

FwStatus FakeFramework::status(const std::string& op, const std::string& arg) {
    if (record(op, arg)) return err("fake failure of " + op);
    return ok_unit;
}

// Neither recorded nor ever failing; it reads main_window directly.
bool FakeFramework::has_main_window() { return main_window; }
FwResult<bool> FakeFramework::is_visible() { return answer("is_visible", visible); }
FwResult<bool> FakeFramework::is_minimized() { return answer("is_minimized", minimized); }
FwResult<bool> FakeFramework::is_focused() { return answer("is_focused", focused); }
FwResult<bool> FakeFramework::is_foreground() { return answer("is_foreground", foreground); }
FwResult<WindowPosition> FakeFramework::outer_position() { return answer("outer_position", position); }
FwResult<WindowSize> FakeFramework::outer_size() { return answer("outer_size", size); }
FwResult<std::vector<Monitor>> FakeFramework::available_monitors() { return answer("available_monitors", monitors); }
FwResult<std::optional<Monitor>> FakeFramework::current_monitor() { return answer("current_monitor", current); }
FwResult<std::optional<Monitor>> FakeFramework::primary_monitor() { return answer("primary_monitor", primary); }

FwStatus FakeFramework::show() {
    auto s = status("show");
    // visible changes only on success, so a query after a failed show still reports the old state.
    if (s) visible = true;
    return s;
}
FwStatus FakeFramework::hide() {
    auto s = status("hide");
    if (s) visible = false;
    return s;
}
FwStatus FakeFramework::unminimize() {
    auto s = status("unminimize");
    if (s) minimized = false;
    return s;
}
FwStatus FakeFramework::set_position(WindowPosition p) {
    auto s = status("set_position", std::to_string(p.x) + "," + std::to_string(p.y));
    if (s) position = p;
    return s;
}
FwStatus FakeFramework::set_size(WindowSize sz) {
    auto s = status("set_size", std::to_string(sz.width) + "x" + std::to_string(sz.height));
    if (s) size = sz;
    return s;
}
FwStatus FakeFramework::bring_to_front() { return status("bring_to_front"); }
FwStatus FakeFramework::set_focus() { return status("set_focus"); }
FwStatus FakeFramework::focus_webview() { return status("focus_webview"); }
// last_icon_png is stored before status runs, so it holds the png even when set_icon fails.
FwStatus FakeFramework::set_icon(const std::string& png) {
    std::lock_guard lock(mu_);
    last_icon_png = png;
    return status("set_icon");
}
FwStatus FakeFramework::save_window_state() { return status("save_window_state"); }

// last_tray is kept whatever happens, but the id joins trays only when creation succeeds, so
// has_tray stays false after a failed create.
FwStatus FakeFramework::create_tray(const TraySpec& spec) {
    std::lock_guard lock(mu_);
    last_tray = spec;
    auto s = status("create_tray", spec.id);
    if (s) trays.insert(spec.id);
    return s;
}
// has_tray is not recorded and cannot be made to fail.
bool FakeFramework::has_tray(const std::string& id) {
    std::lock_guard lock(mu_);
    return trays.count(id) != 0;
}
FwStatus FakeFramework::set_tray_icon(const std::string& id, const std::string& png) {
    std::lock_guard lock(mu_);
    last_tray_icon_png = png;
    return status("set_tray_icon", id);
}
FwStatus FakeFramework::set_tray_tooltip(const std::string& id, const std::string& tooltip) {
    // The tooltip goes into the logged argument after the id, e.g. "set_tray_tooltip main Idle".
    return status("set_tray_tooltip", id + " " + tooltip);
}
FwStatus FakeFramework::unregister_all_shortcuts() { return status("unregister_all_shortcuts"); }
FwStatus FakeFramework::register_shortcut(const Accelerator& a) {
    std::lock_guard lock(mu_);
    last_shortcut = a;
    return status("register_shortcut", a.text);
}
FwResult<bool> FakeFramework::autostart_enabled() { return answer("autostart_enabled", autostart); }
FwStatus FakeFramework::set_autostart(bool enabled) {
    auto s = status("set_autostart", enabled ? "true" : "false");
    if (s) autostart = enabled;
    return s;
}
FwStatus FakeFramework::emit(const std::string& event, const json::Value& payload) {
    // The payload is logged in its dumped JSON form, so string payloads appear quoted.
    return status("emit", event + " " + payload.dump());
}
// exit and restart discard record's answer, so listing them in failing changes nothing but the
// log.
void FakeFramework::exit(int code) { record("exit", std::to_string(code)); }
void FakeFramework::restart() { record("restart"); }

}  // namespace qy::fakes
