// Unrecoverable errors ("fatal errors"): a failed internal invariant anywhere in the core.
//
// `fatal` first runs the process's fatal-error hook (which logs it) and then throws
// FatalError. The thread's owner decides what follows: a blocking job turns it into its
// command's failure, start-up turns it into exit code 101.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace qy {

struct PanicInfo {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::optional<std::string> message;  // absent when the error carried no text
};

using PanicHook = std::function<void(const PanicInfo&)>;

class FatalError : public std::runtime_error {
public:
    explicit FatalError(PanicInfo info);
    const PanicInfo& info() const { return info_; }

private:
    PanicInfo info_;
};

// Replaces the hook and returns the one installed before (the default hook when none was).
PanicHook set_panic_hook(PanicHook hook);

// Runs the installed hook for `info`. Used by `fatal` and by the places that catch a
// foreign exception escaping a job or a thread.
void report_panic(const PanicInfo& info);

// The default hook: the standard message on standard error.
void default_panic_hook(const PanicInfo& info);

[[noreturn]] void fatal(std::string message, std::source_location loc = std::source_location::current());

// The text of a fatal error as its owner reports it ("panicked at file:line:column:\nmsg").
std::string panic_text(const PanicInfo& info);

}  // namespace qy
