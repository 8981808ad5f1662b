/*
 * Drives the shell's start-up and event handlers against the ShellFixture fakes and checks which
 * framework calls each path records. Setup shows the window unless the exact argument --autostart
 * is given while tray minimizing is on; a missing or corrupt settings file counts as on. Setup
 * sets the window icon before creating the tray and restores the saved shortcut. If the tray
 * cannot be created, setup returns the error and the next framework event exits with code 101.
 * Window events hide or exit on close according to settings and save geometry only while the
 * window is shown. Tray and instance events show the window, emit to the page, exit or restart.
 */
#include "kit/shell.hpp"

#include <gtest/gtest.h>

#include "base/png.hpp"
#include "kit/shell_fixture.hpp"

namespace qy {
namespace {

using testing::settings_json;
using testing::ShellFixture;

// Missing writes no file at all, so the defaults apply.
enum class SettingsFile { Missing, TrayOn, TrayOff, Corrupt };

void write(ShellFixture& f, SettingsFile s) {
    if (s == SettingsFile::TrayOn) f.write_settings(settings_json(true));
    if (s == SettingsFile::TrayOff) f.write_settings(settings_json(false));
    // Truncated JSON, so every settings load in that case fails.
    if (s == SettingsFile::Corrupt) f.write_settings("{\"themeMode\":");
}

TEST(Setup, ShowsTheWindowUnlessStartedAtSignInToStayInTheTray) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        SettingsFile settings;
        bool main_window;
        bool shown;
    } cases[] = {
        {"plain start", {"q.exe"}, SettingsFile::TrayOn, true, true},
        {"autostart, tray on", {"q.exe", "--autostart"}, SettingsFile::TrayOn, true, false},
        {"autostart, tray off", {"q.exe", "--autostart"}, SettingsFile::TrayOff, true, true},
        {"autostart, no settings file (default tray on)", {"q.exe", "--autostart"}, SettingsFile::Missing, true, false},
        {"autostart, corrupt settings", {"q.exe", "--autostart"}, SettingsFile::Corrupt, true, false},
        {"argument compared exactly", {"q.exe", "--Autostart"}, SettingsFile::TrayOn, true, true},
        {"argument compared whole", {"q.exe", "--autostart=1"}, SettingsFile::TrayOn, true, true},
        {"not valid text never matches", {"q.exe", "--autostart\xEF\xBF\xBD"}, SettingsFile::TrayOn, true, true},
        {"no window, nothing to show", {"q.exe"}, SettingsFile::TrayOff, false, false},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        write(f, c.settings);
        f.fw.main_window = c.main_window;
        // quellary_shell_config takes the raw argument list; only an argument equal to
        // --autostart, byte for byte, counts.
        ASSERT_TRUE(setup_app(f.app, quellary_shell_config(c.args)).ok()) << c.name;
        // Showing runs as a task on a runtime worker, so the runtime must finish before "show" can
        // be checked.
        f.drain();
        EXPECT_EQ(f.fw.called("show"), c.shown) << c.name;
    }
}

TEST(Setup, GivesTheWindowItsIconThenBuildsTheTray) {
    ShellFixture f;
    ASSERT_TRUE(setup_app(f.app, quellary_shell_config({"q.exe", "--autostart"})).ok());
    auto calls = f.fw.calls();
    // Setting the window icon must come before tray creation, and the two must be the first
    // framework calls setup makes.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "set_icon");
    EXPECT_EQ(calls[1], "create_tray tray");

    ASSERT_TRUE(f.fw.last_tray);
    const TraySpec& tray = *f.fw.last_tray;
    EXPECT_EQ(tray.tooltip, "澄序卸载");
    EXPECT_FALSE(tray.show_menu_on_left_click);
    // Seven entries in this exact order, with the blank entry between settings and restart.
    std::vector<TrayMenuEntry> menu = {{"show", "显示窗口"},    {"idle", "闲置清理"}, {"broken", "失效体检"},
                                       {"settings", "软件设置"}, {"", "", true},       {"restart", "重启应用"},
                                       {"quit", "退出程序"}};
    EXPECT_EQ(tray.menu, menu);
    // Decoding checks that both icons are valid PNG data: the tray icon is 32 pixels wide and the
    // window icon 128.
    auto tray_image = decode_png_rgba(tray.icon_png);
    ASSERT_TRUE(tray_image.ok());
    EXPECT_EQ(tray_image->width, 32u);
    auto window_image = decode_png_rgba(f.fw.last_icon_png);
    ASSERT_TRUE(window_image.ok());
    EXPECT_EQ(window_image->width, 128u);
}

