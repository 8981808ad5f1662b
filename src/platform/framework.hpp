// The desktop framework as the shell's logic sees it: the main window, the tray icon, the
// global shortcut, the start-with-session entry, events to the page, exit and restart.
// The program implements it over the pipe to the host (lib/host_client); tests use a fake.
// Every call can fail; the error is the framework's own text. An answer of the host that
// is missing, late or of the wrong shape is a failed call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace qy {

template <class T>
using FwResult = Result<T, std::string>;
using FwStatus = Status<std::string>;

// Physical pixels.
struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const WindowPosition&) const = default;
};

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct MonitorArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MonitorArea&) const = default;
};

struct Monitor {
    std::optional<std::string> name;
    MonitorArea area;       // the whole monitor, physical pixels
    MonitorArea work_area;  // without panels and docks
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

// One row of the tray menu: an item with its id and label, or a separator.
struct TrayMenuEntry {
    std::string id;
    std::string label;
    bool separator = false;
    bool operator==(const TrayMenuEntry&) const = default;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::string icon_png;  // PNG bytes
    std::vector<TrayMenuEntry> menu;
    bool show_menu_on_left_click = false;
};

// A parsed global shortcut: its normalised text, the modifiers (a subset of "shift",
// "control", "alt", "super" in that order) and one key by its KeyboardEvent.code name.
struct Accelerator {
    std::string text;
    std::vector<std::string> modifiers;
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// Something that happened in the framework, delivered on the UI thread in order.
struct FrameworkEvent {
    enum class Kind {
        Ready,            // the main window exists
        WindowMoved,      // window, position
        WindowResized,    // window, size
        CloseRequested,   // window
        TrayClick,        // button, button_state
        TrayMenu,         // item
        Shortcut,         // pressed
        SecondInstance,   // args, cwd
        PageExit,         // code
        PageRestart,
    };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Down, Up, Double };

    Kind kind = Kind::Ready;
    std::string window;
    WindowPosition position;
    WindowSize size;
    Button button = Button::Left;
    ButtonState button_state = ButtonState::Up;
    std::string item;
    bool pressed = false;
    std::vector<std::string> args;
    std::string cwd;
    int code = 0;
};

class Framework {
public:
    virtual ~Framework() = default;

    // The main window exists (the host has reported it; it is never destroyed after).
    virtual bool has_main_window() = 0;

    // Main window queries.
    virtual FwResult<bool> is_visible() = 0;
    virtual FwResult<bool> is_minimized() = 0;
    virtual FwResult<bool> is_focused() = 0;     // the toolkit's focus state
    virtual FwResult<bool> is_foreground() = 0;  // the desktop's active window is this one
    virtual FwResult<WindowPosition> outer_position() = 0;
    virtual FwResult<WindowSize> outer_size() = 0;
    virtual FwResult<std::vector<Monitor>> available_monitors() = 0;
    virtual FwResult<std::optional<Monitor>> current_monitor() = 0;
    virtual FwResult<std::optional<Monitor>> primary_monitor() = 0;

    // Main window operations.
    virtual FwStatus show() = 0;
    virtual FwStatus hide() = 0;
    virtual FwStatus unminimize() = 0;
    virtual FwStatus set_position(WindowPosition p) = 0;
    virtual FwStatus set_size(WindowSize s) = 0;
    virtual FwStatus bring_to_front() = 0;
    virtual FwStatus set_focus() = 0;
    virtual FwStatus focus_webview() = 0;
    virtual FwStatus set_icon(const std::string& png) = 0;
    // Writes the window-state file for all windows with all six state flags.
    virtual FwStatus save_window_state() = 0;

    // Tray icon.
    virtual FwStatus create_tray(const TraySpec& spec) = 0;
    virtual bool has_tray(const std::string& id) = 0;
    virtual FwStatus set_tray_icon(const std::string& id, const std::string& png) = 0;
    virtual FwStatus set_tray_tooltip(const std::string& id, const std::string& tooltip) = 0;

    // Global shortcut: at most one is registered by the shell.
    virtual FwStatus unregister_all_shortcuts() = 0;
    virtual FwStatus register_shortcut(const Accelerator& accelerator) = 0;

    // Start with the desktop session (the entry starts the program with "--autostart").
    virtual FwResult<bool> autostart_enabled() = 0;
    virtual FwStatus set_autostart(bool enabled) = 0;

    // An event to the page of every window.
    virtual FwStatus emit(const std::string& event, const json::Value& payload) = 0;

    // Ends the program with `code`; restart ends it and starts a new instance.
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
};

}  // namespace qy
