// The diagnostic log attached to feedback and shown in its preview: the environment, the
// page's own error lines and the tail of the newest application log, redacted and bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/ports.hpp"

namespace qy {

struct LogFileEntry {
    std::string path;
    std::int64_t modified_unix_ns = 0;
};

// The entry's path and last-write time when its name's extension is exactly "log" (so
// "app.LOG" and "app.log.1" are not logs); files and folders alike.
std::optional<LogFileEntry> is_log_file(std::string_view folder, const DirEntry& entry);

// Never fails: whatever cannot be found or read is left out.
std::string build_diagnostic_text(const Ports& ports, std::string_view client_logs);

}  // namespace qy
