// The application's way in: everything the program entry does once the OS adapters exist.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_protocol.hpp"
#include "platform/ports.hpp"

namespace qy {

struct PipeIo {
    std::function<bool(std::string&)> read_line;         // false at end of input
    std::function<void(std::string_view)> write_line;    // one protocol message, no line break
    std::function<void(std::string_view)> write_stderr;  // log records for the host to copy
    std::chrono::milliseconds request_timeout{proto::k_request_timeout_ms};
};

// Installs the fatal-error hook and the log, then serves the pipe: invokes from the first
// line on, the shell's set-up once the host reports its window, and the host's events.
// `args` is the command line, program name first ("--autostart" is the one it reads).
// Returns the process exit code: the one the program ends with (tray, close button, page),
// 0 when the input ends (after every accepted invoke is answered), or 101 when start-up
// fails. After an exit other than end of input, the pipe's reader may still be blocked in
// `read_line` (it holds its own copies of the functions): the caller ends the process
// without running destructors.
int run(const Ports& ports, PipeIo io, std::vector<std::string> args);

}  // namespace qy
