// Process start-up helpers for the program entry: a byte-exact standard input and output
// for the pipe, and the command line as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace qy::win32 {

// Puts standard input, output and error into binary mode, so that the C runtime neither turns
// "\n" into "\r\n" on the pipe nor stops reading at a Ctrl-Z byte.
void set_binary_stdio();

// The process's arguments (program name first) split by the system's rules; text that is
// not valid UTF-16 has U+FFFD in place of lone surrogates. Empty if the command line
// cannot be split.
std::vector<std::string> command_line_utf8();

}  // namespace qy::win32
