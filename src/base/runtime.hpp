// The core's threads: a serial executor that plays the UI thread, a worker pool for
// asynchronous command bodies and a pool for blocking jobs (registry, files, processes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/fatal.hpp"

namespace qy {

class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

// A fixed set of threads taking tasks in order. A task that throws is reported through
// the fatal-error hook (unless it already was) and the thread carries on.
class ThreadPool : public Executor {
public:
    ThreadPool(std::size_t threads, std::string name);
    ~ThreadPool() override;  // finishes the queued tasks, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task) override;
    // True on one of this pool's threads.
    bool on_pool_thread() const;

private:
    void loop();

    std::string name_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs `f` and turns any exception other than FatalError into one, reporting it through
// the fatal-error hook first, so that every failure of a job is a reported fatal error.
template <class F>
auto run_guarded(F& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        PanicInfo info{__FILE__, static_cast<std::uint32_t>(__LINE__), 1, std::string(e.what())};
        report_panic(info);
        throw FatalError(std::move(info));
    } catch (...) {
        PanicInfo info{__FILE__, static_cast<std::uint32_t>(__LINE__), 1, std::nullopt};
        report_panic(info);
        throw FatalError(std::move(info));
    }
}

class Runtime {
public:
    Runtime(std::size_t workers = 8, std::size_t blocking = 64);

    Executor& ui() { return ui_; }
    bool on_ui_thread() const { return ui_.on_pool_thread(); }

    // Starts an asynchronous body on a worker; nothing waits for it.
    void spawn(std::function<void()> body) { workers_.post(std::move(body)); }

    // Runs `job` on the blocking pool; the future carries its result or its FatalError.
    template <class F>
    auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>([job = std::move(job)]() mutable { return run_guarded(job); });
        auto future = task->get_future();
        blocking_.post([task] { (*task)(); });
        return future;
    }

private:
    // Destroyed in reverse order: the UI executor drains first (its commands spawn bodies on
    // the workers), then the workers (whose bodies start jobs), then the blocking pool.
    ThreadPool blocking_;
    ThreadPool workers_;
    ThreadPool ui_;
};

// The text of a job that did not complete, for the command's "...异常：{}" message.
std::string failed_job_text(const FatalError& e);

}  // namespace qy
