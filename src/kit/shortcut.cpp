/*
 * Turns shortcut text typed or recorded by the user into an Accelerator, registers it with the
 * framework as the program's only global shortcut, and stores it in the kit settings.
 * parse_accelerator splits on '+', maps every part but the last through the modifier aliases and
 * the last through key_code, and rebuilds a normalised text from the result. apply_global_shortcut
 * registers without saving, which start-up uses to restore the saved shortcut; set_global_shortcut
 * registers first and saves only on success. The summon handler toggles the main window, and thin
 * wrappers cover the framework's start-with-session switch.
 */
#include "kit/shortcut.hpp"

#include <array>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "kit/settings.hpp"
#include "kit/window.hpp"
#include "platform/host_protocol.hpp"

namespace qy {
namespace {

struct Name {
    std::string_view alias;
    std::string_view canonical;
};

// Aliases are lower case and several map to one modifier: "cmdorctrl" and "commandorcontrol"
// become control, while "cmd" and "command" become super.
constexpr Name k_modifiers[] = {
    {"shift", proto::mod_shift},       {"ctrl", proto::mod_control},    {"control", proto::mod_control},
    {"cmdorctrl", proto::mod_control}, {"commandorcontrol", proto::mod_control},
    {"alt", proto::mod_alt},           {"option", proto::mod_alt},      {"super", proto::mod_super},
    {"meta", proto::mod_super},        {"win", proto::mod_super},       {"windows", proto::mod_super},
    {"cmd", proto::mod_super},         {"command", proto::mod_super},
};

// Letters, digits, numpad digits and F-keys are not listed because key_code builds those before
// falling back to this table.
constexpr Name k_keys[] = {
    {"space", "Space"}, {"enter", "Enter"}, {"return", "Enter"}, {"tab", "Tab"}, {"escape", "Escape"},
    {"esc", "Escape"}, {"backspace", "Backspace"}, {"delete", "Delete"}, {"del", "Delete"}, {"insert", "Insert"},
    {"ins", "Insert"}, {"home", "Home"}, {"end", "End"}, {"pageup", "PageUp"}, {"pagedown", "PageDown"},
    {"up", "ArrowUp"}, {"arrowup", "ArrowUp"}, {"down", "ArrowDown"}, {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"}, {"arrowleft", "ArrowLeft"}, {"right", "ArrowRight"}, {"arrowright", "ArrowRight"},
    {"-", "Minus"}, {"minus", "Minus"}, {"=", "Equal"}, {"equal", "Equal"}, {"[", "BracketLeft"},
    {"bracketleft", "BracketLeft"}, {"]", "BracketRight"}, {"bracketright", "BracketRight"}, {"\\", "Backslash"},
    {"backslash", "Backslash"}, {";", "Semicolon"}, {"semicolon", "Semicolon"}, {"'", "Quote"}, {"quote", "Quote"},
    {",", "Comma"}, {"comma", "Comma"}, {".", "Period"}, {"period", "Period"}, {"/", "Slash"}, {"slash", "Slash"},
    {"`", "Backquote"}, {"backquote", "Backquote"}, {"capslock", "CapsLock"}, {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"}, {"printscreen", "PrintScreen"}, {"pause", "Pause"},
    {"contextmenu", "ContextMenu"}, {"numadd", "NumpadAdd"}, {"numpadadd", "NumpadAdd"},
    {"numsubtract", "NumpadSubtract"}, {"numpadsubtract", "NumpadSubtract"}, {"nummultiply", "NumpadMultiply"},
    {"numpadmultiply", "NumpadMultiply"}, {"numdivide", "NumpadDivide"}, {"numpaddivide", "NumpadDivide"},
    {"numdecimal", "NumpadDecimal"}, {"numpaddecimal", "NumpadDecimal"}, {"numenter", "NumpadEnter"},
    {"numpadenter", "NumpadEnter"}, {"volumemute", "AudioVolumeMute"}, {"audiovolumemute", "AudioVolumeMute"},
    {"volumedown", "AudioVolumeDown"}, {"audiovolumedown", "AudioVolumeDown"}, {"volumeup", "AudioVolumeUp"},
    {"audiovolumeup", "AudioVolumeUp"}, {"medianexttrack", "MediaTrackNext"}, {"mediatracknext", "MediaTrackNext"},
    {"mediaprevioustrack", "MediaTrackPrevious"}, {"mediatrackprevious", "MediaTrackPrevious"},
    {"mediastop", "MediaStop"}, {"mediaplaypause", "MediaPlayPause"},
};

// A linear scan with exact comparison, so callers must pass text that is already lower case.
std::optional<std::string_view> lookup(std::span<const Name> table, std::string_view lowered) {
    for (const auto& n : table)
        if (n.alias == lowered) return n.canonical;
    return std::nullopt;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> key_code(std::string_view lowered) {
    auto is_letter = [](char c) { return c >= 'a' && c <= 'z'; };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // For example, "z" and "keyz" give "KeyZ", "7" and "digit7" give "Digit7", and "num5" and
    // "numpad5" give "Numpad5".
    if (lowered.size() == 1 && is_letter(lowered[0]))
        return "Key" + std::string(1, static_cast<char>(lowered[0] - 'a' + 'A'));
    if (lowered.size() == 1 && is_digit(lowered[0])) return "Digit" + std::string(lowered);
    if (lowered.size() == 4 && lowered.starts_with("key") && is_letter(lowered[3]))
        return "Key" + std::string(1, static_cast<char>(lowered[3] - 'a' + 'A'));
    if (lowered.size() == 6 && lowered.starts_with("digit") && is_digit(lowered[5])) return "Digit" + std::string(1, lowered[5]);
    // Only one trailing digit counts here, so names such as "numadd" fall through to the table.
    for (std::string_view prefix : {"numpad", "num"}) {
        if (lowered.size() == prefix.size() + 1 && lowered.starts_with(prefix) && is_digit(lowered.back()))
            return "Numpad" + std::string(1, lowered.back());
    }
    // F-keys run from F1 to F24; a leading zero, as in "f05", is refused by the second-character
    // check, and "f25" falls through to the table, which has no entry for it.
    if (lowered.size() >= 2 && lowered[0] == 'f' && all_digits(lowered.substr(1)) && lowered[1] != '0') {
        int n = std::stoi(std::string(lowered.substr(1)));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    if (auto named = lookup(k_keys, lowered)) return std::string(*named);
    return std::nullopt;
}

// How a key reads in the normalised text: "Z" for KeyZ, "1" for Digit1, else its code.
std::string key_label(const std::string& code) {
    // For example, "KeyZ" reads "Z" and "Digit1" reads "1", while "F5" or "Numpad5" stay whole.
    if (code.size() == 4 && code.starts_with("Key")) return code.substr(3);
    if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
    return code;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view shortcut) {
    // Every part is trimmed, so " ctrl + z " parses. An empty part, as in "Ctrl++" or a trailing
    // '+', matches neither table and rejects the whole text; an empty string gives one empty part
    // and is rejected the same way.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto plus = shortcut.find('+', start);
        parts.push_back(
            text::trim(shortcut.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    bool shift = false, control = false, alt = false, super = false;
    // All parts before the last are modifiers; repeating one, as in "ctrl+control+z", only sets
    // the same flag again and is accepted.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = lookup(k_modifiers, text::ascii_lower(parts[i]));
        if (!modifier) return std::nullopt;
        shift |= *modifier == proto::mod_shift;
        control |= *modifier == proto::mod_control;
        alt |= *modifier == proto::mod_alt;
        super |= *modifier == proto::mod_super;
    }
    auto key = key_code(text::ascii_lower(parts.back()));
    if (!key) return std::nullopt;

    Accelerator a;
    a.key = *key;
    // The modifier list follows a fixed order whatever the input, while the text uses Ctrl, Alt,
    // Shift, Super: "shift+ctrl+z" gives modifiers shift and control, key KeyZ and text
    // "Ctrl+Shift+Z".
    if (shift) a.modifiers.emplace_back(proto::mod_shift);
    if (control) a.modifiers.emplace_back(proto::mod_control);
    if (alt) a.modifiers.emplace_back(proto::mod_alt);
    if (super) a.modifiers.emplace_back(proto::mod_super);
    if (control) a.text += "Ctrl+";
    if (alt) a.text += "Alt+";
    if (shift) a.text += "Shift+";
    if (super) a.text += "Super+";
    a.text += key_label(a.key);
    return a;
}

Status<CommandError> apply_global_shortcut(App& app, std::string_view shortcut) {
    Framework& fw = *app.framework;
    std::string_view trimmed = text::trim(shortcut);
    (void)fw.unregister_all_shortcuts();
    // All shortcuts were unregistered before the text is checked, so an empty, unparsable or taken
    // shortcut leaves the program with none registered.
    if (trimmed.empty()) return ok_unit;
    auto accelerator = parse_accelerator(trimmed);
    if (!accelerator) return command_error(CommandErrorKind::InvalidInput, "快捷键格式无效，请重新录制组合键");
    // A false result from the framework is reported as the combination being held by another
    // program.
    if (!fw.register_shortcut(*accelerator))
        return command_error(CommandErrorKind::InvalidInput, "快捷键已被其他程序占用，请更换组合键");
    return ok_unit;
}

void on_shortcut_summoned(App& app, bool pressed) {
    Framework& fw = *app.framework;
    if (!pressed || !fw.has_main_window()) return;
    auto visible = fw.is_visible();
    auto minimized = fw.is_minimized();
    // Hides only when the window is visible, not minimized and in front; a failed state query
    // counts as not visible or not minimized, so the window is brought up instead.
    if (visible && *visible && !(minimized && *minimized) && is_main_window_foreground(app)) {
        (void)fw.hide();
        return;
    }
    // The summoned event follows every bring-up, whether the window was hidden, minimized or
    // behind others.
    show_main_window(app);
    (void)fw.emit(k_summoned_event, nullptr);
}

Status<CommandError> set_global_shortcut(App& app, std::string_view shortcut) {
    // Saving comes only after registration succeeds, so a rejected shortcut never reaches the
    // settings file.
    if (auto applied = apply_global_shortcut(app, shortcut); !applied) return applied;
    auto settings = load_kit_settings(app.ports);
    if (!settings) return err(std::move(settings).error());
    // The trimmed input is stored, not the accelerator's normalised text; an empty input is stored
    // as "" with shortcutConfigured set, so load_kit_settings will not put Alt+Z back.
    settings->globalShortcut = std::string(text::trim(shortcut));
    settings->shortcutConfigured = true;
    return save_kit_settings(app.ports, *settings);
}

bool get_autostart(App& app) {
    auto enabled = app.framework->autostart_enabled();
    // A failed query reads as off.
    return enabled && *enabled;
}

CommandResult<bool> set_autostart(App& app, bool enabled) {
    Framework& fw = *app.framework;
    if (auto set = fw.set_autostart(enabled); !set)
        return command_error(CommandErrorKind::Internal,
                             fill(enabled ? "开启开机自启失败：{}" : "关闭开机自启失败：{}", set.error()));
    auto now = fw.autostart_enabled();
    // When the state cannot be read back, the requested value is reported.
    return now ? *now : enabled;
}

}  // namespace qy
