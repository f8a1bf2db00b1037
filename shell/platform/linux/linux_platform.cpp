/*
 * Builds the Linux services as members of one object and gathers them in a Platform for the rest
 * of the shell. The test entry points forward to free functions working on the same window system:
 * those returning a Status go through call(), which runs them on the event-loop thread, while the
 * start_ functions are called directly. make_linux_platform() initialises GTK before it constructs
 * any of this.
 */
#include "shell/platform/linux/linux_platform.h"

#include "shell/platform/linux/appindicator_tray.h"
#include "shell/platform/linux/gtk_window_system.h"
#include "shell/platform/linux/menu_probe.h"
#include "shell/platform/linux/probe.h"
#include "shell/platform/linux/system_services.h"

namespace shell::platform::linux {
namespace {

class GtkPlatform final : public LinuxPlatform {
public:
    explicit GtkPlatform(LinuxOptions options)
        : folders_(environment_),
          store_(environment_),
          windows_(std::move(options)),
          tray_(windows_, runtime_dir()) {}

    Platform platform() override {
        return Platform{windows_, tray_, store_, folders_, environment_, clock_, random_, console_};
    }

    void start_probe(std::string label, std::filesystem::path out_dir) override {
        linux::start_probe(windows_, std::move(label), std::move(out_dir));
    }
    Status activate_menu_entry(std::string label, std::vector<std::size_t> path) override {
        // The arguments are captured by copy because the lambda may still run after call_on_loop()
        // has timed out and this function has returned.
        return call([this, label, path] { return linux::activate_menu_entry(windows_, label, path); });
    }
    Status open_menu(std::string label, std::size_t index) override {
        return call([this, label, index] { return linux::open_menu(windows_, label, index); });
    }
    Status close_menus(std::string label) override {
        return call([this, label] { return linux::close_menus(windows_, label); });
    }
    Status save_screen(std::filesystem::path file) override {
        return call([file] { return linux::save_screen(file); });
    }

    void start_error_probe(std::filesystem::path out_dir, std::function<void()> then) override {
        linux::start_error_probe(windows_, std::move(out_dir), std::move(then));
    }

    void start_panel_probe(std::string origin, std::filesystem::path out_dir) override {
        linux::start_panel_probe(windows_, std::move(origin), std::move(out_dir));
    }

    void start_main_probe(std::string origin, std::filesystem::path out_dir,
                          std::function<void()> then) override {
        linux::start_main_probe(windows_, std::move(origin), std::move(out_dir), std::move(then));
    }

private:
    template <class F>
    Status call(F f) {
        // Two layers of result: `r` fails when the loop did not answer in time, and *r is the
        // Status of `f` itself.
        auto r = windows_.call_on_loop(f);
        if (!r) return std::unexpected(r.error());
        return *r;
    }
    std::filesystem::path runtime_dir() {
        // Only an absolute path is accepted: "/run/user/1000" is used, while an unset, empty or
        // relative value falls back to the temporary folder.
        auto dir = environment_.get("XDG_RUNTIME_DIR");
        return dir && !dir->empty() && dir->front() == '/' ? std::filesystem::path(*dir)
                                                           : folders_.temp_dir();
    }

    // Members are built in this order, whatever the initialiser list says: environment_ must
    // precede folders_ and store_, and runtime_dir() needs environment_ and folders_ before tray_
    // is built. Destruction runs in reverse, so tray_ goes before the windows_ it was given.
    StdioConsole console_;
    SystemClock clock_;
    ProcessEnvironment environment_;
    SystemRandom random_;
    XdgKnownFolders folders_;
    FileKeyValueStore store_;
    GtkWindowSystem windows_;
    AppIndicatorTray tray_;
};

}  // namespace

std::expected<std::unique_ptr<LinuxPlatform>, std::string> make_linux_platform(LinuxOptions options) {
    // Unlike gtk_init(), gtk_init_check() reports a missing display instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    return std::unique_ptr<LinuxPlatform>(new GtkPlatform(std::move(options)));
}

}  // namespace shell::platform::linux
