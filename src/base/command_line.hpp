// Windows command lines built from separate arguments, so that the started program's C
// runtime (or CommandLineToArgvW) splits them back into exactly those arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qy {

// One argument in the form the MSVC runtime and CommandLineToArgvW read back unchanged:
// left as it is unless it is empty or holds a blank, tab or double quote; otherwise wrapped
// in double quotes, with every quote escaped and the backslashes in front of a quote (or of
// the closing quote) doubled.
std::string quote_windows_arg(std::string_view arg);

// The whole command line: the program (argv[0], which is split without escapes, so it is
// only wrapped in quotes when it holds a blank or tab or is empty) and then each argument
// quoted by `quote_windows_arg`, separated by single blanks.
std::string join_windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace qy
