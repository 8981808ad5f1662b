// Rows of the dispatcher's command table. Each feature lists its own commands; the
// dispatcher (kit/commands.cpp) gathers the lists once.
#pragma once

#include <span>
#include <string_view>

#include "kit/app.hpp"
#include "kit/invoke.hpp"

namespace qy {

// Runs one command: reads the arguments, answers the invoke (synchronous commands) or
// hands it to a task that will (asynchronous commands, see kit/async_command.hpp).
using CommandHandler = void (*)(App&, Invoke&);

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
};

// The kit's own commands (settings, manifest, AI state, diagnostics, development stubs).
std::span<const CommandEntry> kit_commands();

// The shell's commands: tray colour, global shortcut, start with the session (kit/shell.cpp).
std::span<const CommandEntry> shell_commands();

}  // namespace qy
