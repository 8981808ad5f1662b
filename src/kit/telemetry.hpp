// The process's fatal-error hook: one redacted error record in the log, then the hook that
// was installed before.
#pragma once

#include <string_view>

#include "base/fatal.hpp"

namespace qy {

inline constexpr std::string_view telemetry_log_target = "quellary_lib::kit::telemetry";

// Logs "PANIC: " + the redacted panic_text(info) at error level (when error-level logging
// is on), then runs `previous` (the default hook when empty). Never throws.
void panic_hook(const PanicInfo& info, const PanicHook& previous) noexcept;

// Installs panic_hook in place of the current hook, which it keeps and calls last. Called
// once, first thing at start-up.
void install_panic_hook();

}  // namespace qy
