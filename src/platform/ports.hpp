// The operating-system ports that the logic is given. The program wires the Win32
// adapters in; tests wire in-memory fakes.
#pragma once

#include "platform/clock.hpp"
#include "platform/deleter.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/icons.hpp"
#include "platform/jobs.hpp"
#include "platform/launcher.hpp"
#include "platform/process_control.hpp"
#include "platform/process_list.hpp"
#include "platform/processes.hpp"
#include "platform/registry.hpp"

namespace qy {

struct Ports {
    FileSystem* fs = nullptr;
    Environment* env = nullptr;
    Clock* clock = nullptr;
    Registry* registry = nullptr;
    Processes* processes = nullptr;
    ProcessList* process_list = nullptr;
    Launcher* launcher = nullptr;
    Deleter* deleter = nullptr;
    ProcessControl* process_control = nullptr;
    Icons* icons = nullptr;
    ProcessJobs* jobs = nullptr;
};

}  // namespace qy
