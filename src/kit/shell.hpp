// The application shell's start-up and its reactions to the framework: the set-up step,
// the main window's events, a second start, the tray, the shortcut and the page's exit.
#pragma once

#include <string>
#include <vector>

#include "kit/app.hpp"
#include "kit/tray.hpp"
#include "platform/framework.hpp"

namespace qy {

inline constexpr char k_autostart_arg[] = "--autostart";

// What the program hands to the shell at start.
struct ShellConfig {
    std::vector<std::string> args;  // the command line, program name first
    std::vector<TrayItem> extra_tray_items;
};

// This application's shell: the two extra tray items after "show".
ShellConfig quellary_shell_config(std::vector<std::string> args);

// Runs once, when the main window exists: window icon, tray, saved shortcut, and showing
// the window unless started at sign-in to stay in the tray. An error means the tray could
// not be made, and the program cannot run.
Status<std::string> setup_app(App& app, const ShellConfig& config);

// Whether the set-up shows the window: always, except for a start with "--autostart"
// while `minimizeToTray` is on or the settings cannot be read.
bool should_show_at_setup(App& app, const std::vector<std::string>& args);

void on_main_window_event(App& app, const FrameworkEvent& event);
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

// Routes every framework event (on the UI thread). A failed set-up ends the program with
// exit code 101 after the fatal-error hook has logged it.
void on_framework_event(App& app, const ShellConfig& config, const FrameworkEvent& event);

}  // namespace qy