TEST(Setup, RestoresTheSavedShortcut) {
    // The fixture sends the log through the fake clock, so the timestamp and the whole warning
    // line are fixed text.
    const std::string refused_line =
        "[2023-11-14][22:13:20][quellary_lib::kit::runtime][WARN] restore global shortcut failed: "
        "参数错误：快捷键已被其他程序占用，请更换组合键\n";
    // Setup trims saved text and writes it in canonical form, so " ctrl+shift+k " registers as
    // Ctrl+Shift+K. A blank or unreadable setting makes no shortcut calls at all, not even the
    // unregister.
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        bool refuse;
        std::vector<std::string> shortcut_calls;
        std::string log;
    } cases[] = {
        {"no file: the default", std::nullopt, false, {"unregister_all_shortcuts", "register_shortcut Alt+Z"}, ""},
        {"saved, untrimmed", settings_json(true, " ctrl+shift+k "), false,
         {"unregister_all_shortcuts", "register_shortcut Ctrl+Shift+K"}, ""},
        {"blank: nothing touched", settings_json(true, " \\t "), false, {}, ""},
        {"taken by another program", settings_json(true, "Alt+Z"), true,
         {"unregister_all_shortcuts", "register_shortcut Alt+Z"}, refused_line},
        {"unreadable settings: skipped silently", "{", false, {}, ""},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        if (c.settings) f.write_settings(*c.settings);
        if (c.refuse) f.fw.failing.insert("register_shortcut");
        ASSERT_TRUE(setup_app(f.app, quellary_shell_config({"q.exe", "--autostart"})).ok()) << c.name;
        std::vector<std::string> shortcut_calls;
        for (const auto& call : f.fw.calls())
            if (call.find("shortcut") != std::string::npos) shortcut_calls.push_back(call);
        EXPECT_EQ(shortcut_calls, c.shortcut_calls) << c.name;
        // Only a refused registration writes a log line. It is a warning, and setup still
        // succeeds.
        EXPECT_EQ(f.log.find("WARN") == std::string::npos ? "" : f.log, c.log) << c.name;
    }
}

TEST(Setup, ATrayThatCannotBeMadeEndsTheProgramWith101) {
    ShellFixture f;
    f.fw.failing.insert("create_tray");
    auto setup = setup_app(f.app, quellary_shell_config({"q.exe"}));
    ASSERT_FALSE(setup.ok());
    // Setup hands back the framework's tray error unchanged.
    EXPECT_EQ(setup.error(), "fake failure of create_tray");

    f.fw.clear_calls();
    // After a failed setup, the next framework event, even a default one, ends the program with
    // code 101 and never shows the window.
    on_framework_event(f.app, quellary_shell_config({"q.exe"}), FrameworkEvent{});
    f.drain();
    EXPECT_EQ(f.fw.calls().back(), "exit 101");
    EXPECT_FALSE(f.fw.called("show"));
}

TEST(MainWindowEvent, CloseHidesOrExitsBySettings) {
    struct Case {
        const char* name;
        SettingsFile settings;
        std::vector<std::string> calls;
    } cases[] = {
        {"tray on", SettingsFile::TrayOn, {"save_window_state", "hide"}},
        {"tray off", SettingsFile::TrayOff, {"save_window_state", "exit 0"}},
        {"unreadable settings", SettingsFile::Corrupt, {"save_window_state", "hide"}},
        {"no settings file (default tray on)", SettingsFile::Missing, {"save_window_state", "hide"}},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        write(f, c.settings);
        // Every case sets this failure, so each expected list also shows that the close goes ahead
        // after the save fails.
        f.fw.failing.insert("save_window_state");  // a failed save never stops the close
        FrameworkEvent e;
        e.kind = FrameworkEvent::Kind::CloseRequested;
        e.window = "main";
        on_main_window_event(f.app, e);
        // Window state is saved first. The close then hides the window, or exits with code 0 only
        // when the settings explicitly turn tray minimizing off.
        EXPECT_EQ(f.fw.calls(), c.calls) << c.name;
    }
}

