// A scripted stand-in for the process jobs port: each start records what it was given and
// hands out a process that plays the script.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fakes/fake_ports.hpp"
#include "platform/jobs.hpp"

namespace qy::fakes {

class FakeProcessJobs : public ProcessJobs {
public:
    struct Script {
        std::optional<OsError> start_error;
        bool in_job = true;
        std::optional<OsError> wait_error;
        std::uint32_t exit_code = 0;
        // How long the process runs: `wait_exit` moves the clock on by this much.
        std::chrono::milliseconds runs_for{0};
        // Answers of `active_processes`, one per query; the last one repeats. Empty: 0.
        std::vector<std::optional<std::uint32_t>> active;
    };

    explicit FakeProcessJobs(FakeClock& clock) : clock_(clock) {}

    Script script;

    std::vector<JobStart> starts() const {
        std::lock_guard lock(mu_);
        return starts_;
    }
    int queries() const {
        std::lock_guard lock(mu_);
        return queries_;
    }

    Result<std::unique_ptr<JobProcess>, OsError> start(const JobStart& spec) override {
        std::lock_guard lock(mu_);
        starts_.push_back(spec);
        if (script.start_error) return err(*script.start_error);
        return std::unique_ptr<JobProcess>(std::make_unique<Process>(*this));
    }

private:
    class Process : public JobProcess {
    public:
        explicit Process(FakeProcessJobs& owner) : owner_(owner) {}
        bool in_job() const override { return owner_.script.in_job; }
        Result<std::uint32_t, OsError> wait_exit() override {
            owner_.clock_.now_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(owner_.script.runs_for).count();
            if (owner_.script.wait_error) return err(*owner_.script.wait_error);
            return owner_.script.exit_code;
        }
        std::optional<std::uint32_t> active_processes() override {
            std::lock_guard lock(owner_.mu_);
            const auto& answers = owner_.script.active;
            const std::size_t at = static_cast<std::size_t>(owner_.queries_++);
            if (answers.empty()) return 0u;
            return answers[std::min(at, answers.size() - 1)];
        }

    private:
        FakeProcessJobs& owner_;
    };

    FakeClock& clock_;
    mutable std::mutex mu_;
    std::vector<JobStart> starts_;
    int queries_ = 0;
};

}  // namespace qy::fakes
