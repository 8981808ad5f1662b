// In-memory stand-ins for the process-list and launcher ports. Not part of FakePorts yet:
// a test wires them in with `ports.process_list = &list; ports.launcher = &launcher;`.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/launcher.hpp"
#include "platform/process_list.hpp"

namespace qy::fakes {

class FakeProcessList : public ProcessList {
public:
    std::vector<RunningProcess> processes;
    std::optional<OsError> failure;  // makes the enumeration fail

    Result<std::vector<RunningProcess>, OsError> list_processes(std::size_t max_ids) override {
        if (failure) return err(*failure);
        std::vector<RunningProcess> out;
        for (const auto& p : processes) {
            if (out.size() >= max_ids) break;
            if (p.pid != 0) out.push_back(p);
        }
        return out;
    }
};

// Records every start and every opened address; a test sets `start_error` / `open_error`
// to make the calls fail.
class FakeLauncher : public Launcher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
        bool operator==(const Start&) const = default;
    };
    std::optional<OsError> start_error;
    std::optional<OsError> open_error;

    Status<OsError> start_detached(const std::string& program, const std::vector<std::string>& args) override {
        std::lock_guard lock(mu_);
        starts_.push_back({program, args});
        if (start_error) return err(*start_error);
        return ok_unit;
    }
    Status<OsError> open_url(const std::string& url) override {
        std::lock_guard lock(mu_);
        opened_.push_back(url);
        if (open_error) return err(*open_error);
        return ok_unit;
    }

    std::vector<Start> starts() const {
        std::lock_guard lock(mu_);
        return starts_;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mu_);
        return opened_;
    }

private:
    mutable std::mutex mu_;
    std::vector<Start> starts_;
    std::vector<std::string> opened_;
};

}  // namespace qy::fakes
