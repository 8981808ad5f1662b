// Environment variables and the shell's known folders.
#pragma once

#include "platform/environment.hpp"

namespace qy::win32 {

class Win32Environment : public Environment {
public:
    std::optional<std::string> variable(const std::string& name) override;
    Result<std::string, OsError> known_folder(KnownFolder folder) override;
};

}  // namespace qy::win32
