// The one global shortcut: a passive key grab on the X root window.
#pragma once

#include <functional>
#include <string>

#include <gdk/gdk.h>

namespace qyhost {

class GlobalShortcut {
public:
    // `on_key` gets true for a press and false for the release; key repeat is dropped.
    explicit GlobalShortcut(std::function<void(bool pressed)> on_key);
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;
    ~GlobalShortcut();

    // Grabs keysym + modifiers (X masks); false with a reason when the grab is refused.
    bool grab(unsigned long keysym, unsigned modifiers, std::string& error);
    void release();

private:
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
    bool grab_all(bool grab);

    std::function<void(bool)> on_key_;
    unsigned keycode_ = 0;
    unsigned modifiers_ = 0;
    bool pressed_ = false;
    bool filtering_ = false;
};

}  // namespace qyhost
