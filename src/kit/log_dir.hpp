// Where the core's log file lives: the local application-data folder, the manifest's
// identifier, "logs". The diagnostic log reads the newest log file from the same folder.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/os_error.hpp"
#include "platform/ports.hpp"

namespace qy {

// The single file that the log facility writes in log_dir.
inline constexpr std::string_view log_file_name = "quellary.log";

Result<std::string, OsError> log_dir(const Ports& ports);

}  // namespace qy
