/*
 * Shows a tray icon with a fixed menu through GtkStatusIcon and reports clicks and menu choices to
 * the callbacks in its options. TrayIcon::build creates a Native that holds the options, the menu
 * and the icon, and connects every signal with that Native as its data. The handlers turn GDK
 * button events into TrayIconEvent values. Native's destructor disconnects those handlers before
 * it releases the icon, so no callback can reach a freed Native.
 */
#include "shell/tray.hpp"

#include <gtk/gtk.h>

namespace velmor::shell {

// GtkStatusIcon is the only tray interface here with a distinct left click (XEmbed system tray).
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct TrayIcon::Native {
    TrayIconOptions options;
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;

    ~Native() {
        if (icon != nullptr) {
            g_signal_handlers_disconnect_by_data(icon, this);
            gtk_status_icon_set_visible(icon, FALSE);
            g_object_unref(icon);
        }
        // The menu was ref-sunk at build, so destroying it is followed by dropping that owned
        // reference.
        if (menu != nullptr) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
    }

    void popup(guint button, guint32 time) {
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                       button, time);
    }

    // GDK numbers the buttons 1 for left, 2 for middle and 3 for right. Every other number, such
    // as a side button 8, is reported as Middle.
    static MouseButton button_of(guint button) {
        switch (button) {
            case 1:
                return MouseButton::Left;
            case 3:
                return MouseButton::Right;
            default:
                return MouseButton::Middle;
        }
    }

    // GDK sends a plain press for each click of a double click and then a 2-button press. A double
    // click therefore reports Click, Click, DoubleClick. Returning FALSE lets the icon's default
    // handling, including its pop-up request, go on.
    static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Native*>(data);
        TrayIconEvent out;
        out.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                                    : TrayIconEvent::Kind::Click;
        out.button = button_of(event->button);
        out.state = ButtonState::Down;
        out.x = static_cast<int>(event->x_root);
        out.y = static_cast<int>(event->y_root);
        if (self->options.on_icon_event) {
            self->options.on_icon_event(out);
        }
        return FALSE;
    }

    // Release events leave the kind at its default. A left release also opens the menu when the
    // options ask for it, after the event has been reported.
    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Native*>(data);
        TrayIconEvent out;
        out.button = button_of(event->button);
        out.state = ButtonState::Up;
        out.x = static_cast<int>(event->x_root);
        out.y = static_cast<int>(event->y_root);
        if (self->options.on_icon_event) {
            self->options.on_icon_event(out);
        }
        if (out.button == MouseButton::Left && self->options.menu_on_left_click) {
            self->popup(event->button, event->time);
        }
        return FALSE;
    }

    // The right button's menu (the status icon's own pop-up request).
    static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) {
        static_cast<Native*>(data)->popup(button, time);
    }

    // Each item carries its id as object data, owned by the item and freed with g_free, so one
    // handler serves every item.
    static void on_item(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<Native*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmor-id"));
        if (id != nullptr && self->options.on_menu_event) {
            self->options.on_menu_event(id);
        }
    }
};

// Native is allocated on the heap before any signal is connected and never moves, so the &native
// given as signal data stays valid for the tray's life. On an early error return the half-built
// tray is destroyed, and Native's destructor releases whatever menu or icon already exists.
util::Result<std::unique_ptr<TrayIcon>> TrayIcon::build(TrayIconOptions options) {
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->native_ = std::make_unique<Native>();
    Native& native = *tray->native_;
    native.options = std::move(options);

    native.menu = gtk_menu_new();
    g_object_ref_sink(native.menu);
    for (const auto& item : native.options.menu) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        if (widget == nullptr) {
            return util::err("cannot create the menu item `" + item.id + "`");
        }
        g_object_set_data_full(G_OBJECT(widget), "velmor-id", g_strdup(item.id.c_str()), g_free);
        gtk_widget_set_sensitive(widget, item.enabled);
        g_signal_connect(widget, "activate", G_CALLBACK(Native::on_item), &native);
        gtk_menu_shell_append(GTK_MENU_SHELL(native.menu), widget);
    }
    gtk_widget_show_all(native.menu);

    native.icon = gtk_status_icon_new();
    if (native.icon == nullptr) {
        return util::err("cannot create the tray icon");
    }
    const auto& icon = native.options.icon;
    if (icon && icon->image) {
        gtk_status_icon_set_from_pixbuf(native.icon, static_cast<GdkPixbuf*>(icon->image.get()));
    }
    gtk_status_icon_set_tooltip_text(native.icon, native.options.tooltip.c_str());
    g_signal_connect(native.icon, "button-press-event", G_CALLBACK(Native::on_press), &native);
    g_signal_connect(native.icon, "button-release-event", G_CALLBACK(Native::on_release), &native);
    g_signal_connect(native.icon, "popup-menu", G_CALLBACK(Native::on_popup), &native);
    gtk_status_icon_set_visible(native.icon, TRUE);
    return tray;
}

// Defined here, where Native is a complete type, so the unique_ptr can delete it.
TrayIcon::~TrayIcon() = default;

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace velmor::shell
