// The global shortcut that summons the program, and the start-with-session entry.
#pragma once

#include <optional>
#include <string_view>

#include "kit/app.hpp"
#include "kit/command_error.hpp"
#include "platform/framework.hpp"

namespace qy {

inline constexpr char k_summoned_event[] = "kit://summoned";

// Modifiers and one key joined by "+", e.g. "Alt+Z" or "ctrl+shift+F5" (names compare
// without regard to case; blanks around each part are allowed). Nothing when the text is
// not such a shortcut.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// Replaces the program's global shortcut with `text` (trimmed; empty removes it).
Status<CommandError> apply_global_shortcut(App& app, std::string_view text);

// The shortcut's handler: hides the window when it is up front, otherwise brings it up
// and tells the page. Releases are ignored.
void on_shortcut_summoned(App& app, bool pressed);

// Command bodies.
Status<CommandError> set_global_shortcut(App& app, std::string_view text);
bool get_autostart(App& app);
CommandResult<bool> set_autostart(App& app, bool enabled);

}  // namespace qy
