// The tray icon: its menu, its click handlers and its tint in the page's theme colour.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/png.hpp"
#include "kit/app.hpp"
#include "kit/command_error.hpp"
#include "platform/framework.hpp"

namespace qy {

inline constexpr char k_tray_id[] = "tray";
inline constexpr char k_tray_action_event[] = "kit://tray-action";

// An extra tray menu item that the application adds after "show".
struct TrayItem {
    std::string id;
    std::string label;
};

// The whole menu: show, the extra items, settings, a separator, restart, quit.
std::vector<TrayMenuEntry> build_tray_menu(std::span<const TrayItem> extra);

// Only the left button's release acts: it shows the main window.
void on_tray_icon_event(App& app, FrameworkEvent::Button button, FrameworkEvent::ButtonState state);
void on_tray_menu_event(App& app, const std::string& id);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Leading "#"s, then six hexadecimal digits.
CommandResult<Rgb> parse_tray_color(std::string_view text);

// Carries each coloured pixel's brightness over to `color`; grey shapes keep their look and
// nearly transparent pixels become transparent black.
void recolor_tray_icon(RgbaImage& image, Rgb color);

// The body of `kit_set_tray_color`: tints the built-in tray picture and shows it.
Status<CommandError> set_tray_color(App& app, std::string_view color);

}  // namespace qy
