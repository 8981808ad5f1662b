#include "base/log.hpp"

#include "base/civil_time.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

#include "base/win_path.hpp"

namespace qy::log {
namespace {

struct State {
    std::mutex mu;
    std::vector<std::shared_ptr<Sink>> sinks;
    Clock* clock = nullptr;
    std::atomic<int> max{static_cast<int>(LevelFilter::Trace)};
};

// Never destroyed: threads may still log while the process exits.
State& state() {
    static State* s = new State;
    return *s;
}

// A sink that itself logs (or hits a fatal error whose hook logs) must not wait on the lock
// its own thread holds; such nested records are dropped.
thread_local bool t_writing = false;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void append_padded(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

std::int64_t system_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "TRACE";
}

void set_sinks(std::vector<std::shared_ptr<Sink>> sinks, Clock* clock) {
    State& s = state();
    {
        std::lock_guard lock(s.mu);
        s.sinks.swap(sinks);
        s.clock = clock;
    }
    // `sinks` now holds the old ones; writers only reach sinks under the lock, so they are
    // released here, outside it.
}

void set_max_level(LevelFilter filter) { state().max.store(static_cast<int>(filter), std::memory_order_relaxed); }

LevelFilter max_level() { return static_cast<LevelFilter>(state().max.load(std::memory_order_relaxed)); }

bool enabled(Level level) { return static_cast<int>(level) <= state().max.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) noexcept {
    if (!enabled(level) || t_writing) return;
    State& s = state();
    t_writing = true;
    try {
        std::lock_guard lock(s.mu);
        if (!s.sinks.empty()) {
            const std::int64_t now = s.clock ? s.clock->now_unix_ns() : system_now_ns();
            const std::string record = format_record(level, target, message, now);
            for (auto& sink : s.sinks) {
                try {
                    if (sink) sink->write(record);
                } catch (...) {
                    // A failing sink loses this record; the others still get it.
                }
            }
        }
    } catch (...) {
        // Out of memory or a failing clock: the record is lost, the caller goes on.
    }
    t_writing = false;
}

std::string format_record(Level level, std::string_view target, std::string_view message, std::int64_t unix_ns) {
    const CivilTime date = civil_from_unix(floor_div(unix_ns, 1'000'000'000));

    std::string out;
    out.reserve(32 + target.size() + message.size());
    out += '[';
    append_padded(out, date.year, 4);
    out += '-';
    append_padded(out, date.month, 2);
    out += '-';
    append_padded(out, date.day, 2);
    out += "][";
    append_padded(out, date.hour, 2);
    out += ':';
    append_padded(out, date.minute, 2);
    out += ':';
    append_padded(out, date.second, 2);
    out += "][";
    out += target;
    out += "][";
    out += level_name(level);
    out += "] ";
    out += message;
    out += '\n';
    return out;
}

FileSink::FileSink(FileSystem& fs, std::string folder, std::string file_name)
    : fs_(fs), folder_(std::move(folder)), path_(winpath::join(folder_, file_name)) {}

void FileSink::write(std::string_view record) {
    if (!ready_) {
        (void)fs_.create_directories(folder_);
        auto info = fs_.metadata(path_);
        size_ = info.ok() && !info->is_directory ? info->size : 0;
        ready_ = true;
    }

    if (size_ > 0 && size_ + record.size() > max_bytes) {
        auto removed = fs_.remove_file(path_);
        if (!removed.ok() && !removed.error().not_found()) {
            // The file could not be deleted (another process holds it without delete
            // sharing); truncating still starts it over.
            auto written = fs_.write_file(path_, record);
            if (written.ok())
                size_ = record.size();
            else
                ready_ = false;
            return;
        }
        size_ = 0;
    }

    auto appended = fs_.append_file(path_, record);
    if (appended.ok())
        size_ += record.size();
    else
        ready_ = false;  // look again next time: the folder may have been removed
}

}  // namespace qy::log
