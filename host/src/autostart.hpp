// Start with the desktop session: an XDG autostart entry that runs "quellary --autostart".
#pragma once

#include <string>
#include <string_view>

namespace qyhost {

// The entry's file: $XDG_CONFIG_HOME/autostart/quellary.desktop.
std::string autostart_entry_path();

// The entry for the executable at `exe_path`.
std::string autostart_entry_text(std::string_view exe_path);

// One argument of an Exec line, quoted by the desktop-entry rules.
std::string desktop_exec_quote(std::string_view arg);

// Whether an entry with this text starts the program (Hidden=true or
// X-GNOME-Autostart-enabled=false switch it off in place).
bool autostart_entry_enabled(std::string_view text);

}  // namespace qyhost
