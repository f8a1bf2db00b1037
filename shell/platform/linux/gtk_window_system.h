// GTK 3 + WebKitGTK implementation of the window system.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/platform/linux/linux_platform.h"
#include "shell/platform/window_system.h"

namespace shell::platform::linux {

class GtkWindowSystem;

// Because the window is shared, a caller may still hold the object after its GTK widget is gone;
// window_ is then null and alive() says so. shared_from_this() works only once a shared_ptr owns
// the object, so the constructor must not call it.
class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
public:
    GtkWebWindow(GtkWindowSystem& system, const WindowConfig& config);
    ~GtkWebWindow() override;

    const std::string& label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status focus() override;
    Status unminimize() override;
    Status close() override;
    Status set_title(std::string title) override;
    Status center() override;
    std::expected<PhysicalSize, std::string> inner_size() override;
    Status set_inner_size(LogicalSize size) override;
    std::expected<PhysicalPosition, std::string> outer_position() override;
    Status set_outer_position(PhysicalPosition position) override;
    std::expected<std::optional<Monitor>, std::string> current_monitor() override;
    Status set_zoom(double factor) override;
    Status evaluate_script(std::string script) override;
    Status navigate(std::string url) override;
    Status emit(std::string event, std::string payload_json) override;
    Status set_menu_item_title(std::string_view id, std::string title) override;

    // Event-loop thread only.
    WebKitWebView* view() const { return view_; }
    bool alive() const { return window_ != nullptr; }
    const std::string& committed_uri() const { return committed_uri_; }
    void build_menu(const std::vector<MenuNode>& menu, GtkWidget* box);
    GtkWidget* menu_bar() const { return menu_bar_; }  // none without a menu
    // An unknown id gives nullptr, so the result must be tested. The pointer is borrowed: the map
    // takes no GTK reference on the widget.
    GtkWidget* menu_item(std::string_view id) const {
        const auto it = menu_items_.find(id);
        return it == menu_items_.end() ? nullptr : it->second;
    }

private:
    friend class GtkWindowSystem;
    // The return type is exactly that of `f`, so an early exit for a missing window has to be
    // expressible in that type.
    template <class F>
    auto on_window(F f) -> decltype(f());

    void deliver(const std::string& event, const std::string& payload_json);
    void on_load_event(WebKitLoadEvent event);

    static constexpr std::size_t max_pending_events = 256;

    // A plain reference: the window must not be used after the system has been destroyed, even if
    // a caller still holds a shared_ptr to it.
    GtkWindowSystem& system_;
    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    // The transparent std::less<> lets menu_item() look up a string_view without building a
    // std::string.
    std::map<std::string, GtkWidget*, std::less<>> menu_items_;
    GtkWidget* menu_bar_ = nullptr;
    std::string committed_uri_;
    bool page_loaded_ = false;
    // A vector keeps the order of arrival and lets the same event wait several times with
    // different payloads.
    std::vector<std::pair<std::string, std::string>> pending_events_;  // until the page has loaded
};

class GtkWindowSystem final : public WindowSystem {
public:
    explicit GtkWindowSystem(LinuxOptions options);
    ~GtkWindowSystem() override;

    std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
    std::shared_ptr<Window> find_window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    std::expected<std::vector<Monitor>, std::string> monitors() override;
    std::optional<Monitor> primary_monitor() override;
    void emit_all(std::string event, std::string payload_json) override;
    void set_app_menu(std::vector<MenuNode> menu) override;
    void set_command_handler(CommandHandler handler) override;
    void set_window_event_handler(WindowEventHandler handler) override;
    void set_menu_event_handler(MenuEventHandler handler) override;
    void set_origin_open(std::string origin, bool open) override;
    void post(std::function<void()> task) override;
    int run() override;
    void quit(int exit_code) override;

    // Tells call_on_loop() whether it may run the work directly. The id is read without a lock, so
    // it must be set before other threads can call in.
    bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
    // Runs `f` on the event-loop thread and gives its result; waits at most 10 s.
    template <class F>
    auto call_on_loop(F f) -> std::expected<decltype(f()), std::string>;

    // Event-loop thread only.
    std::shared_ptr<GtkWebWindow> window_by_label(std::string_view label);
    void forget(GtkWebWindow* window);
    void dispatch_message(GtkWebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void dispatch_menu(std::string_view id, std::string_view label);
    void dispatch_edit(std::string_view label, const char* command);
    bool dispatch_window_event(GtkWebWindow& window, const WindowEvent& event);
    void serve_asset(WebKitURISchemeRequest* request);
    const BridgePolicy& policy() const { return options_.policy; }
    const std::string& bridge_secret() const { return secret_; }
    std::string bridge_script(std::string_view label) const;
    WebKitWebContext* context() const { return context_; }
    std::optional<Monitor> describe(GdkMonitor* monitor) const;
    void add_load_finished_hook(std::string label, std::function<void()> hook);
    void run_load_finished_hooks(const std::string& label);

private:
    std::expected<std::shared_ptr<Window>, std::string> create_on_loop(const WindowConfig& config);
    // The bridge script of the open rules, in place of the window's scripts.
    void install_bridge_script(GtkWebWindow& window);

    LinuxOptions options_;
    std::thread::id loop_thread_;
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
    std::string secret_;
    // These are owning pointers. Removing an entry frees the window only when no caller holds
    // another shared_ptr to it.
    std::vector<std::shared_ptr<GtkWebWindow>> windows_;
    std::vector<MenuNode> app_menu_;
    CommandHandler command_handler_;
    WindowEventHandler window_event_handler_;
    MenuEventHandler menu_event_handler_;
    // A multimap, so several hooks can wait for the same label; equal keys keep their order of
    // insertion.
    std::multimap<std::string, std::function<void()>> load_hooks_;
};

// On the loop thread `f` runs at once, because queuing it and then waiting would block the very
// thread that has to run it. From another thread it is posted and its result comes back through a
// future. If `f` itself returns an expected, the results are nested: the outer error means the
// loop did not answer, the inner one that `f` failed.
template <class F>
auto GtkWindowSystem::call_on_loop(F f) -> std::expected<decltype(f()), std::string> {
    using R = decltype(f());
    if (on_loop_thread()) {
        if constexpr (std::is_void_v<R>) {
            f();
            return {};
        } else {
            return f();
        }
    }
    // Shared because the task can outlive this call after a timeout and still needs somewhere to
    // store its result. A promise also cannot be copied, which std::function requires of what it
    // holds.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // `f` moves into the task, so it should own what it uses: references to the caller's locals
    // would dangle if it ran after the timeout.
    post([promise, f = std::move(f)]() mutable {
        if constexpr (std::is_void_v<R>) {
            f();
            promise->set_value();
        } else {
            promise->set_value(f());
        }
    });
    // A timeout ends only the wait and does not withdraw the task. If `f` finishes after 12 s, the
    // caller has had an error since second 10, yet the effects of `f` still happen.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::unexpected(std::string("the event loop did not answer"));
    if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
    } else {
        return future.get();
    }
}

}  // namespace shell::platform::linux
