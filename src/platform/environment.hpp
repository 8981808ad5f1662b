// Environment port: process environment variables and the shell's known folders.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

enum class KnownFolder { RoamingAppData, LocalAppData };

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; nullopt when unset or not valid Unicode.
    virtual std::optional<std::string> variable(const std::string& name) = 0;
    virtual Result<std::string, OsError> known_folder(KnownFolder folder) = 0;
};

}  // namespace qy
