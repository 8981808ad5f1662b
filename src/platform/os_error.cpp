/*
 * Formats an OsError for users, appending the code only when it is nonzero.
 */
#include "platform/os_error.hpp"

namespace qy {

std::string os_error_text(const OsError& e) {
    if (e.code == 0) return e.message;
    return e.message + " (os error " + std::to_string(e.code) + ")";
}

}  // namespace qy
