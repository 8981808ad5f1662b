/*
 * Builds the tray menu, routes tray clicks and menu choices, and recolors the tray icon to a theme
 * color. A menu choice either acts directly (restart, quit) or brings the main window up and
 * forwards the item's id to the page as an event. Recoloring starts from the embedded icon: the
 * hex color is parsed, the decoded pixels are tinted, and the re-encoded PNG replaces the tray's
 * icon.
 */
#include "kit/tray.hpp"

#include <algorithm>

#include "kit/icons.hpp"
#include "kit/window.hpp"

namespace qy {

std::vector<TrayMenuEntry> build_tray_menu(std::span<const TrayItem> extra) {
    std::vector<TrayMenuEntry> menu;
    menu.push_back({"show", "显示窗口"});
    for (const auto& item : extra) menu.push_back({item.id, item.label});
    menu.push_back({"settings", "软件设置"});
    // The entry with empty id and label and the flag set separates the page's items from restart
    // and quit.
    menu.push_back({"", "", true});
    menu.push_back({"restart", "重启应用"});
    menu.push_back({"quit", "退出程序"});
    return menu;
}

void on_tray_icon_event(App& app, FrameworkEvent::Button button, FrameworkEvent::ButtonState state) {
    // Only the release of the left button shows the window; presses and other buttons are ignored.
    if (button != FrameworkEvent::Button::Left || state != FrameworkEvent::ButtonState::Up) return;
    if (app.framework->has_main_window()) show_main_window(app);
}

void on_tray_menu_event(App& app, const std::string& id) {
    Framework& fw = *app.framework;
    // Restart and quit act even without a main window; every other id needs one.
    if (id == "restart") return fw.restart();
    if (id == "quit") return fw.exit(0);
    if (!fw.has_main_window()) return;
    show_main_window(app);
    // Every id but "show", including "settings" and the shell's extra items, is left for the page
    // to handle.
    if (id != "show") (void)fw.emit(k_tray_action_event, json::Value(id));
}

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

CommandResult<Rgb> parse_tray_color(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return command_error(CommandErrorKind::InvalidInput, "主题色格式无效");
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return command_error(CommandErrorKind::InvalidInput, "主题色解析失败");
        channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{channel[0], channel[1], channel[2]};
}

void recolor_tray_icon(RgbaImage& image, Rgb color) {
    auto tint = [](float scale, std::uint8_t c) {
        float v = scale * static_cast<float>(c);
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    };
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        std::uint8_t* px = &image.pixels[i];
        // Nearly transparent pixels, with alpha below 10, are cleared to fully transparent black.
        if (px[3] < 10) {
            px[0] = px[1] = px[2] = px[3] = 0;
            continue;
        }
        std::uint8_t mx = std::max({px[0], px[1], px[2]});
        std::uint8_t mn = std::min({px[0], px[1], px[2]});
        if (mx == 0) continue;
        float mxf = static_cast<float>(mx);
        // Pixels whose channels differ by less than 15% of the brightest, such as grays and white,
        // keep their color: (128,120,120) gives 8/128 = 0.0625 and stays.
        if ((mxf - static_cast<float>(mn)) / mxf < 0.15f) continue;
        // Colored pixels take the new color scaled by their brightness and keep their alpha; a
        // pixel whose brightest channel is 255, such as (255,40,40), becomes exactly the new
        // color.
        float scale = mxf / 255.0f;
        px[0] = tint(scale, color.r);
        px[1] = tint(scale, color.g);
        px[2] = tint(scale, color.b);
    }
}

Status<CommandError> set_tray_color(App& app, std::string_view text) {
    auto color = parse_tray_color(text);
    if (!color) return err(std::move(color).error());
    // Tinting starts from the embedded icon each time, so successive colors do not compound.
    auto image = decode_png_rgba(tray_icon_png());
    if (!image) return command_error(CommandErrorKind::Internal, std::move(image).error());
    recolor_tray_icon(*image, *color);
    auto png = encode_png(*image);
    if (!png) return command_error(CommandErrorKind::Internal, std::move(png).error());
    Framework& fw = *app.framework;
    // Without the tray the color has still been checked, but nothing is shown, and that counts as
    // success.
    if (!fw.has_tray(k_tray_id)) return ok_unit;
    auto set = fw.set_tray_icon(k_tray_id, *png);
    if (!set) return command_error(CommandErrorKind::Internal, std::move(set).error());
    return ok_unit;
}

}  // namespace qy
