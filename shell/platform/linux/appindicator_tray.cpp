/*
 * Shows the tray icon and its menu through AppIndicator, which reads the icon from a file.
 * Creating the tray hops to the GTK loop, clears icon folders left by dead runs, writes the icon
 * as a PNG into a fresh private folder, and builds the menu. Each menu item points to the tray's
 * one stored handler, so a click travels from GTK through the item's data to that handler. The
 * tray can be created once.
 */
#include "shell/platform/linux/appindicator_tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "shell/platform/linux/gtk_window_system.h"

namespace shell::platform::linux {
namespace {

constexpr const char* icon_folder_prefix = "corvane-icons-";

// Removes icon folders of runs that died without removing theirs (killed, crashed): each
// folder names the process that made it in its file "owner".
void remove_stale_icon_folders(const std::filesystem::path& parent) {
    // With an error code, a parent folder that cannot be opened gives an empty range instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(icon_folder_prefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        struct stat st {};
        // The temporary folder may be shared between users, so folders of other owners are left
        // alone. lstat looks at the entry itself and does not follow a link.
        if (::lstat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
        std::ifstream owner(entry.path() / "owner");
        long pid = 0;
        if (!(owner >> pid) || pid <= 0) continue;  // a run that has not written it yet
        // Signal 0 delivers nothing and only checks that the process exists. Only ESRCH proves it
        // gone: EPERM, for instance, means it lives under another user. If the number has been
        // reused by a new process, the folder stays for now.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// One per menu item, freed by GLib when the signal connection goes. It has its own copy of the id,
// because the configuration is only borrowed during create.
struct ItemData {
    AppIndicatorTray* tray;
    TrayEventHandler* handler;
    std::string id;
};

}  // namespace

AppIndicatorTray::~AppIndicatorTray() {
    if (indicator_) g_object_unref(indicator_);
}

Status AppIndicatorTray::create(const TrayConfig& config, TrayEventHandler handler) {
    // GTK may only be used on its loop thread. Capturing by reference works because the caller
    // waits for the result and its arguments live that long.
    auto r = windows_.call_on_loop([&]() -> Status {
        if (indicator_) return std::unexpected(std::string("the tray icon already exists"));
        handler_ = std::move(handler);
        // AppIndicator takes icons by name from a theme folder: write ours there as PNG.
        remove_stale_icon_folders(temp_parent_);
        if (auto folder = base::TempFolder::create_in(temp_parent_.string(), icon_folder_prefix)) {
            icon_dir_.emplace(std::move(*folder));
            // The temporary stream closes at the end of this statement, so the process number is
            // on disk before the icon is, and another run starting now sees a living owner.
            std::ofstream(icon_dir_->file("owner")) << ::getpid() << "\n";
        }
        const std::string icon_name = config.id + "-tray";
        bool have_icon = false;
        // Four bytes per pixel: a 32 by 32 icon needs exactly 4096. Any other length would make
        // the pixbuf read outside the data, so the stock icon is used instead.
        if (icon_dir_ && config.icon.width > 0 &&
            config.icon.rgba.size() == std::size_t{config.icon.width} * config.icon.height * 4) {
            GBytes* bytes = g_bytes_new(config.icon.rgba.data(), config.icon.rgba.size());
            GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(
                bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(config.icon.width),
                static_cast<int>(config.icon.height), static_cast<int>(config.icon.width * 4));
            g_bytes_unref(bytes);
            const std::string file = icon_dir_->file(icon_name + ".png");
            have_icon = gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
            g_object_unref(pb);
        }
        // The icon is named by its absolute file path rather than through an icon theme path:
        // with a theme path set, AppIndicator's fallback icon was seen to read out of bounds.
        const std::string icon = have_icon ? icon_dir_->file(icon_name + ".png") : "application-x-executable";
        AppIndicator* indicator =
            app_indicator_new(config.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_title(indicator, config.tooltip.c_str());
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* first = nullptr;
        for (const TrayItem& item : config.menu) {
            // An empty id marks a separator, whatever label the item has, so a clickable item
            // needs an id.
            if (item.id.empty()) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
            if (!first) first = widget;
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                    auto* d = static_cast<ItemData*>(p);
                    if (*d->handler) (*d->handler)(TrayEvent{TrayEvent::Kind::menu_item, d->id});
                }),
                new ItemData{this, &handler_, item.id},
                +[](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags{});
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        if (first) app_indicator_set_secondary_activate_target(indicator, first);
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        indicator_ = indicator;
        return {};
    });
    // Two failures are possible: the outer one when the call did not get through to the loop, the
    // inner one from the work itself. Both reach the caller in the same form.
    if (!r) return std::unexpected(r.error());
    return *r;
}

}  // namespace shell::platform::linux
