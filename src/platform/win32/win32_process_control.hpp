// The process control port: toolhelp snapshots, TerminateProcess and the Restart Manager.
#pragma once

#include "platform/process_control.hpp"

namespace qy::win32 {

// Each Restart Manager method hands back the Win32 return code, 0 on success; rm_start_session
// writes the handle into its argument, and that session stays open until rm_end_session is called
// with it.
class Win32ProcessControl : public ProcessControl {
public:
    std::uint32_t own_pid() override;
    Result<std::vector<ProcessEntry>, OsError> snapshot() override;
    Status<OsError> terminate(std::uint32_t pid, std::uint32_t exit_code) override;
    std::uint32_t rm_start_session(std::uint32_t& session) override;
    std::uint32_t rm_register_files(std::uint32_t session, const std::vector<std::string>& paths) override;
    RmListAnswer rm_get_list(std::uint32_t session, std::uint32_t capacity) override;
    void rm_end_session(std::uint32_t session) override;
};

}  // namespace qy::win32
