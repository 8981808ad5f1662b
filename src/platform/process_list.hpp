// Process enumeration port: which programs are running right now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

struct RunningProcess {
    std::uint32_t pid = 0;
    std::string image_path;  // full path in Win32 form ("C:\\...\\x.exe")

    bool operator==(const RunningProcess&) const = default;
};

class ProcessList {
public:
    virtual ~ProcessList() = default;
    // At most `max_ids` of the process ids the system lists (id 0 left out), each with its
    // full image path (at most 1024 UTF-16 units, lone surrogates replaced). Processes that
    // cannot be opened or queried are left out; only a failed enumeration is an error.
    virtual Result<std::vector<RunningProcess>, OsError> list_processes(std::size_t max_ids) = 0;
};

}  // namespace qy
