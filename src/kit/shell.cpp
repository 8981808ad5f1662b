/*
 * Connects the framework's events to the shell's reactions. The Ready event runs the one-time
 * set-up; window, tray, shortcut and second-start events go to their handlers; and the page can
 * end or restart the program. Settings are loaded anew at each decision, such as whether to show
 * at start and whether closing hides or exits, so a change saved by the page applies at the next
 * event. Four page commands are exposed through a static table, each reading its argument, calling
 * the matching kit function and resolving or rejecting the page's call.
 */
#include "kit/shell.hpp"

#include <algorithm>
#include <source_location>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "kit/command_table.hpp"
#include "kit/icons.hpp"
#include "kit/manifest.hpp"
#include "kit/settings.hpp"
#include "kit/shortcut.hpp"
#include "kit/window.hpp"

namespace qy {
namespace {
constexpr std::string_view k_target = "quellary_lib::kit::runtime";
}

ShellConfig quellary_shell_config(std::vector<std::string> args) {
    // The ids "idle" and "broken" reach the page through the tray action event when chosen.
    return ShellConfig{std::move(args), {{"idle", "闲置清理"}, {"broken", "失效体检"}}};
}

bool should_show_at_setup(App& app, const std::vector<std::string>& args) {
    // The flag is looked for in every argument, the program name included, at any position.
    if (std::find(args.begin(), args.end(), k_autostart_arg) == args.end()) return true;
    auto settings = load_kit_settings(app.ports);
    return settings && !settings->minimizeToTray;
}

Status<std::string> setup_app(App& app, const ShellConfig& config) {
    Framework& fw = *app.framework;
    if (fw.has_main_window()) apply_window_icon(app);

    TraySpec tray{k_tray_id, app_manifest().name, tray_icon_png(), build_tray_menu(config.extra_tray_items), false};
    // Only the tray is fatal: its failure is returned before the shortcut is restored or the
    // window shown.
    if (auto created = fw.create_tray(tray); !created) return err(std::move(created).error());

    if (auto settings = load_kit_settings(app.ports); settings && !text::trim(settings->globalShortcut).empty()) {
        // A shortcut that cannot be registered, for instance one held by another program, is only
        // logged, so start-up goes on.
        if (auto applied = apply_global_shortcut(app, settings->globalShortcut); !applied)
            log::warn(k_target, "restore global shortcut failed: " + command_error_display(applied.error()));
    }

    bool show = should_show_at_setup(app, config.args);
    // Without a main window there is nothing to show; the tray and shortcut set up above still
    // work.
    if (!fw.has_main_window()) return ok_unit;
    // The web view's context menu, zoom, developer tools and browser keys are switched off by
    // the host when it creates the view, so nothing is left to configure here.
    if (show) app.runtime->spawn([&app] { show_main_window(app); });
    return ok_unit;
}

void on_main_window_event(App& app, const FrameworkEvent& event) {
    if (event.window != "main") return;
    Framework& fw = *app.framework;
    switch (event.kind) {
        case FrameworkEvent::Kind::WindowMoved:
        case FrameworkEvent::Kind::WindowResized: {
            // Geometry is saved only while the window is on screen and not minimized, so a hidden
            // or minimized window does not overwrite the last normal placement. A failed
            // visibility query also skips the save, while a failed minimized query counts as not
            // minimized.
            auto visible = fw.is_visible();
            if (!visible || !*visible) return;
            auto minimized = fw.is_minimized();
            if (minimized && *minimized) return;
            (void)fw.save_window_state();
            return;
        }
        case FrameworkEvent::Kind::CloseRequested: {
            (void)fw.save_window_state();
            // The window state was saved before this choice, so both paths keep it; when the
            // settings cannot be read, closing hides to the tray instead of ending the program.
            auto settings = load_kit_settings(app.ports);
            if (!settings || settings->minimizeToTray) {
                (void)fw.hide();
                return;
            }
            fw.exit(0);
            return;
        }
        default:
            return;
    }
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
    // The second start's arguments and working folder are not used; it only brings the existing
    // window up.
    if (app.framework->has_main_window()) show_main_window(app);
}

void on_framework_event(App& app, const ShellConfig& config, const FrameworkEvent& event) {
    using Kind = FrameworkEvent::Kind;
    switch (event.kind) {
        case Kind::Ready: {
            // This stays an error only if setup_app throws; a FatalError is turned into its text,
            // and any other exception is not caught here.
            Status<std::string> setup = err(std::string("the set-up failed"));
            try {
                setup = setup_app(app, config);
            } catch (const FatalError& e) {
                setup = err(failed_job_text(e));
            }
            if (!setup) {
                // The reported location is this point in on_framework_event, not where the set-up
                // failed; the message carries the cause.
                auto here = std::source_location::current();
                report_panic({here.file_name(), here.line(), here.column(),
                              "error while running the application: " + setup.error()});
                app.framework->exit(101);
            }
            return;
        }
        case Kind::WindowMoved:
        case Kind::WindowResized:
        case Kind::CloseRequested:
            return on_main_window_event(app, event);
        case Kind::TrayClick:
            return on_tray_icon_event(app, event.button, event.button_state);
        case Kind::TrayMenu:
            return on_tray_menu_event(app, event.item);
        case Kind::Shortcut:
            return on_shortcut_summoned(app, event.pressed);
        case Kind::SecondInstance:
            return on_second_instance(app, event.args, event.cwd);
        case Kind::PageExit:
            // The page chooses the exit code.
            return app.framework->exit(event.code);
        case Kind::PageRestart:
            return app.framework->restart();
    }
}

// ---- the shell's commands -------------------------------------------------------------

namespace {

// Command errors go through serialize_command_error, while a bad argument from read_arg is
// rejected with its own error turned into a JSON value.
void reject_error(Invoke& inv, CommandError e) { inv.responder->reject(serialize_command_error(std::move(e))); }

void kit_set_tray_color(App& app, Invoke& inv) {
    auto color = read_arg(inv, "color", json::read_string);
    if (!color) return inv.responder->reject(json::Value(std::move(color).error()));
    auto done = set_tray_color(app, *color);
    if (!done) return reject_error(inv, std::move(done).error());
    inv.responder->resolve(nullptr);
}

void kit_set_global_shortcut(App& app, Invoke& inv) {
    auto text = read_arg(inv, "shortcutStr", json::read_string);
    if (!text) return inv.responder->reject(json::Value(std::move(text).error()));
    auto done = set_global_shortcut(app, *text);
    if (!done) return reject_error(inv, std::move(done).error());
    inv.responder->resolve(nullptr);
}

void kit_get_autostart(App& app, Invoke& inv) { inv.responder->resolve(get_autostart(app)); }

void kit_set_autostart(App& app, Invoke& inv) {
    auto enabled = read_arg(inv, "enabled", json::read_bool);
    if (!enabled) return inv.responder->reject(json::Value(std::move(enabled).error()));
    // Resolves with the state that set_autostart reads back, which can differ from the requested
    // one.
    auto now = set_autostart(app, *enabled);
    if (!now) return reject_error(inv, std::move(now).error());
    inv.responder->resolve(*now);
}

// These names are what the page invokes; shell_commands hands out a view of this static table, so
// the entries live for the whole program.
constexpr CommandEntry k_shell_commands[] = {
    {"kit_set_tray_color", kit_set_tray_color},
    {"kit_set_global_shortcut", kit_set_global_shortcut},
    {"kit_get_autostart", kit_get_autostart},
    {"kit_set_autostart", kit_set_autostart},
};

}  // namespace

std::span<const CommandEntry> shell_commands() { return k_shell_commands; }

}  // namespace qy
