/*
 * Tests the window-placement rule in plan_reachable and the full sequence of framework calls made
 * by show_main_window. plan_reachable returns nothing when the window can still be reached, and
 * otherwise a new position and an optional new size. show_main_window runs against the fake
 * framework in ShellFixture, which records every call and can be told which calls fail. From that
 * record the tests check the order of steps, which monitor the window is moved to, and which steps
 * are skipped.
 */
#include "kit/window.hpp"

#include <gtest/gtest.h>

#include "kit/shell_fixture.hpp"

namespace qy {
namespace {

using testing::ShellFixture;

// A monitor with no name, a work area equal to its full area, and scale 1.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    return Monitor{std::nullopt, {x, y, w, h}, {x, y, w, h}, 1.0};
}

// A window stays put when it overlaps some monitor by at least 120 px both horizontally and
// vertically. A window narrower than that must be fully on screen. Otherwise it is centred on the
// target monitor: (1920−1000)/2=460 and (1080−700)/2=190. A window larger than the monitor is
// shrunk to fit and centred even when it is reachable. Odd remainders are truncated:
// (1920−461)/2=729.5→729 and (1080−907)/2=86.5→86. The second-monitor row lies entirely inside the
// monitor at negative x, so it stays.
TEST(Reachability, NeedsAnOverlapOfAtLeast120PixelsEachWay) {
    const Monitor full_hd = monitor(0, 0, 1920, 1080);
    const Monitor left = monitor(-1280, 0, 1280, 1024);
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        WindowPosition at;
        WindowSize size;
        std::optional<WindowPosition> moved_to;
        // No new size means only the position changes.
        std::optional<WindowSize> resized_to = std::nullopt;
    } cases[] = {
        {"119 px horizontally: moved", {full_hd}, {1801, 100}, {1000, 700}, WindowPosition{460, 190}},
        {"120 px horizontally: stays", {full_hd}, {1800, 100}, {1000, 700}, std::nullopt},
        {"119 px vertically: moved", {full_hd}, {100, 961}, {1000, 700}, WindowPosition{460, 190}},
        {"120 px vertically: stays", {full_hd}, {100, 960}, {1000, 700}, std::nullopt},
        {"left edge, 119 px", {full_hd}, {-881, 0}, {1000, 700}, WindowPosition{460, 190}},
        {"narrow window needs its full width", {full_hd}, {1821, 0}, {100, 700}, WindowPosition{910, 190}},
        {"narrow window fully on screen", {full_hd}, {1820, 0}, {100, 700}, std::nullopt},
        {"off every monitor keeps its size", {full_hd}, {3000, 200}, {1000, 700}, WindowPosition{460, 190}},
        {"on the second monitor, negative coordinates", {full_hd, left}, {-1000, 100}, {460, 906}, std::nullopt},
        {"too wide is shrunk and centred", {full_hd}, {0, 0}, {2500, 700}, WindowPosition{0, 190}, WindowSize{1920, 700}},
        {"too tall is shrunk and centred", {full_hd}, {10, 10}, {460, 1200}, WindowPosition{730, 0}, WindowSize{460, 1080}},
        {"odd remainder truncated", {full_hd}, {5000, 0}, {461, 907}, WindowPosition{729, 86}},
    };
    for (const auto& c : cases) {
        // The first monitor of each list serves as the target here; show_main_window picks its own
        // target, as the next test shows.
        auto plan = plan_reachable(c.monitors, c.monitors.front(), c.at, c.size);
        ASSERT_EQ(plan.has_value(), c.moved_to.has_value()) << c.name;
        if (!plan) continue;
        EXPECT_EQ(plan->new_position, *c.moved_to) << c.name;
        EXPECT_EQ(plan->new_size, c.resized_to) << c.name;
    }
}

