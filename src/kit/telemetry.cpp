#include "kit/telemetry.hpp"

#include "base/log.hpp"
#include "kit/redact.hpp"

namespace qy {

void panic_hook(const PanicInfo& info, const PanicHook& previous) noexcept {
    try {
        if (log::enabled(log::Level::Error))
            log::error(telemetry_log_target, "PANIC: " + redact_secrets(panic_text(info)));
    } catch (...) {
        // Out of memory while formatting: the record is lost, the previous hook still runs.
    }
    try {
        if (previous)
            previous(info);
        else
            default_panic_hook(info);
    } catch (...) {
    }
}

void install_panic_hook() {
    // Take the current hook out first (the default one answers meanwhile), so that the new
    // hook can own it from the moment it is installed.
    PanicHook previous = set_panic_hook(PanicHook{});
    set_panic_hook([previous = std::move(previous)](const PanicInfo& info) { panic_hook(info, previous); });
}

}  // namespace qy
