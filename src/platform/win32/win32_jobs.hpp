// The process jobs port: a program started suspended, put in an unnamed job object without
// limits and only then resumed, so that everything it starts is counted in the job.
#pragma once

#include "platform/jobs.hpp"

namespace qy::win32 {

class Win32ProcessJobs : public ProcessJobs {
public:
    // Fails with 161 (ERROR_BAD_PATHNAME) when the program is not a full path.
    Result<std::unique_ptr<JobProcess>, OsError> start(const JobStart& spec) override;
};

}  // namespace qy::win32
