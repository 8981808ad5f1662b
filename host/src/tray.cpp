/*
 * Shows a status-area icon with a menu and reports its clicks and menu choices through the
 * callbacks given at construction. create builds the icon and connects the press and release
 * handlers only once, but on every call replaces the image, the tooltip and the whole menu.
 * set_image and set_tooltip do nothing until create has run. Each menu item that is not a
 * separator carries its id as object data, which both on_item and activate read back. A right
 * press pops the menu up at the pointer, and so does a left press when create asked for that.
 */
#include "tray.hpp"

namespace qyhost {

// GtkStatusIcon is deprecated in favour of desktop-specific indicators, but it is the one
// tray protocol every X11 tray host speaks.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {
// Button 1 is "left" and 2 is "middle"; every other number, including 4 and above, is reported as
// "right".
const char* button_name(guint button) {
    switch (button) {
        case 1: return "left";
        case 2: return "middle";
        default: return "right";
    }
}
}  // namespace

Tray::Tray(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

Tray::~Tray() {
    if (menu_) gtk_widget_destroy(menu_);
    if (icon_) g_object_unref(icon_);
}

void Tray::create(GdkPixbuf* image, const std::string& tooltip, const std::vector<TrayMenuEntry>& menu,
                  bool menu_on_left_click) {
    // Signals are connected only when the icon is first made, so calling create again does not
    // double the click reports.
    if (!icon_) {
        icon_ = gtk_status_icon_new();
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(&Tray::on_press), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(&Tray::on_release), this);
    }
    gtk_status_icon_set_from_pixbuf(icon_, image);
    gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
    gtk_status_icon_set_title(icon_, tooltip.c_str());

    // The old menu is destroyed and rebuilt from scratch, so items no longer in `menu` disappear
    // and the order follows the vector.
    if (menu_) gtk_widget_destroy(menu_);
    menu_ = gtk_menu_new();
    for (const auto& entry : menu) {
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
            // The item owns its copy of the id, which is freed with the item when the menu is
            // destroyed.
            g_object_set_data_full(G_OBJECT(item), "qy-item-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_item), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);
    menu_on_left_click_ = menu_on_left_click;
    gtk_status_icon_set_visible(icon_, TRUE);
}

void Tray::set_image(GdkPixbuf* image) {
    if (icon_) gtk_status_icon_set_from_pixbuf(icon_, image);
}

void Tray::set_tooltip(const std::string& tooltip) {
    if (icon_) gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
}

bool Tray::embedded() const { return icon_ && gtk_status_icon_is_embedded(icon_); }

// Walks the menu's direct children in order and activates the first item whose id matches. This
// runs the same on_item path as a real click. Separators carry no id, so they never match.
bool Tray::activate(const std::string& item) {
    if (!menu_) return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    bool found = false;
    for (GList* l = children; l && !found; l = l->next) {
        auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), "qy-item-id"));
        if (id && item == id) {
            gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
            found = true;
        }
    }
    g_list_free(children);
    return found;
}

void Tray::popup() {
    if (menu_) gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

gboolean Tray::on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<Tray*>(self_ptr);
    // With GDK a double click arrives as down, up, down, then a double press, so "double" follows
    // a second "down" rather than replacing it.
    const char* state = event->type == GDK_2BUTTON_PRESS ? "double" : event->type == GDK_BUTTON_PRESS ? "down" : nullptr;
    // The press is still consumed, so nothing else handles the triple press.
    if (!state) return TRUE;  // the third press of a triple click
    if (self->callbacks_.on_click) self->callbacks_.on_click(button_name(event->button), state);
    if (event->type == GDK_BUTTON_PRESS && (event->button == 3 || (event->button == 1 && self->menu_on_left_click_)))
        self->popup();
    return TRUE;
}

gboolean Tray::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<Tray*>(self_ptr);
    // Every release is reported as "up", including the release after a swallowed triple press.
    if (self->callbacks_.on_click) self->callbacks_.on_click(button_name(event->button), "up");
    return TRUE;
}

void Tray::on_item(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<Tray*>(self_ptr);
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qy-item-id"));
    if (id && self->callbacks_.on_menu) self->callbacks_.on_menu(id);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace qyhost
