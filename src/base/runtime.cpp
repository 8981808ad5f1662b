/*
 * Implements ThreadPool as one FIFO deque guarded by a mutex and condition variable and drained by
 * a fixed set of threads, and builds Runtime's three pools. post queues under the lock and wakes
 * one thread. Destruction sets stopping_, wakes all threads and joins them; a thread leaves only
 * when the queue is empty, so tasks queued before destruction still run.
 */
#include "base/runtime.hpp"

namespace qy {

ThreadPool::ThreadPool(std::size_t threads, std::string name) : name_(std::move(name)) {
    threads_.reserve(threads);
    // Each thread starts looping at once and captures `this`, so the pool must stay where it is
    // built.
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

bool ThreadPool::on_pool_thread() const {
    auto me = std::this_thread::get_id();
    for (const auto& t : threads_)
        if (t.get_id() == me) return true;
    return false;
}

void ThreadPool::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The wait ends only when stopping_ is set or a task is queued, so an empty queue here
            // means stopping with nothing left.
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            // run_guarded reports any other exception and rethrows it as FatalError, so catching
            // FatalError alone keeps the thread alive.
            run_guarded(task);
        } catch (const FatalError&) {
            // Already reported by the hook; the pool lives on.
        }
    }
}

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : blocking_(blocking, "blocking"), workers_(workers, "worker"), ui_(1, "ui") {}

std::string failed_job_text(const FatalError& e) {
    const auto& info = e.info();
    // A FatalError without a message gets the bare text.
    if (info.message) return "task panicked with message \"" + *info.message + "\"";
    return "task panicked";
}

}  // namespace qy
