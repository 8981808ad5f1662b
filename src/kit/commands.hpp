// The IPC dispatcher: every invoke of the page reaches `dispatch_command`.
#pragma once

#include "kit/app.hpp"
#include "kit/invoke.hpp"

namespace qy {

// True when the name is a known command: the invoke has been answered (synchronous
// commands) or handed to a task that will answer it. False for any other name: the
// invoke is untouched and the caller rejects it with "Command {name} not found".
bool dispatch_command(App& app, Invoke& invoke);

// The framework's text for an unknown command.
std::string command_not_found_text(std::string_view name);

}  // namespace qy
