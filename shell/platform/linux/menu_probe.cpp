/*
 * Looks up a window's menu bar by label, then walks, opens or closes its GTK menus, and can write
 * the root window to a PNG. The menu calls share one lookup, so a missing window or bar comes back
 * as an error text before any widget is touched. Child indices are checked on the way, and nothing
 * is kept between calls.
 */
#include "shell/platform/linux/menu_probe.h"

namespace shell::platform::linux {
namespace {

// The list is a fresh copy to be freed, but the widgets in it still belong to the container, so
// the result is borrowed. An index past the end gives null.
GtkWidget* child_at(GtkWidget* shell, std::size_t index) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* child = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
    g_list_free(children);
    return child;
}

std::expected<GtkWidget*, std::string> bar_of(GtkWindowSystem& system, std::string_view label) {
    auto window = system.window_by_label(label);
    if (!window) return std::unexpected("no window " + std::string(label));
    if (!window->menu_bar()) return std::unexpected("window " + std::string(label) + " has no menu");
    return window->menu_bar();
}

}  // namespace

// For the path {0, 2}, takes the first entry of the bar, goes into its submenu and activates the
// third child there. Every entry but the last needs a submenu.
Status activate_menu_entry(GtkWindowSystem& system, std::string_view label,
                           const std::vector<std::size_t>& path) {
    auto bar = bar_of(system, label);
    if (!bar) return std::unexpected(bar.error());
    GtkWidget* shell = *bar;
    GtkWidget* item = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        item = child_at(shell, path[i]);
        if (!item || !GTK_IS_MENU_ITEM(item))
            return std::unexpected(std::string("no menu entry at that path"));
        if (i + 1 < path.size()) {
            shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
            if (!shell) return std::unexpected(std::string("a menu entry of that path has no submenu"));
        }
    }
    if (!item) return std::unexpected(std::string("an empty path"));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return {};
}

Status open_menu(GtkWindowSystem& system, std::string_view label, std::size_t index) {
    auto bar = bar_of(system, label);
    if (!bar) return std::unexpected(bar.error());
    GtkWidget* item = child_at(*bar, index);
    if (!item || !GTK_IS_MENU_ITEM(item) || !gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
        return std::unexpected(std::string("no submenu at that index"));
    // For an item with a submenu, GTK's own handler of this signal pops the submenu up; the plain
    // activate signal would not.
    g_signal_emit_by_name(item, "activate-item");
    return {};
}

Status close_menus(GtkWindowSystem& system, std::string_view label) {
    auto bar = bar_of(system, label);
    if (!bar) return std::unexpected(bar.error());
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(*bar));
    return {};
}

Status save_screen(const std::filesystem::path& file) {
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return std::unexpected(std::string("no screen"));
    const int width = gdk_window_get_width(root);
    const int height = gdk_window_get_height(root);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!pixels) return std::unexpected(std::string("the screen cannot be read"));
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixels, file.c_str(), "png", &error, nullptr);
    // Released before the result is looked at, so both outcomes free it.
    g_object_unref(pixels);
    if (!saved) {
        // The message belongs to the GError, so it is copied before the error is freed.
        std::string text = error ? error->message : "cannot write the image";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace shell::platform::linux
