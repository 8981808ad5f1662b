// Processes port: starting programs and asking about the own process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

struct ProcessOutput {
    std::uint32_t exit_code = 0;
    std::string out;  // standard output bytes
    std::string err;  // standard error bytes
};

struct RunOptions {
    std::optional<std::string> working_dir;
    // Ends the process (and stops waiting) after this long; the run then fails with 1460
    // (ERROR_TIMEOUT).
    std::optional<std::chrono::milliseconds> timeout;
};

class Processes {
public:
    virtual ~Processes() = default;
    // Starts `program` (a full path: never looked up on the search path or in the
    // working folder) with `command_line` as its whole command line, without a window,
    // and waits for it while draining both output pipes together. Reading stops once the
    // process has exited and its pipes hold nothing more, even when a child it started
    // still has them open.
    virtual Result<ProcessOutput, OsError> run(const std::string& program, const std::string& command_line,
                                               const RunOptions& options) = 0;
    // Whether the own process token is elevated.
    virtual Result<bool, OsError> is_elevated() = 0;
};

}  // namespace qy
