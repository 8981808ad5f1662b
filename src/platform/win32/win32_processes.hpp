// The processes port: programs started by full path without a window, their standard output
// and error captured through pipes, and the elevation of the own token.
#pragma once

#include "platform/processes.hpp"

namespace qy::win32 {

class Win32Processes : public Processes {
public:
    // Fails with 161 (ERROR_BAD_PATHNAME) when `program` is not a full path.
    Result<ProcessOutput, OsError> run(const std::string& program, const std::string& command_line,
                                       const RunOptions& options) override;
    Result<bool, OsError> is_elevated() override;
};

}  // namespace qy::win32
