// The program list's web search: `qy_search_in_default_browser`, the kit's default-browser
// search with the browser's program taken out of its open command as an uninstall command
// would be.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/command_table.hpp"

namespace qy {

// The program part of `split_uninstall_command`; none for a blank command or an empty
// program ("" followed by arguments).
std::optional<std::string> uninstall_program_path(std::string_view command);

// qy_search_in_default_browser.
std::span<const CommandEntry> web_search_commands();

}  // namespace qy
