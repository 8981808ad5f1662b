// The program list: the uninstall entries of the registry (machine-wide in both views, then
// the current user's) and, when asked, the Store packages that PowerShell reports, with
// their last-use evidence, sorted by name. Nothing read here ever fails the listing: what
// cannot be read is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/uninstaller/installed_app.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

// One of the three uninstall roots, in scan order.
struct UninstallRoot {
    RegRoot root;
    RegView view;
    RegistryRoot registry_root;
    std::string_view key_path_prefix;  // what `registryKeyPath` starts with
};

// The key opened below each root.
inline constexpr std::string_view k_uninstall_subkey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::span<const UninstallRoot> uninstall_roots();

// Appends the entries of one root. A root, entry or value that cannot be read is skipped.
void scan_registry_apps(const Ports& ports, const UninstallRoot& root, bool include_system,
                        std::vector<InstalledApp>& apps);

// SystemComponent exactly 1, a ParentKeyName that is not blank, or a ReleaseType (as
// read, untrimmed) of "Update", "Security Update" or "Hotfix" in any ASCII letter case.
bool is_system_entry(std::optional<std::uint32_t> system_component, std::string_view parent_key_name,
                     std::string_view release_type);

// The date in an InstallDate text (already trimmed) as "YYYY-MM-DD": eight digits,
// a text with 年, y/m/d and d/m/y or m/d/y with "-", "/" or ".", or an English month name.
// None when no reading gives a year in 1990..2100, a month in 1..12 and a day in 1..31.
std::optional<std::string> parse_install_date(std::string_view text);

// "Scoop" or "Choco" by install folder, else "MSI" or "Inno" by installer.
std::optional<std::string> source_hint(const std::optional<std::string>& install_location, bool windows_installer,
                                       const std::optional<std::string>& uninstall_string);

// One Store package as the PowerShell script prints it.
struct RawAppxItem {
    std::optional<std::string> Name;
    std::optional<std::string> PackageFullName;
    std::optional<std::string> Version;
    std::optional<std::string> Publisher;
    std::optional<std::string> InstallLocation;

    bool operator==(const RawAppxItem&) const = default;
};

// Each member a text, null or missing; any other type fails. Other keys are ignored.
json::Read<RawAppxItem> read_raw_appx_item(const json::Value& v);

// The script's standard output: an array of items, or one object standing for a list of
// one. None for empty output, "null", any other first character or any parse failure.
std::optional<std::vector<RawAppxItem>> parse_appx_output(std::string_view output);

// Items without a Name or PackageFullName are left out.
std::vector<InstalledApp> build_store_apps(const Ports& ports, const std::vector<RawAppxItem>& items);

// The script that lists the Store packages, as PowerShell is given it.
extern const std::string_view k_appx_script;

// The Store rows: PowerShell from the system folder, its output parsed. Any failure gives
// no rows.
std::vector<InstalledApp> list_store_apps(const Ports& ports);

// Keeps the first record of every id.
void drop_duplicate_ids(std::vector<InstalledApp>& apps);

// Stable, by the full Unicode lower-case form of the name compared as bytes.
void sort_apps_by_name(std::vector<InstalledApp>& apps);

// The whole listing: registry rows, Store rows when asked, duplicates dropped, usage
// evidence, sorted.
std::vector<InstalledApp> collect_installed_apps(const Ports& ports, bool include_system, bool include_store);

// qy_list_apps.
std::span<const CommandEntry> listing_commands();

}  // namespace qy
