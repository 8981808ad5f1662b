// Uninstall entries whose program is gone (its install folder and its uninstaller both
// missing), and their removal after one registry backup.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "features/uninstaller/clean.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

struct BrokenEntry {
    InstalledApp app;
    std::string reason;  // "安装目录已不存在", "安装目录与卸载程序均已丢失" or "卸载程序文件已不存在"
    bool selected = true;

    bool operator==(const BrokenEntry&) const = default;
};

// Members `app`, `reason`, `selected`.
json::Value serialize_broken_entry(const BrokenEntry& entry);

// The broken entries among `apps`, in the order given. Store packages, system components,
// Windows Installer entries and MsiExec uninstallers are never reported.
std::vector<BrokenEntry> detect_broken_entries(const Ports& ports, const std::vector<InstalledApp>& apps);

// Exports the uninstall keys of every program but Store packages to one backup labelled
// "broken_entries", then deletes them one by one; a key that cannot be deleted is listed in
// `failed` under the program's name. Fails only when the backup cannot be made, and then
// before any deletion.
CommandResult<CleanResult> remove_broken_entries_job(const Ports& ports, const std::vector<InstalledApp>& apps);

// qy_find_broken_entries, qy_remove_broken_entries.
std::span<const CommandEntry> broken_entry_commands();

}  // namespace qy