TEST(ShowMainWindow, MovesAnUnreachableWindowBackWithOneWarning) {
    ShellFixture f;
    f.fw.monitors = {monitor(0, 0, 1920, 1080)};
    f.fw.primary = f.fw.monitors[0];
    f.fw.position = {3000, 200};
    f.fw.size = {1000, 700};
    show_main_window(f.app);
    EXPECT_EQ(f.log,
              "[2023-11-14][22:13:20][quellary_lib::kit::window][WARN] window unreachable at (3000, 200) 1000x700; "
              "recentering to (460, 190)\n");
    // Restoring and showing come before any geometry query. The move is decided after the
    // position, size and monitors are known. Focusing the page is the last step.
    std::vector<std::string> expected = {"unminimize",      "show",        "set_icon",
                                         "available_monitors", "outer_position", "outer_size",
                                         "current_monitor", "primary_monitor", "set_position 460,190",
                                         "is_foreground",   "bring_to_front",  "set_focus",
                                         "focus_webview"};
    EXPECT_EQ(f.fw.calls(), expected);
}

// Every row starts off all monitors, so each one is moved. For the third monitor the window goes
// to 4000+(1000−500)/2=4250 and (1000−500)/2=250. When a monitor query fails, it is treated as if
// no monitor were returned.
TEST(ShowMainWindow, TargetMonitorIsCurrentThenPrimaryThenFirst) {
    const Monitor first = monitor(0, 0, 1000, 1000), second = monitor(2000, 0, 1000, 1000), third = monitor(4000, 0, 1000, 1000);
    struct Case {
        const char* name;
        std::optional<Monitor> current, primary;
        std::set<std::string> failing;
        std::string moved_to;
    } cases[] = {
        {"current", third, second, {}, "set_position 4250,250"},
        {"no current: primary", std::nullopt, second, {}, "set_position 2250,250"},
        {"current fails: primary", third, second, {"current_monitor"}, "set_position 2250,250"},
        {"neither: first of the list", std::nullopt, std::nullopt, {}, "set_position 250,250"},
        {"both fail: first of the list", third, second, {"current_monitor", "primary_monitor"}, "set_position 250,250"},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        f.fw.monitors = {first, second, third};
        f.fw.current = c.current;
        f.fw.primary = c.primary;
        f.fw.failing = c.failing;
        f.fw.position = {9000, 0};
        f.fw.size = {500, 500};
        show_main_window(f.app);
        EXPECT_TRUE(f.fw.called(c.moved_to)) << c.name;
    }
}

// is_foreground decides whether bring_to_front is skipped. If that query fails, is_focused
// decides. If both fail, the window is brought to front anyway. A failing step does not stop the
// ones after it. Without the monitors or the position, no move is made, and focus_webview is still
// the last call.
TEST(ShowMainWindow, SkipsFailingStepsAndAForegroundWindow) {
    struct Case {
        const char* name;
        bool foreground, focused;
        std::set<std::string> failing;
        bool brought_to_front;
        bool moved;
    } cases[] = {
        {"in the background", false, false, {}, true, true},
        {"already in front", true, false, {}, false, true},
        {"desktop cannot tell, toolkit focused", false, true, {"is_foreground"}, false, true},
        {"desktop cannot tell, toolkit not focused", true, false, {"is_foreground"}, true, true},
        {"nothing can tell", true, true, {"is_foreground", "is_focused"}, true, true},
        {"every step fails", false, false,
         {"unminimize", "show", "set_icon", "available_monitors", "bring_to_front", "set_focus"}, true, false},
        {"no position: no move", false, false, {"outer_position"}, true, false},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        f.fw.foreground = c.foreground;
        f.fw.focused = c.focused;
        f.fw.failing = c.failing;
        f.fw.position = {5000, 5000};  // unreachable: a move happens when the geometry is known
        show_main_window(f.app);
        EXPECT_EQ(f.fw.called("bring_to_front"), c.brought_to_front) << c.name;
        bool moved = false;
        for (const auto& call : f.fw.calls()) moved |= call.starts_with("set_position");
        EXPECT_EQ(moved, c.moved) << c.name;
        EXPECT_EQ(f.fw.calls().back(), "focus_webview") << c.name;
    }
}

}  // namespace
}  // namespace qy
