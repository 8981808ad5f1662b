// Environment port: process environment variables and the shell's known folders.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

enum class KnownFolder {
    RoamingAppData,
    LocalAppData,
    Profile,          // the user profile folder
    Desktop,
    Documents,
    Downloads,
    Music,
    Pictures,
    Videos,
    Programs,         // the user's Start Menu programs
    CommonPrograms,   // the machine's Start Menu programs
    StartMenu,
    CommonStartMenu,
    ProgramData,
    ProgramFiles,     // the 64-bit Program Files
    ProgramFilesX86,
    ProgramFilesCommon,
    ProgramFilesCommonX86,
    Windows,
    System,           // the system folder, where system programs are started from
    UserProgramFiles, // %LOCALAPPDATA%\Programs when the shell does not know it
};

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; nullopt when unset or not valid Unicode.
    virtual std::optional<std::string> variable(const std::string& name) = 0;
    virtual Result<std::string, OsError> known_folder(KnownFolder folder) = 0;
};

}  // namespace qy
