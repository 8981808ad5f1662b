// An operating-system failure as the logic sees it: the code and the system's message.
#pragma once

#include <cstdint>
#include <string>

namespace qy {

struct OsError {
    std::uint32_t code = 0;  // Win32 error code; 0 when the failure did not come from the OS
    std::string message;     // the system's message for the code, or the failure's own text

    bool operator==(const OsError&) const = default;

    // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
    bool not_found() const { return code == 2 || code == 3; }
};

// "{message} (os error N)", the one form in which OS errors reach users; a failure that did
// not come from the OS is its message alone.
std::string os_error_text(const OsError& e);

}  // namespace qy
