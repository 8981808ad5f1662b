// Running a program's own uninstaller (or removing a Store package through PowerShell) and
// reporting how the run ended; and whether a program's uninstall entry is still there.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

struct UninstallResult {
    std::string appId;
    std::optional<std::int32_t> exitCode;  // the process's code read as signed; 0 for a Store package
    bool stillRegistered = false;
    std::uint64_t durationMs = 0;

    bool operator==(const UninstallResult&) const = default;
};

// {appId, exitCode, stillRegistered, durationMs}, in that order.
json::Value serialize_uninstall_result(const UninstallResult& result);

// How long the wait goes on for processes that the uninstaller started, after it ended.
inline constexpr std::chrono::seconds k_uninstall_child_wait{600};

// The command text to run: with `quiet` the quiet command when present, else the normal one;
// without, the other way round. Presence alone decides (a blank text is chosen). Nullopt when
// the entry has neither.
std::optional<std::string> choose_uninstall_command(const InstalledApp& app, bool quiet);

// A Windows Installer command (any "msiexec" in it) has its first "/I{" (else "/I {") turned
// into "/X", and with `quiet` gets " /qb-!" unless it already asks for a quiet run. Other
// commands come back unchanged.
std::string rewrite_installer_command(std::string command, bool quiet);

// The PowerShell command that removes a package. The name sits in a single-quoted string in
// which every character that PowerShell takes for a single quote (the ASCII one and the
// typographic ‘ ’ ‚ ‛) is doubled, so nothing in the name can end the string.
std::string store_removal_script(std::string_view package_full_name);

// Whether the program's uninstall key still opens in its root and view. False for Store
// packages and on every error.
bool uninstall_key_exists(const Ports& ports, const InstalledApp& app);

// The whole run: start, wait for the uninstaller and what it started, look at the entry.
// Needs ports.jobs, ports.processes, ports.env, ports.fs, ports.clock and ports.registry.
CommandResult<UninstallResult> run_uninstall(const Ports& ports, const InstalledApp& app, bool quiet);

// qy_uninstall_app.
std::span<const CommandEntry> uninstall_commands();

}  // namespace qy
