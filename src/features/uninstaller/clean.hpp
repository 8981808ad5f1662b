// Deleting what a leftover scan found, and removing a program's uninstall entry on its own.
// Registry items are exported to one backup before anything is deleted; every file-system
// deletion passes the protected-path guard and goes through the Deleter port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "features/uninstaller/leftovers.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

// One item that was not removed.
struct CleanFailure {
    std::string path;  // for a registry value: "<key path> -> <value name>"
    std::string reason;

    bool operator==(const CleanFailure&) const = default;
};

struct CleanResult {
    std::uint64_t removedCount = 0;
    std::uint64_t scheduledRebootCount = 0;
    std::uint64_t freedBytes = 0;  // saturating
    std::optional<std::string> backupDir;
    std::vector<CleanFailure> failed;

    bool operator==(const CleanResult&) const = default;
};

// Every member always present, in declaration order; `backupDir` null when absent.
json::Value serialize_clean_result(const CleanResult& result);

// Deletes the selected items in order, after one registry backup of the registry items
// among them. Fails only when that backup cannot be made, and then before any deletion.
CommandResult<CleanResult> clean_leftover_items(const Ports& ports, std::string_view app_name,
                                                const std::vector<LeftoverItem>& items, bool permanent,
                                                bool schedule_reboot_on_lock);

// Exports the program's uninstall key, then deletes it. Answers the backup folder, or
// nullopt when nothing could be exported.
CommandResult<std::optional<std::string>> remove_registry_entry_job(const Ports& ports, const InstalledApp& app);

// qy_clean_leftovers, qy_remove_registry_entry.
std::span<const CommandEntry> clean_commands();

}  // namespace qy
