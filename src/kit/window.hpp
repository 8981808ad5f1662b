// The main window: bringing it up from anywhere (`show_main_window`), the foreground test
// of the shortcut toggle, its icon, and the rule that keeps it reachable on some monitor.
#pragma once

#include <optional>
#include <vector>

#include "kit/app.hpp"
#include "platform/framework.hpp"

namespace qy {

// Where a window that cannot be reached (or does not fit) goes.
struct Recentering {
    std::optional<WindowSize> new_size;  // only when the window was larger than the monitor
    WindowPosition new_position;
};

// Nothing when the window overlaps some monitor by at least min(w, 120) x min(h, 120)
// pixels and fits on `target`; otherwise its new size and position, centred on `target`.
std::optional<Recentering> plan_reachable(const std::vector<Monitor>& monitors, const Monitor& target,
                                          WindowPosition position, WindowSize size);

// Restores, shows and focuses the main window, moving it back onto a monitor when needed.
// Never fails: every failing step is skipped. Safe to call from any thread.
void show_main_window(App& app);

bool is_main_window_foreground(App& app);

// Gives the main window its picture; failures are ignored.
void apply_window_icon(App& app);

}  // namespace qy
