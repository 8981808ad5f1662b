/*
 * Grabs one key combination on the X root window and reports its presses and releases. grab turns
 * the keysym into a keycode and grabs it with the requested modifiers under every combination of
 * the lock keys. It then installs a GDK filter that sees every X event and turns matching key
 * events into on_key_ calls, using pressed_ to drop auto-repeat. keycode_ is zero whenever nothing
 * is grabbed, and both filter and release check it.
 */
#include "shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace qyhost {
namespace {

// The filter compares only these bits of the event state, so Num Lock, Caps Lock and mouse-button
// bits do not stop a match.
constexpr unsigned k_relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Null on a display that is not X11, such as a Wayland one; grab then reports an error and
// grab_all returns false.
Display* x_display() {
    GdkDisplay* d = gdk_display_get_default();
    return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// The modifier bit that Num Lock sets on this keyboard (Mod2 on most).
unsigned num_lock_mask(Display* dpy) {
    // The modifier rows are Shift, Lock, Control and Mod1 to Mod5. If the Num_Lock keycode sits in
    // row 4, the mask is 1 << 4, which is Mod2Mask.
    unsigned mask = 0;
    KeyCode num = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map) return Mod2Mask;
    for (int m = 0; m < 8; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (num && map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
    XFreeModifiermap(map);
    // Mod2Mask is the fallback when the map cannot be read or Num_Lock has no keycode, because
    // mask then stays 0.
    return mask ? mask : Mod2Mask;
}

}  // namespace

GlobalShortcut::GlobalShortcut(std::function<void(bool)> on_key) : on_key_(std::move(on_key)) {}

// The filter was registered with this object as its data, so it must be removed before the object
// goes away.
GlobalShortcut::~GlobalShortcut() {
    release();
    if (filtering_) gdk_window_remove_filter(nullptr, &GlobalShortcut::filter, this);
}

bool GlobalShortcut::grab_all(bool grab) {
    Display* dpy = x_display();
    if (!dpy) return false;
    Window root = DefaultRootWindow(dpy);
    // A Ctrl+K press with Num Lock on arrives as ControlMask | Mod2Mask, which is why each lock
    // combination needs a grab of its own.
    unsigned num = num_lock_mask(dpy);
    // The grab must hold whatever the lock keys are doing.
    const unsigned extras[] = {0, LockMask, num, LockMask | num};
    // X reports a refused grab later, as an asynchronous error. XSync forces that error to arrive
    // inside the trap, so a nonzero pop means at least one of the four grabs failed.
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned extra : extras) {
        if (grab) XGrabKey(dpy, static_cast<int>(keycode_), modifiers_ | extra, root, False, GrabModeAsync, GrabModeAsync);
        else XUngrabKey(dpy, static_cast<int>(keycode_), modifiers_ | extra, root);
    }
    XSync(dpy, False);
    return gdk_x11_display_error_trap_pop(gd) == 0;
}

bool GlobalShortcut::grab(unsigned long keysym, unsigned modifiers, std::string& error) {
    // Any earlier grab is dropped first, so a failed grab leaves no shortcut active at all.
    release();
    Display* dpy = x_display();
    if (!dpy) {
        error = "global shortcuts need an X11 display";
        return false;
    }
    KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0) {
        error = "the keyboard has no such key";
        return false;
    }
    keycode_ = code;
    modifiers_ = modifiers;
    if (!grab_all(true)) {
        grab_all(false);  // the combinations that did succeed
        // With keycode_ back at zero, release does nothing more and the filter lets every event
        // through.
        keycode_ = 0;
        error = "the key combination is held by another program";
        return false;
    }
    // The filter is added only once per object and stays in place across later grabs, until the
    // destructor removes it.
    if (!filtering_) {
        gdk_window_add_filter(nullptr, &GlobalShortcut::filter, this);
        filtering_ = true;
    }
    pressed_ = false;
    return true;
}

void GlobalShortcut::release() {
    if (keycode_ != 0) grab_all(false);
    keycode_ = 0;
    pressed_ = false;
}

GdkFilterReturn GlobalShortcut::filter(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GlobalShortcut*>(self_ptr);
    auto* ev = static_cast<XEvent*>(xevent);
    // Everything except a press or release of the grabbed keycode goes on to GTK unchanged.
    if (self->keycode_ == 0 || (ev->type != KeyPress && ev->type != KeyRelease)) return GDK_FILTER_CONTINUE;
    if (ev->xkey.keycode != self->keycode_) return GDK_FILTER_CONTINUE;
    if (ev->type == KeyPress) {
        // A press with other relevant modifiers goes on to GTK. For example, Ctrl+Shift+K does not
        // fire a grab of Ctrl+K.
        if ((ev->xkey.state & k_relevant) != self->modifiers_) return GDK_FILTER_CONTINUE;
        if (self->pressed_) return GDK_FILTER_REMOVE;  // auto-repeat
        self->pressed_ = true;
        self->on_key_(true);
        return GDK_FILTER_REMOVE;
    }
    // The modifiers may already be up when the key is released: the key alone decides.
    if (!self->pressed_) return GDK_FILTER_CONTINUE;
    // Without detectable auto-repeat a held key sends release/press pairs with one time stamp.
    Display* dpy = ev->xkey.display;
    // If the next queued event is a press of the same key with the same time stamp, this release
    // is repeat. It is swallowed and pressed_ stays set, so the filter also swallows that
    // following press as repeat.
    if (XEventsQueued(dpy, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(dpy, &next);
        if (next.type == KeyPress && next.xkey.time == ev->xkey.time && next.xkey.keycode == ev->xkey.keycode)
            return GDK_FILTER_REMOVE;
    }
    self->pressed_ = false;
    self->on_key_(false);
    return GDK_FILTER_REMOVE;
}

}  // namespace qyhost
