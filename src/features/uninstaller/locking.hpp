// Which processes hold the files of a leftover, and ending processes on request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

struct LockingProcess {
    std::uint32_t pid = 0;
    std::string name;  // the Restart Manager's application name, or "PID <pid>"
    std::optional<std::string> serviceName;

    bool operator==(const LockingProcess&) const = default;
};

json::Value serialize_locking_process(const LockingProcess& process);

// At most this many files are handed to the Restart Manager per call.
inline constexpr std::size_t k_lock_file_cap = 120;

// The files to ask about: each given file, and below each given folder (depth 5, links
// neither followed nor counted) the files with a telling extension (".dll", ".exe", ".db",
// ...) first and at most 40 others; without duplicates (letter case ignored), at most 120.
std::vector<std::string> collect_lock_candidates(FileSystem& fs, const std::vector<std::string>& paths);

// The processes that hold any of those files, sorted by name; never the own process.
// Fails only when no Restart Manager session can be started.
CommandResult<std::vector<LockingProcess>> find_locking_processes_job(const Ports& ports,
                                                                      const std::vector<std::string>& paths);

// Ends each given process (never id 0 or the own process) and answers how many were ended.
std::uint64_t kill_processes_job(const Ports& ports, const std::vector<std::uint32_t>& pids);

// qy_find_locking_processes, qy_kill_processes.
std::span<const CommandEntry> locking_commands();

}  // namespace qy
