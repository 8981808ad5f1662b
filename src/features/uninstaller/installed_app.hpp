// The record of one installed program, as listed to the page and sent back by it with
// every command that acts on programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace qy {

// Where an entry was found.
enum class RegistryRoot : std::uint8_t { Hklm64, Hklm32, Hkcu, Appx };

enum class AppKind : std::uint8_t { Desktop, Store };

// JSON texts: "hklm64", "hklm32", "hkcu", "appx"; "desktop", "store".
std::string_view registry_root_text(RegistryRoot root);
std::string_view app_kind_text(AppKind kind);

// The variant name used in program ids: "Hklm64", "Hklm32", "Hkcu", "Appx".
std::string_view registry_root_id_name(RegistryRoot root);

// A program id: the root's id name, ":" and the sub-key name (or package full name) as
// found. Only the first colon separates, so the name may hold colons of its own.
std::string app_id(RegistryRoot root, std::string_view name);

// Field names are the JSON keys the page uses.
struct InstalledApp {
    std::string id;
    std::string name;
    std::string version;
    std::string publisher;
    std::string installDate;   // "%Y-%m-%d" or empty
    std::string lastUsedDate;  // "%Y-%m-%d" or empty
    std::optional<std::int64_t> lastUsedTimestamp;  // Unix seconds
    std::uint32_t launchCount = 0;
    std::optional<std::string> usageSource;
    std::uint64_t sizeBytes = 0;
    std::optional<std::string> installLocation;
    std::optional<std::string> uninstallString;
    std::optional<std::string> quietUninstallString;
    std::optional<std::string> displayIcon;
    std::optional<std::string> urlInfoAbout;
    std::string registryKeyPath;  // full key path, or the package full name for Store packages
    RegistryRoot registryRoot = RegistryRoot::Hklm64;
    AppKind kind = AppKind::Desktop;
    bool isSystemComponent = false;
    bool isWindowsInstaller = false;
    std::optional<std::string> packageFullName;
    std::optional<std::string> sourceHint;

    bool operator==(const InstalledApp&) const = default;
};

// All 22 members in declaration order; absent values are null.
json::Value serialize_installed_app(const InstalledApp& app);

// The compact JSON array of the records, as `qy_list_apps` answers.
std::string serialize_installed_apps(const std::vector<InstalledApp>& apps);

// Adds the member "app" to an object being built (records that embed a program).
void serialize_app_field(json::Value& enclosing, const InstalledApp& app);

// Reads a record by key (unknown keys ignored, defaults for the usage fields and optional
// texts) or as an array of exactly 22 values in field order.
json::Read<InstalledApp> deserialize_installed_app(const json::Value& v);

// The program path inside a DisplayIcon value or an uninstall command, if it names one
// that is not a system program.
std::optional<std::string> program_path_from_command(std::string_view command);

}  // namespace qy
