// Process control port: the process tree, ending processes, and the Restart Manager's
// answer to "who holds these files".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

struct Ports;

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string exe_name;  // file name only, as the snapshot gives it

    bool operator==(const ProcessEntry&) const = default;
};

// One process record of the Restart Manager, its texts decoded (lone surrogates replaced)
// up to their first zero unit, untrimmed.
struct RmProcessRecord {
    std::uint32_t pid = 0;
    std::string app_name;
    std::string service_short_name;
};

// RmGetList's return code, its needed count and the records it filled.
struct RmListAnswer {
    std::uint32_t code = 0;
    std::uint32_t needed = 0;
    std::vector<RmProcessRecord> records;
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;

    virtual std::uint32_t own_pid() = 0;
    // Every process with its parent id, as one snapshot.
    virtual Result<std::vector<ProcessEntry>, OsError> snapshot() = 0;
    // Opens the process with PROCESS_TERMINATE alone (handle not inherited), ends it with
    // `exit_code` and closes it; fails when it cannot be opened or ended.
    virtual Status<OsError> terminate(std::uint32_t pid, std::uint32_t exit_code) = 0;

    // The Restart Manager, as its functions answer: Win32 codes, 0 for success.
    virtual std::uint32_t rm_start_session(std::uint32_t& session) = 0;
    virtual std::uint32_t rm_register_files(std::uint32_t session, const std::vector<std::string>& paths) = 0;
    // RmGetList with room for `capacity` records (0: the size query, without a buffer).
    virtual RmListAnswer rm_get_list(std::uint32_t session, std::uint32_t capacity) = 0;
    virtual void rm_end_session(std::uint32_t session) = 0;
};

// Ends `pid` with every process below it. First "taskkill /PID n /T /F" from the system
// folder; when that fails (Wine's taskkill rejects /T), the descendants found through the
// parent ids are ended deepest first, then `pid` itself. Never ends the own process or id 0.
Status<OsError> terminate_process_tree(const Ports& ports, std::uint32_t pid);

}  // namespace qy
