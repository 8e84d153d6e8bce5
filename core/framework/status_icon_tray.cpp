// The tray on GtkStatusIcon: the one tray the toolkit offers without a
// further library. It is deprecated but still works with the usual tray
// hosts; where a desktop has none, the icon simply is not shown.
#include <gtk/gtk.h>

#include <map>
#include <thread>

#include "core/framework/main_thread_call.hpp"
#include "core/framework/tray.hpp"

// Builds a tray menu and a status icon from plain descriptions and turns toolkit signals into the
// program's callbacks. The menu is built first and handed back to the caller, who passes it in
// again with the icon's spec; building the icon then fills in the menu's callback and ties both to
// one heap state that the icon's signal handlers receive. Clicks on the icon and choices in the
// menu arrive on the toolkit's thread, while relabelling may start on another thread and is passed
// to the main loop.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace marlin::framework {

namespace {

class GtkTrayMenu final : public TrayMenu {
public:
    // Must run on the toolkit's thread: it creates widgets, and the thread it runs on is
    // remembered as the one that may touch them directly.
    GtkTrayMenu(const std::vector<TrayItem>& items, runtime::Executor& main_loop)
        : menu_(GTK_MENU(gtk_menu_new())), main_loop_(&main_loop), owner_(std::this_thread::get_id()) {
        // A new menu has only a floating reference; sinking it makes this object an owner, which
        // the unref in the destructor balances.
        g_object_ref_sink(menu_);
        for (const TrayItem& item : items) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
            // The widget carries its own copy of the id, freed with it, so a choice can be
            // reported without searching the map.
            g_object_set_data_full(G_OBJECT(widget), "marlin-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            // The pointers are borrowed from the menu shell. With a repeated id both entries
            // appear in the menu, but emplace keeps the first, so relabelling reaches that one
            // alone.
            items_.emplace(item.id, widget);
        }
        // For a menu this shows the items inside it and does not pop the menu up.
        gtk_widget_show_all(GTK_WIDGET(menu_));
    }
    ~GtkTrayMenu() override { g_object_unref(menu_); }

    // The map is filled in the constructor and not changed afterwards, so the lookup needs no lock
    // on any thread.
    bool set_label(std::string_view id, std::string label) override {
        auto it = items_.find(id);
        if (it == items_.end()) return false;
        GtkWidget* widget = it->second;
        // On the owner thread the label is set directly: queuing the work and waiting would block
        // the very loop that has to run it.
        if (std::this_thread::get_id() == owner_) {
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
            return true;
        }
        // The toolkit is the window thread's alone; the menu lives as long
        // as the process, and this call waits for the work to finish.
        return run_and_wait(*main_loop_, [widget, label = std::move(label)] {
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
        });
    }

    GtkMenu* menu() const noexcept { return menu_; }
    // Empty until the icon is built; until then a chosen item is ignored.
    std::function<void(std::string_view)> on_menu;

private:
    static void on_activate(GtkMenuItem* item, gpointer self) {
        auto* menu = static_cast<GtkTrayMenu*>(self);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "marlin-id"));
        if (menu->on_menu && id != nullptr) menu->on_menu(id);
    }

    GtkMenu* menu_;
    runtime::Executor* main_loop_;
    std::thread::id owner_;
    std::map<std::string, GtkWidget*, std::less<>> items_;
};

struct IconState {
    GtkStatusIcon* icon = nullptr;
    std::shared_ptr<TrayMenu> menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

// GDK numbers the buttons 1 left, 2 middle, 3 right; any other number, such as 8, is reported as
// left.
TrayIconEvent::Button button_of(guint button) {
    if (button == 3) return TrayIconEvent::Button::right;
    if (button == 2) return TrayIconEvent::Button::middle;
    return TrayIconEvent::Button::left;
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<IconState*>(data);
    TrayIconEvent out;
    out.button = button_of(event->button);
    // GDK sends the ordinary presses of a double click as well, so a listener gets click events
    // before this one, and a click release after it.
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
        out.kind = TrayIconEvent::Kind::double_click;
        out.state = TrayIconEvent::State::pressed;
    } else {
        out.state = event->type == GDK_BUTTON_RELEASE ? TrayIconEvent::State::released : TrayIconEvent::State::pressed;
    }
    if (state->on_icon) state->on_icon(out);
    // FALSE lets the toolkit go on with its own handling, from which the popup-menu signal comes.
    return FALSE;
}

void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* state = static_cast<IconState*>(data);
    // The unchecked cast holds because build_icon has already refused a menu of another type.
    auto* menu = static_cast<GtkTrayMenu*>(state->menu.get());
    gtk_menu_popup(menu->menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

class GtkTrayHost final : public TrayHost {
public:
    explicit GtkTrayHost(runtime::Executor& main_loop) : main_loop_(&main_loop) {}

    std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(const std::vector<TrayItem>& items) override {
        return std::make_shared<GtkTrayMenu>(items, *main_loop_);
    }

    // Everything is checked before anything is changed, so a refused spec leaves the menu's
    // callback as it was. The cast also yields null for a missing menu.
    std::expected<void, std::string> build_icon(TrayIconSpec wanted) override {
        auto* menu = dynamic_cast<GtkTrayMenu*>(wanted.menu.get());
        if (menu == nullptr || wanted.icon == nullptr || wanted.icon->rgba.empty()) {
            return std::unexpected("the tray icon cannot be built");
        }
        menu->on_menu = std::move(wanted.on_menu);
        GBytes* bytes = g_bytes_new(wanted.icon->rgba.data(), wanted.icon->rgba.size());
        // Pixels are 8-bit RGBA, four bytes each, so a row of a 32-pixel-wide icon takes 128
        // bytes.
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(wanted.icon->width),
                                      static_cast<int>(wanted.icon->height), static_cast<int>(wanted.icon->width * 4));
        // The pixbuf keeps its own reference to the copied pixels, so the caller's icon data is
        // not needed after this call.
        g_bytes_unref(bytes);
        // Lives until the process ends, like the icon itself.
        auto* state =
            new IconState{gtk_status_icon_new_from_pixbuf(pixbuf), std::move(wanted.menu), std::move(wanted.on_icon)};
        g_object_unref(pixbuf);
        gtk_status_icon_set_tooltip_text(state->icon, wanted.tooltip.c_str());
        gtk_status_icon_set_title(state->icon, wanted.tooltip.c_str());
        // Press and release share one handler, which tells them apart by the event's type.
        g_signal_connect(state->icon, "button-press-event", G_CALLBACK(on_button), state);
        g_signal_connect(state->icon, "button-release-event", G_CALLBACK(on_button), state);
        g_signal_connect(state->icon, "popup-menu", G_CALLBACK(on_popup), state);
        gtk_status_icon_set_visible(state->icon, TRUE);
        icon_ = state->icon;
        return {};
    }

    bool icon_shown() const override {
        // Embedded: a notification area has taken the icon in.
        return icon_ != nullptr && gtk_status_icon_is_embedded(icon_) != FALSE;
    }

private:
    runtime::Executor* main_loop_;
    GtkStatusIcon* icon_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayHost> system_tray_host(runtime::Executor& main_loop) {
    return std::make_unique<GtkTrayHost>(main_loop);
}

}  // namespace marlin::framework

G_GNUC_END_IGNORE_DEPRECATIONS
