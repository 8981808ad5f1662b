// What every command body is given: the OS ports and the runtime's threads.
#pragma once

#include "base/runtime.hpp"
#include "platform/ports.hpp"

namespace qy {

struct App {
    Ports ports;
    Runtime* runtime = nullptr;
};

}  // namespace qy
