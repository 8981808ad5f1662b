/*
 * Reads, writes and defaults the user's kit settings, stored as one JSON object in the program's
 * data folder. Loading returns the manifest-derived defaults when no file exists yet, and errors
 * when the file cannot be read or parsed. One stored state is repaired on load: a blank shortcut
 * the user never chose. Saving always writes the full record.
 */
#include "kit/settings.hpp"

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "kit/file_store.hpp"
#include "kit/manifest.hpp"

namespace qy {

json::Read<KitSettings> deserialize_kit_settings(const json::Value& v) {
    KitSettings s;
    json::RecordReader r(v, "KitSettings", 9);
    r.req("themeMode", s.themeMode, json::read_string);
    r.req("lightTheme", s.lightTheme, json::read_string);
    r.req("darkTheme", s.darkTheme, json::read_string);
    r.req("minimizeToTray", s.minimizeToTray, json::read_bool);
    r.req("privacyAccepted", s.privacyAccepted, json::read_bool);
    r.req("acceptedLegalVersion", s.acceptedLegalVersion, json::read_string);
    // The first six fields are required; these three fall back to the given values when absent, so
    // a file written without them still loads.
    r.opt("telemetryEnabled", s.telemetryEnabled, json::read_bool, false);
    r.opt("globalShortcut", s.globalShortcut, json::read_string, std::string("Alt+Z"));
    r.opt("shortcutConfigured", s.shortcutConfigured, json::read_bool, false);
    if (auto f = r.finish(); !f) return err(f.error());
    return s;
}

// All nine fields are written, so a file produced here reads back through deserialize_kit_settings
// to an equal KitSettings.
json::Value serialize_kit_settings(const KitSettings& s) {
    json::Value v = json::Value::object();
    v["themeMode"] = s.themeMode;
    v["lightTheme"] = s.lightTheme;
    v["darkTheme"] = s.darkTheme;
    v["minimizeToTray"] = s.minimizeToTray;
    v["privacyAccepted"] = s.privacyAccepted;
    v["acceptedLegalVersion"] = s.acceptedLegalVersion;
    v["telemetryEnabled"] = s.telemetryEnabled;
    v["globalShortcut"] = s.globalShortcut;
    v["shortcutConfigured"] = s.shortcutConfigured;
    return v;
}

KitSettings default_kit_settings() {
    const auto& m = app_manifest();
    KitSettings s;
    s.themeMode = m.theme.mode;
    s.lightTheme = m.theme.lightPreset;
    s.darkTheme = m.theme.darkPreset;
    s.minimizeToTray = true;
    // With no privacy dialog in the manifest, privacy counts as accepted from the start and the
    // user is never asked.
    s.privacyAccepted = !m.capabilities.compliance.privacyModal;
    s.acceptedLegalVersion = "";
    s.telemetryEnabled = false;
    s.globalShortcut = "Alt+Z";
    // A fresh default counts as chosen, unlike a stored file that lacks the field, where it reads
    // as false.
    s.shortcutConfigured = true;
    return s;
}

CommandResult<std::string> kit_settings_path(const Ports& ports) {
    auto dir = app_data_dir(ports);
    if (!dir) return err(std::move(dir).error());
    return winpath::join(*dir, "kit-settings.json");
}

CommandResult<KitSettings> load_kit_settings(const Ports& ports) {
    auto path = kit_settings_path(ports);
    if (!path) return err(std::move(path).error());
    auto stored = read_json_file(ports, *path, deserialize_kit_settings, "读取设置失败：{}", "设置文件损坏：{}");
    if (!stored) return err(std::move(stored).error());
    // A missing file gives the defaults without writing them; read and parse errors were returned
    // just above.
    if (!stored->has_value()) return default_kit_settings();
    KitSettings settings = std::move(**stored);
    if (!settings.shortcutConfigured && text::trim(settings.globalShortcut).empty()) {
        // A blank shortcut the user never chose: give back the default and remember it.
        settings.globalShortcut = "Alt+Z";
        // The save's result is ignored: the caller still gets the repaired settings, and if the
        // write failed the next load repeats the repair.
        settings.shortcutConfigured = true;
        (void)save_kit_settings(ports, settings);
    }
    return settings;
}

Status<CommandError> save_kit_settings(const Ports& ports, const KitSettings& settings) {
    auto path = kit_settings_path(ports);
    if (!path) return err(std::move(path).error());
    return write_json_file(ports, *path, serialize_kit_settings(settings), "序列化设置失败：{}");
}

}  // namespace qy
