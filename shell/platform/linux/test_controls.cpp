/*
 * Lets tests close a window as a user would and read back what the screen shows. Each function
 * first checks that the window system is the GTK one, then runs its GTK or GDK work on the event
 * loop through call_on_loop and waits for the answer. That answer has two layers: the outer error
 * means the call itself failed, the inner result is what the work returned.
 */
#include "shell/platform/linux/test_controls.h"

#include "shell/platform/linux/gtk_window_system.h"

namespace shell::platform::linux {
namespace {

// The pointer form of dynamic_cast gives null for another implementation, such as a fake, which
// callers turn into an error.
GtkWindowSystem* gtk_system(WindowSystem& system) {
    return dynamic_cast<GtkWindowSystem*>(&system);
}

}  // namespace

Status request_close_as_user(WindowSystem& system, std::string_view label) {
    GtkWindowSystem* gtk = gtk_system(system);
    if (!gtk) return std::unexpected(std::string("not the GTK window system"));
    auto r = gtk->call_on_loop([gtk, label = std::string(label)]() -> Status {
        // The lookup runs on the loop too, so the window is checked and closed in one step there.
        auto window = gtk->window_by_label(label);
        if (!window || !window->alive()) return std::unexpected("no window " + label);
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->view()));
        // This only asks for the close; success doesn't mean the window has gone, as its close
        // handler may refuse.
        gtk_window_close(GTK_WINDOW(toplevel));
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return *r;
}

Status save_screen_png(WindowSystem& system, const std::filesystem::path& file) {
    GtkWindowSystem* gtk = gtk_system(system);
    if (!gtk) return std::unexpected(std::string("not the GTK window system"));
    auto r = gtk->call_on_loop([file]() -> Status {
        // The root window spans the screen, so the grab isn't limited to the shell's own windows.
        GdkWindow* root = gdk_get_default_root_window();
        if (!root) return std::unexpected(std::string("no screen"));
        GdkPixbuf* pixbuf =
            gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (!pixbuf) return std::unexpected(std::string("the screen cannot be read"));
        GError* error = nullptr;
        // The last nullptr ends the list of PNG options.
        const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
        // Released before the result is checked, so both outcomes free it.
        g_object_unref(pixbuf);
        if (!saved) {
            std::string text = error ? error->message : "cannot write the file";
            if (error) g_error_free(error);
            return std::unexpected(text);
        }
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return *r;
}

std::expected<std::uint32_t, std::string> screen_pixel(WindowSystem& system, int x, int y) {
    GtkWindowSystem* gtk = gtk_system(system);
    if (!gtk) return std::unexpected(std::string("not the GTK window system"));
    auto r = gtk->call_on_loop([x, y]() -> std::expected<std::uint32_t, std::string> {
        GdkWindow* root = gdk_get_default_root_window();
        if (!root) return std::unexpected(std::string("no screen"));
        // Grabs a single pixel, so its bytes start at offset 0 and no row stride is needed.
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
        if (!pixbuf) return std::unexpected(std::string("the screen cannot be read"));
        const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
        // Channels come as red, green, blue, one byte each: 0x12, 0x34, 0x56 give 0x123456. p
        // points into the pixbuf, so this must come before the unref.
        const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        g_object_unref(pixbuf);
        return rgb;
    });
    if (!r) return std::unexpected(r.error());
    return *r;
}

}  // namespace shell::platform::linux
