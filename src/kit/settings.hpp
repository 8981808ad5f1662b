// The user's kit settings: "kit-settings.json" in the data folder, read afresh by every
// reader (no copy is kept in memory).
#pragma once

#include <string>

#include "kit/command_error.hpp"
#include "platform/ports.hpp"

namespace qy {

struct KitSettings {
    std::string themeMode;
    std::string lightTheme;
    std::string darkTheme;
    bool minimizeToTray = true;
    bool privacyAccepted = false;
    std::string acceptedLegalVersion;
    bool telemetryEnabled = false;
    std::string globalShortcut = "Alt+Z";
    bool shortcutConfigured = false;

    bool operator==(const KitSettings&) const = default;
};

json::Read<KitSettings> deserialize_kit_settings(const json::Value& v);
json::Value serialize_kit_settings(const KitSettings& s);

// The settings a user has before anything was saved, derived from the manifest.
KitSettings default_kit_settings();

CommandResult<std::string> kit_settings_path(const Ports& ports);
CommandResult<KitSettings> load_kit_settings(const Ports& ports);
Status<CommandError> save_kit_settings(const Ports& ports, const KitSettings& settings);

}  // namespace qy
