// Calls a command the way the pipe does and waits for its one answer.
#pragma once

#include <string>

#include "base/json.hpp"
#include "platform/ports.hpp"

namespace qy::fakes {

struct CommandAnswer {
    bool resolved = false;
    json::Value payload;
};

// Dispatches `cmd` with `args` on a runtime of its own and returns what the invoke was
// answered with; a name the dispatcher does not know fails the test.
CommandAnswer call_command(const Ports& ports, const std::string& cmd, const json::Value& args);

}  // namespace qy::fakes
