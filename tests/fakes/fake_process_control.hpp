// A scripted process table and Restart Manager that record every call.
#pragma once

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/process_control.hpp"

namespace qy::fakes {

// Every override reads or changes the public fields directly, so a test seeds `processes` and the
// Restart Manager script before the code under test runs, then checks `calls()`, `registered` and
// `processes` afterwards. Only `record` and `calls` take the lock.
class FakeProcessControl : public ProcessControl {
public:
    std::uint32_t own = 4242;
    std::vector<ProcessEntry> processes;  // the running ones; terminate() removes
    std::set<std::uint32_t> protected_pids;  // cannot be opened

    // The Restart Manager's script.
    std::uint32_t start_code = 0;
    std::uint32_t register_code = 0;
    std::vector<RmProcessRecord> holders;  // what RmGetList names
    // Lets a test make holders appear between the size query and the fetch, so the caller's retry
    // path runs.
    std::uint32_t appear_after_sizing = 0;  // holders that show up after the size query
    std::vector<std::string> registered;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

    std::uint32_t own_pid() override { return own; }
    Result<std::vector<ProcessEntry>, OsError> snapshot() override {
        record("snapshot");
        return processes;
    }
    // The call is recorded before any check, so failed attempts also appear in `calls()`.
    Status<OsError> terminate(std::uint32_t pid, std::uint32_t exit_code) override {
        record("terminate " + std::to_string(pid) + " " + std::to_string(exit_code));
        auto it = std::find_if(processes.begin(), processes.end(), [&](const ProcessEntry& p) { return p.pid == pid; });
        // An unknown pid is checked before protection, so a protected pid that is not running
        // reports 87, not 5.
        if (it == processes.end()) return err(OsError{87, "The parameter is incorrect."});
        if (protected_pids.count(pid)) return err(OsError{5, "Access is denied."});
        processes.erase(it);
        return ok_unit;
    }
    std::uint32_t rm_start_session(std::uint32_t& session) override {
        record("rm_start");
        // The handle is always 7; the other Restart Manager calls ignore the handle they are
        // given.
        session = 7;
        return start_code;
    }
    std::uint32_t rm_register_files(std::uint32_t, const std::vector<std::string>& paths) override {
        record("rm_register " + std::to_string(paths.size()));
        // Only the latest registration is kept; each call replaces the previous one.
        registered = paths;
        return register_code;
    }
    RmListAnswer rm_get_list(std::uint32_t, std::uint32_t capacity) override {
        record("rm_get_list " + std::to_string(capacity));
        const auto total = static_cast<std::uint32_t>(holders.size());
        // A capacity of 0 is the size query and hides `appear_after_sizing` holders. With 3
        // holders and 2 hidden, sizing answers 234 with 1, and a follow-up with capacity 1 then
        // gets 234 with 3.
        const std::uint32_t now = capacity == 0 ? total - std::min(total, appear_after_sizing) : total;
        if (now == 0) return RmListAnswer{0, 0, {}};
        if (capacity < now) return RmListAnswer{234, now, {}};
        return RmListAnswer{0, now, holders};
    }
    void rm_end_session(std::uint32_t) override { record("rm_end"); }

private:
    void record(std::string call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace qy::fakes
