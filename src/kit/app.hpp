// What every command body is given: the OS ports, the runtime's threads and the desktop
// framework (null when no host drives the core).
#pragma once

#include "base/runtime.hpp"
#include "platform/framework.hpp"
#include "platform/ports.hpp"

namespace qy {

struct App {
    Ports ports;
    Runtime* runtime = nullptr;
    Framework* framework = nullptr;
};

}  // namespace qy
