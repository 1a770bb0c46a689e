// The desktop shell's tray: an indicator icon in the notification area,
// published on the session bus, with the program's menu.
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

namespace qivo::platform::gtk {

Status GtkShell::create_tray(TrayConfig config) {
    return sync<Status>([this, config = std::move(config)]() mutable { return create_tray_now(std::move(config)); },
                        fail(std::string(kEnded)));
}

Status GtkShell::create_tray_now(TrayConfig config) {
    trace("create_tray " + config.id);
    if (tray_) return fail("the tray icon already exists");
    if (config.icon.rgba.empty() || config.icon.rgba.size() != std::size_t{config.icon.width} * config.icon.height * 4)
        return fail("tray icon image is missing or malformed");
    auto dir = private_dir();
    if (!dir) return fail(dir.error());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(config.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(config.icon.width),
                                                 static_cast<int>(config.icon.height),
                                                 static_cast<int>(config.icon.width * 4), nullptr, nullptr);
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "the tray icon could not be encoded";
        if (error) g_error_free(error);
        return fail(text);
    }
    const std::string icon_name = config.id + "-icon";
    const std::filesystem::path icon_path = *dir / (icon_name + ".png");
    auto st = write_synced_file(icon_path, std::string_view(png, png_size));
    g_free(png);
    if (!st) return fail("cannot write " + icon_path.string() + ": " + st.error());

    auto tray = std::make_unique<Tray>();
    tray->config = std::move(config);
    // The icon is published on the session bus; without one there is
    // nowhere to show it (and the indicator library's own fall-back is
    // not safe to run), so the program goes on without an icon.
    GError* bus_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (!bus) {
        diag("shell", std::string("no session bus, so no notification-area icon: ") +
                          (bus_error ? bus_error->message : "unknown error"));
        if (bus_error) g_error_free(bus_error);
        tray_ = std::move(tray);
        return {};
    }
    // Kept: dropping the last reference closes the shared connection
    // while the indicator library is asking for it.
    tray->bus = bus;
    tray->indicator = app_indicator_new(tray->config.id.c_str(), icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(tray->indicator, dir->c_str());
    app_indicator_set_icon_full(tray->indicator, icon_name.c_str(), tray->config.tooltip.c_str());
    app_indicator_set_title(tray->indicator, tray->config.tooltip.c_str());
    tray->menu = gtk_menu_new();
    GtkWidget* first = nullptr;
    for (const auto& item : tray->config.menu) {
        GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
        if (!item.separator) {
            tray->items.emplace_back(widget, item.id);
            g_signal_connect(widget, "activate", G_CALLBACK(&GtkShell::on_menu_item), this);
            if (!first) first = widget;
        }
    }
    gtk_widget_show_all(tray->menu);
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
    // The indicator opens the menu on a click; a middle click runs the
    // first item.
    if (first) app_indicator_set_secondary_activate_target(tray->indicator, first);
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = std::move(tray);
    return {};
}

void GtkShell::on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (!shell->tray_) return;
    std::function<void(std::string_view)> handler = shell->tray_->config.on_menu_event;
    for (const auto& [widget, id] : shell->tray_->items) {
        if (widget != GTK_WIDGET(item)) continue;
        shell->trace("tray_menu_item " + id);
        if (handler) handler(id);
        return;
    }
}

}  // namespace qivo::platform::gtk