TEST(MainWindowEvent, GeometryIsSavedOnlyWhileVisibleAndNotMinimized) {
    struct Case {
        const char* name;
        bool visible, minimized;
        std::set<std::string> failing;
        const char* window;
        bool saved;
    } cases[] = {
        {"visible", true, false, {}, "main", true},
        {"hidden", false, false, {}, "main", false},
        {"minimized", true, true, {}, "main", false},
        {"visibility unknown", true, false, {"is_visible"}, "main", false},
        {"minimized state unknown", true, false, {"is_minimized"}, "main", true},
        {"another window", true, false, {}, "other", false},
    };
    // An unknown visibility blocks the save, but an unknown minimized state counts as not
    // minimized and still saves. Events for any window other than "main" are ignored.
    for (const auto& c : cases) {
        // Moves and resizes must behave the same, so each case runs once for each kind.
        for (auto kind : {FrameworkEvent::Kind::WindowMoved, FrameworkEvent::Kind::WindowResized}) {
            ShellFixture f;
            f.fw.visible = c.visible;
            f.fw.minimized = c.minimized;
            f.fw.failing = c.failing;
            FrameworkEvent e;
            e.kind = kind;
            e.window = c.window;
            on_main_window_event(f.app, e);
            EXPECT_EQ(f.fw.called("save_window_state"), c.saved) << c.name;
        }
    }
}

TEST(TrayAndInstanceEvents, ActByItemAndButton) {
    using Kind = FrameworkEvent::Kind;
    auto click = [](FrameworkEvent::Button b, FrameworkEvent::ButtonState s) {
        FrameworkEvent e;
        e.kind = Kind::TrayClick;
        e.button = b;
        e.button_state = s;
        return e;
    };
    auto menu = [](std::string item) {
        FrameworkEvent e;
        e.kind = Kind::TrayMenu;
        e.item = std::move(item);
        return e;
    };
    auto of_kind = [](Kind k, int code = 0) {
        FrameworkEvent e;
        e.kind = k;
        e.code = code;
        return e;
    };
    using B = FrameworkEvent::Button;
    using S = FrameworkEvent::ButtonState;
    // Of the tray clicks, only a left-button release shows the window; presses, double clicks and
    // right releases make no calls. Menu items and a second start show the window only when it
    // exists. Page exit passes its code to exit.
    struct Case {
        const char* name;
        FrameworkEvent event;
        bool main_window;
        bool shown;
        std::vector<std::string> others;  // the calls that are not part of showing the window
    } cases[] = {
        {"left release", click(B::Left, S::Up), true, true, {}},
        {"left press", click(B::Left, S::Down), true, false, {}},
        {"left double", click(B::Left, S::Double), true, false, {}},
        {"right release opens only the menu", click(B::Right, S::Up), true, false, {}},
        {"left release without window", click(B::Left, S::Up), false, false, {}},
        {"show", menu("show"), true, true, {}},
        {"settings", menu("settings"), true, true, {"emit kit://tray-action \"settings\""}},
        {"idle", menu("idle"), true, true, {"emit kit://tray-action \"idle\""}},
        {"broken without window", menu("broken"), false, false, {}},
        {"quit", menu("quit"), true, false, {"exit 0"}},
        {"restart", menu("restart"), true, false, {"restart"}},
        {"second start", of_kind(Kind::SecondInstance), true, true, {}},
        {"page exit", of_kind(Kind::PageExit, 3), true, false, {"exit 3"}},
        {"page restart", of_kind(Kind::PageRestart), true, false, {"restart"}},
    };
    // Calls that any showing path may make, such as monitor queries for placement and focus steps.
    // They are filtered out so each case lists only the other calls.
    const std::set<std::string> showing = {"unminimize",      "show",           "set_icon",     "available_monitors",
                                           "outer_position",  "outer_size",     "current_monitor", "primary_monitor",
                                           "is_foreground",   "bring_to_front", "set_focus",    "focus_webview"};
    for (const auto& c : cases) {
        ShellFixture f;
        f.fw.main_window = c.main_window;
        on_framework_event(f.app, quellary_shell_config({"q.exe"}), c.event);
        std::vector<std::string> others;
        for (const auto& call : f.fw.calls())
            if (!showing.count(call)) others.push_back(call);
        EXPECT_EQ(f.fw.called("show"), c.shown) << c.name;
        EXPECT_EQ(others, c.others) << c.name;
        // The page hears of the item only after the window is up.
        if (!c.others.empty() && c.others[0].starts_with("emit")) {
            // The emit must be the last recorded call, after all the calls made to show the
            // window.
            EXPECT_EQ(f.fw.calls().back(), c.others[0]) << c.name;
        }
    }
}

}  // namespace
}  // namespace qy
