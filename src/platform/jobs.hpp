// Process jobs port: a program started inside a job object, so that the caller can wait for
// it and for every process that it starts in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

// A started process and the job that holds it. Dropping it closes both handles; nothing is
// ended by that (the job has no limits).
class JobProcess {
public:
    virtual ~JobProcess() = default;
    // Whether the job was created and the process assigned to it. When not, the process runs
    // all the same and only `wait_exit` covers it.
    virtual bool in_job() const = 0;
    // Waits, without a time limit, until the process itself has ended; its exit code.
    virtual Result<std::uint32_t, OsError> wait_exit() = 0;
    // How many processes in the job are still running, not counting the system's console and
    // desktop hosts that were started for them (Wine never ends its desktop process); nullopt
    // when the job cannot be queried.
    virtual std::optional<std::uint32_t> active_processes() = 0;
};

struct JobStart {
    std::string program;       // a full path: never looked up on the search path or in the working folder
    std::string command_line;  // the whole command line, as the program receives it
    bool hidden = false;       // no console window; otherwise the program's windows appear normally
};

class ProcessJobs {
public:
    virtual ~ProcessJobs() = default;
    // Starts the program suspended, puts it in a new job and only then lets it run, so that
    // a process it starts at once is in the job too. The working folder, the environment and
    // the standard handles are the caller's. Fails with the start's error; a program that is
    // not a full path fails with 161 (ERROR_BAD_PATHNAME) before anything starts.
    virtual Result<std::unique_ptr<JobProcess>, OsError> start(const JobStart& spec) = 0;
};

}  // namespace qy
