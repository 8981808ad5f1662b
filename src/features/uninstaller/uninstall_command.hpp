// An uninstall command text cut into the program to start and its argument text. Also how
// the default-browser search reads a browser's open command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qy {

struct SplitCommand {
    std::string program;
    std::string arguments;  // trimmed; may be empty

    bool operator==(const SplitCommand&) const = default;
};

// Trimmed first. A leading double quote with a partner: the text between them (as is) and
// the rest. Otherwise the first of ".exe", ".msi", ".bat", ".cmd" (in that order of
// preference, each at its first occurrence, ASCII case-insensitive) ends the program.
// Otherwise the program runs to the first white space. None only for a blank text.
std::optional<SplitCommand> split_uninstall_command(std::string_view command);

}  // namespace qy
