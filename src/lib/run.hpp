// The application's way in: everything the program entry does once the OS adapters exist.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ports.hpp"

namespace qy {

struct PipeIo {
    std::function<bool(std::string&)> read_line;         // false at end of input
    std::function<void(std::string_view)> write_line;    // one protocol message, no line break
    std::function<void(std::string_view)> write_stderr;  // log records for the host to copy
};

// Installs the fatal-error hook and the log, then serves the pipe until its input ends and
// every accepted invoke has been answered. Returns the process exit code: 0, or 101 when
// start-up fails.
int run(const Ports& ports, PipeIo& io);

}  // namespace qy
