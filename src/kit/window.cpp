/*
 * Brings the main window up and keeps it on screen. show_main_window restores, shows and focuses
 * the window through the Framework. Along the way make_reachable queries the monitors, position
 * and size, picks a target monitor, and lets plan_reachable decide whether to resize and recentre.
 * plan_reachable is plain arithmetic over the monitor list. Every Framework failure only skips its
 * own step.
 */
#include "kit/window.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/log.hpp"
#include "kit/icons.hpp"

namespace qy {
namespace {

constexpr std::string_view k_target = "quellary_lib::kit::window";
// Minimum overlap in pixels on each axis; a window smaller than this on an axis must overlap by
// its whole extent on that axis instead.
constexpr std::int64_t k_min_overlap = 120;

// Length of the intersection of the window's span with the monitor's span, negative when they are
// apart; e.g. a window at 0 with length 300 and a monitor at 200 with length 1000 give min(1200,
// 300) - max(0, 200) = 100.
std::int64_t overlap(std::int64_t start, std::int64_t length, std::int64_t m_start, std::int64_t m_length) {
    return std::min(m_start + m_length, start + length) - std::max(start, m_start);
}

void make_reachable(Framework& fw) {
    auto monitors = fw.available_monitors();
    auto position = fw.outer_position();
    auto size = fw.outer_size();
    // Any failed query, or an empty monitor list, leaves the window where it is.
    if (!monitors || !position || !size || monitors->empty()) return;

    std::optional<Monitor> target;
    // Target preference is the current monitor, then the primary one, then the first listed; a
    // failed call and a null answer both fall through.
    if (auto current = fw.current_monitor(); current && *current) target = **current;
    if (!target)
        if (auto primary = fw.primary_monitor(); primary && *primary) target = **primary;
    if (!target) target = monitors->front();

    auto plan = plan_reachable(*monitors, *target, *position, *size);
    if (!plan) return;
    // The size goes first because the planned position was centred for the shrunk size.
    if (plan->new_size) (void)fw.set_size(*plan->new_size);
    log::warn(k_target, "window unreachable at (" + std::to_string(position->x) + ", " + std::to_string(position->y) +
                            ") " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                            "; recentering to (" + std::to_string(plan->new_position.x) + ", " +
                            std::to_string(plan->new_position.y) + ")");
    (void)fw.set_position(plan->new_position);
}

}  // namespace

std::optional<Recentering> plan_reachable(const std::vector<Monitor>& monitors, const Monitor& target,
                                          WindowPosition position, WindowSize size) {
    const std::int64_t x = position.x, y = position.y, w = size.width, h = size.height;
    bool reachable = std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
        // A window is reachable when one monitor satisfies both axes; e.g. a 1000-wide window at x
        // = -950 overlaps a monitor spanning 0..1920 by min(1920, 50) - max(-950, 0) = 50, which
        // is below 120.
        return overlap(x, w, m.area.x, m.area.width) >= std::min(w, k_min_overlap) &&
               overlap(y, h, m.area.y, m.area.height) >= std::min(h, k_min_overlap);
    });
    const MonitorArea& t = target.area;
    bool too_large = size.width > t.width || size.height > t.height;
    if (reachable && !too_large) return std::nullopt;

    // Clamped to between 1 and the target's size; e.g. 2500x900 on a 1920x1080 target becomes
    // 1920x900, centred at (t.x + 0, t.y + 90).
    std::uint32_t nw = std::min(t.width, std::max(size.width, 1u));
    std::uint32_t nh = std::min(t.height, std::max(size.height, 1u));
    Recentering plan;
    if (too_large) plan.new_size = WindowSize{nw, nh};
    // t.width - nw cannot wrap because nw <= t.width; it is widened to 64 bits before the signed
    // origin is added.
    plan.new_position.x = static_cast<std::int32_t>(t.x + static_cast<std::int64_t>(t.width - nw) / 2);
    plan.new_position.y = static_cast<std::int32_t>(t.y + static_cast<std::int64_t>(t.height - nh) / 2);
    return plan;
}

void show_main_window(App& app) {
    Framework& fw = *app.framework;
    (void)fw.unminimize();
    (void)fw.show();
    apply_window_icon(app);
    make_reachable(fw);
    if (!is_main_window_foreground(app)) (void)fw.bring_to_front();
    (void)fw.set_focus();
    (void)fw.focus_webview();
}

bool is_main_window_foreground(App& app) {
    Framework& fw = *app.framework;
    if (auto foreground = fw.is_foreground()) return *foreground;
    // The desktop cannot tell: fall back to the toolkit's own focus state.
    auto focused = fw.is_focused();
    return focused && *focused;
}

void apply_window_icon(App& app) { (void)app.framework->set_icon(window_icon_png()); }

}  // namespace qy
