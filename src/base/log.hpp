// The core's log: one record per call, "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n" in
// UTC, handed to every installed sink. Logging never fails its caller: a sink that fails
// loses the record and the others still get it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/file_system.hpp"

namespace qy::log {

enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The most verbose level that is written; Off writes nothing.
enum class LevelFilter : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// Receives finished records. Sinks are called one at a time under the log's lock, so a
// sink needs no lock of its own.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view record) = 0;
};

// Replaces the sinks and the time source. A null clock means the system clock. Until the
// first call there are no sinks and records go nowhere.
void set_sinks(std::vector<std::shared_ptr<Sink>> sinks, Clock* clock = nullptr);

void set_max_level(LevelFilter filter);  // default Trace
LevelFilter max_level();
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message) noexcept;

inline void error(std::string_view target, std::string_view message) noexcept { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) noexcept { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) noexcept { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) noexcept { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) noexcept { write(Level::Trace, target, message); }

// The one record format; `unix_ns` is UTC nanoseconds since the Unix epoch (may be negative).
std::string format_record(Level level, std::string_view target, std::string_view message, std::int64_t unix_ns);

// Appends records to one file in `folder`, created when missing. The file never grows past
// max_bytes: a record that would take it past is written to a fresh file instead, and no
// older file is kept.
class FileSink : public Sink {
public:
    static constexpr std::uint64_t max_bytes = 40'000;

    FileSink(FileSystem& fs, std::string folder, std::string file_name);
    void write(std::string_view record) override;
    const std::string& path() const { return path_; }

private:
    FileSystem& fs_;
    std::string folder_;
    std::string path_;
    bool ready_ = false;  // folder made and size read
    std::uint64_t size_ = 0;
};

// Hands records to a function (the program passes one that writes standard error).
class StreamSink : public Sink {
public:
    explicit StreamSink(std::function<void(std::string_view)> out) : out_(std::move(out)) {}
    void write(std::string_view record) override {
        if (out_) out_(record);
    }

private:
    std::function<void(std::string_view)> out_;
};

}  // namespace qy::log
