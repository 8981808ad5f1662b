/*
 * Keeps one process-wide panic hook behind a mutex. fatal builds a PanicInfo from the caller's
 * source location, reports it through the hook, and then throws it as FatalError.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <mutex>

namespace qy {
namespace {
std::mutex g_mu;
PanicHook g_hook;  // empty: the default hook
}  // namespace

// The base class is built first, so the message is read before info is moved into info_.
FatalError::FatalError(PanicInfo info) : std::runtime_error(info.message.value_or("fatal error")), info_(std::move(info)) {}

PanicHook set_panic_hook(PanicHook hook) {
    std::lock_guard lock(g_mu);
    PanicHook previous = g_hook ? std::move(g_hook) : PanicHook(default_panic_hook);
    g_hook = std::move(hook);
    return previous;
}

void report_panic(const PanicInfo& info) {
    PanicHook hook;
    {
        std::lock_guard lock(g_mu);
        // The hook is copied and then run outside the lock, so a hook may itself call
        // set_panic_hook without deadlocking on the mutex.
        hook = g_hook;
    }
    if (hook)
        hook(info);
    else
        default_panic_hook(info);
}

std::string panic_text(const PanicInfo& info) {
    std::string text = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    if (info.message) text += ":\n" + *info.message;
    return text;
}

void default_panic_hook(const PanicInfo& info) {
    std::string text = "fatal error: " + panic_text(info) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void fatal(std::string message, std::source_location loc) {
    PanicInfo info{loc.file_name(), static_cast<std::uint32_t>(loc.line()), static_cast<std::uint32_t>(loc.column()),
                   std::move(message)};
    report_panic(info);
    throw FatalError(std::move(info));
}

}  // namespace qy
