// Starting programs without waiting, and opening web addresses through the shell.
#pragma once

#include "platform/launcher.hpp"

namespace qy::win32 {

class Win32Launcher : public Launcher {
public:
    Status<OsError> start_detached(const std::string& program, const std::vector<std::string>& args) override;
    Status<OsError> open_url(const std::string& url) override;
    Result<std::string, OsError> own_program() override;
    Status<OsError> shell_start(const std::string& verb, const std::string& program,
                                const std::vector<std::string>& args) override;
};

}  // namespace qy::win32
