// The tray icon (a freedesktop system-tray icon through GtkStatusIcon) and its menu, both
// described by the core.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace qyhost {

struct TrayMenuEntry {
    bool separator = false;
    std::string id;
    std::string label;
};

class Tray {
public:
    struct Callbacks {
        std::function<void(const char* button, const char* state)> on_click;
        std::function<void(const std::string& item)> on_menu;
    };

    explicit Tray(Callbacks callbacks);
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray();

    bool exists() const { return icon_ != nullptr; }
    void create(GdkPixbuf* image, const std::string& tooltip, const std::vector<TrayMenuEntry>& menu,
                bool menu_on_left_click);
    void set_image(GdkPixbuf* image);
    void set_tooltip(const std::string& tooltip);
    // Chooses a menu item as a click would (the test hook); false for an unknown id.
    bool activate(const std::string& item);
    bool embedded() const;

private:
    static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_item(GtkMenuItem* item, gpointer self);
    void popup();

    Callbacks callbacks_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    bool menu_on_left_click_ = false;
};

}  // namespace qyhost
