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

// Answers from the processes vector; failure, when set, wins over everything else.
class FakeProcessList : public ProcessList {
public:
    std::vector<RunningProcess> processes;
    std::optional<OsError> failure;  // makes the enumeration fail

    Result<std::vector<RunningProcess>, OsError> list_processes(std::size_t max_ids) override {
        if (failure) return err(*failure);
        std::vector<RunningProcess> out;
        for (const auto& p : processes) {
            // The cap counts only kept entries. With pids {0, 4, 8} and max_ids 1, the pid-0 entry
            // is skipped and the result is {4}.
            if (out.size() >= max_ids) break;
            if (p.pid != 0) out.push_back(p);
        }
        return out;
    }
};

// Records every start and every opened address; a test sets `start_error` / `open_error` /
// `shell_error` / `own_program_error` to make the calls fail.
class FakeLauncher : public Launcher {
public:
    // Defaulted equality lets a test compare whole starts() vectors against expected ones.
    struct Start {
        std::string program;
        std::vector<std::string> args;
        bool operator==(const Start&) const = default;
    };
    struct ShellStart {
        std::string verb;
        std::string program;
        std::vector<std::string> args;
        bool operator==(const ShellStart&) const = default;
    };
    std::optional<OsError> start_error;
    std::optional<OsError> open_error;
    std::optional<OsError> shell_error;
    std::optional<OsError> own_program_error;
    // This is what own_program returns while own_program_error is unset.
    std::string own_program_path = "C:\\Program Files\\Quellary\\quellary.exe";

    // The call is recorded before the error check, so failed starts still show in starts().
    Status<OsError> start_detached(const std::string& program, const std::vector<std::string>& args) override {
        std::lock_guard lock(mu_);
        starts_.push_back({program, args});
        if (start_error) return err(*start_error);
        return ok_unit;
    }
    // Like start_detached, the address is logged even when open_error makes the call fail.
    Status<OsError> open_url(const std::string& url) override {
        std::lock_guard lock(mu_);
        opened_.push_back(url);
        if (open_error) return err(*open_error);
        return ok_unit;
    }

    // This call takes no lock and records nothing; it only reports own_program_error or
    // own_program_path.
    Result<std::string, OsError> own_program() override {
        if (own_program_error) return err(*own_program_error);
        return own_program_path;
    }
    // The verb is kept as given in ShellStart, so a test can check which verb was requested.
    Status<OsError> shell_start(const std::string& verb, const std::string& program,
                                const std::vector<std::string>& args) override {
        std::lock_guard lock(mu_);
        shell_starts_.push_back({verb, program, args});
        if (shell_error) return err(*shell_error);
        return ok_unit;
    }

    // Each accessor copies its log under the lock, so the result is stable while other threads
    // keep calling.
    std::vector<ShellStart> shell_starts() const {
        std::lock_guard lock(mu_);
        return shell_starts_;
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
    std::vector<ShellStart> shell_starts_;
};

}  // namespace qy::fakes
