/*
 * Locates, writes and reads the XDG autostart desktop entry. The entry path sits under the user's
 * config directory. The text quotes the executable path for an Exec line and then escapes that
 * result again for the key file. The reader reports whether the [Desktop Entry] group switches the
 * entry off.
 */
#include "autostart.hpp"

#include <glib.h>

namespace qyhost {

std::string autostart_entry_path() {
    return std::string(g_get_user_config_dir()) + "/autostart/quellary.desktop";
}

std::string desktop_exec_quote(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        // Inside double quotes these four characters take a backslash, and a percent sign is
        // doubled because Exec treats % as a field code; "/opt/a$b" becomes "/opt/a\$b" in quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::string autostart_entry_text(std::string_view exe_path) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quellary\n"
        "Comment=澄序卸载 — 极简无残留的 Windows 软件卸载工具\n"
        "Exec=";
    // Two layers: the Exec quoting, then the key file's own string escapes under it.
    for (char c : desktop_exec_quote(exe_path)) {
        switch (c) {
            // Backslashes from the quoting layer are doubled again, so the quoted "/opt/a\$b" is
            // stored in the file as "/opt/a\\$b".
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\r': text += "\\r"; break;
            default: text += c;
        }
    }
    text +=
        " --autostart\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool autostart_entry_enabled(std::string_view text) {
    bool in_entry = false;
    std::size_t pos = 0;
    // Running to size()+1 also reads a last line with no newline; keys in other groups are
    // ignored, and an empty text counts as enabled.
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        auto line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

}  // namespace qyhost
