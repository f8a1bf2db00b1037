// Native windows that each host one web view, and the event loop that drives them.
//
// Window operations may be called from any thread: the window system carries them to the
// event-loop thread (queries wait for their answer there). Handlers run on the event-loop
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/command_bridge.h"
#include "shell/platform/menu.h"
#include "shell/platform/result.h"
#include "shell/platform/tray.h"

namespace shell::platform {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Monitor {
    std::string name;  // empty when the system gives none
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;   // physical pixels
    std::uint32_t height = 0;  // physical pixels
    double scale = 1.0;
};

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size{800, 600};
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool centered = false;
    bool skip_taskbar = false;
    bool always_on_top = false;
    bool show_menu = false;  // shows the application menu (set_app_menu) above the page
    std::optional<Image> icon;
};

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focus_changed };
    Kind kind = Kind::close_requested;
    bool focused = false;  // focus_changed only
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    virtual Status unminimize() = 0;
    // Closes the window at once, without a close request.
    virtual Status close() = 0;
    virtual Status set_title(std::string title) = 0;
    virtual Status center() = 0;
    virtual std::expected<PhysicalSize, std::string> inner_size() = 0;
    virtual Status set_inner_size(LogicalSize size) = 0;
    virtual std::expected<PhysicalPosition, std::string> outer_position() = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    // The monitor the window is on; none when there is no monitor.
    virtual std::expected<std::optional<Monitor>, std::string> current_monitor() = 0;

    // The web view's zoom factor (1 means none).
    virtual Status set_zoom(double factor) = 0;
    // Runs a script in the page; the result is discarded. Fails when it cannot be dispatched.
    virtual Status evaluate_script(std::string script) = 0;
    virtual Status navigate(std::string url) = 0;
    // Sends an event to the page: `payload_json` reaches its listeners as a parsed JSON value.
    // Pages that may not use the bridge receive nothing.
    virtual Status emit(std::string event, std::string payload_json) = 0;
    // Sets the title of the menu item `id` in this window's menu.
    virtual Status set_menu_item_title(std::string_view id, std::string title) = 0;
};

// Return true to keep the window open after a close request.
using WindowEventHandler = std::function<bool(Window& window, const WindowEvent& event)>;
using MenuEventHandler = std::function<void(std::string_view item_id, std::string_view window_label)>;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) = 0;
    virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
    virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;
    // Sends the event to every window.
    virtual void emit_all(std::string event, std::string payload_json) = 0;

    // The menu shown by windows created with `show_menu`; set before they are created.
    virtual void set_app_menu(std::vector<MenuNode> menu) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    virtual void set_menu_event_handler(MenuEventHandler handler) = 0;
    // Pages of `origin` reach the bridge (commands, events, `window.corvane`) only while its
    // rules are open, in the windows that exist and in those made later.
    virtual void set_origin_open(std::string origin, bool open) = 0;

    // Runs `task` on the event-loop thread, later.
    virtual void post(std::function<void()> task) = 0;
    // Runs the event loop until `quit`; returns the exit code given to it.
    virtual int run() = 0;
    virtual void quit(int exit_code) = 0;
};

}  // namespace shell::platform
