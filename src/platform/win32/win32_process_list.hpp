// The running processes with their image paths.
#pragma once

#include "platform/process_list.hpp"

namespace qy::win32 {

class Win32ProcessList : public ProcessList {
public:
    Result<std::vector<RunningProcess>, OsError> list_processes(std::size_t max_ids) override;
};

}  // namespace qy::win32
