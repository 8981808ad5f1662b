/*
 * Registers qy_search_in_default_browser, which runs the kit's default-browser search and uses
 * uninstall_program_path to take the browser's program out of its command line.
 */
#include "features/uninstaller/web_search.hpp"

#include "features/uninstaller/uninstall_command.hpp"
#include "kit/browser.hpp"

namespace qy {
namespace {

void qy_search_in_default_browser(App& app, Invoke& invoke) {
    run_default_browser_search(app, std::move(invoke), uninstall_program_path);
}

constexpr CommandEntry k_web_search_commands[] = {
    {"qy_search_in_default_browser", qy_search_in_default_browser},
};

}  // namespace

std::optional<std::string> uninstall_program_path(std::string_view command) {
    auto split = split_uninstall_command(command);
    // Blank commands and empty programs both give none.
    if (!split || split->program.empty()) return std::nullopt;
    return std::move(split->program);
}

std::span<const CommandEntry> web_search_commands() { return k_web_search_commands; }

}  // namespace qy
