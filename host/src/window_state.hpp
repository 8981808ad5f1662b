// The window-state file: one record per window label, physical pixels.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qyhost {

struct WindowState {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    bool maximized = false;
    bool visible = false;
    bool decorated = false;
    bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowState>;

std::string window_states_to_text(const WindowStates& states);
// A file that does not read gives no states at all; a record with a missing or mistyped
// member is dropped, so a restore never applies half a record.
WindowStates window_states_from_text(std::string_view text);

}  // namespace qyhost
