/*
 * Runs the shell's windows on GTK 3 with a WebKit view in each, and carries commands and events
 * between the pages and the shell. Window methods may be called from elsewhere: they hop to the
 * loop thread, where all GTK and WebKit state is touched, and fail once the window is closed. A
 * page calls through an injected script; the message is checked against policy and secret, goes to
 * the command handler, and its answer is posted back to the loop. Events go the other way and wait
 * until the page has loaded. Destroying a window clears its pointers, reports it and removes it
 * from the shared list.
 */
#include "shell/platform/linux/gtk_window_system.h"

#include <libsoup/soup.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/json_string.h"
#include "base/utf8.h"
#include "shell/platform/window_placement.h"

namespace shell::platform::linux {
namespace {

// The same name appears in the signal detail "script-message-with-reply-received::corvane" and as
// `handlers.corvane` in the bridge script. All three have to change together, or the page's calls
// arrive nowhere.
constexpr const char* handler_name = "corvane";

// Takes over a string that GLib allocated and frees it after copying. Null gives an empty string.
std::string take_string(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// A page's string as its UTF-8 bytes, NUL bytes included.
std::string string_bytes(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may return a null pointer for empty data, and building a std::string from null is
    // undefined, hence the fallback to "".
    std::string out(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return out;
}

// The answer as the page script reads it: [true, value] or [false, "failure text"]. A text
// crosses as a JSON string, so that none of its bytes is lost on the way.
std::string answer_envelope(bool ok, std::string_view text) {
    // The text goes in unquoted, so the caller must have checked that it is valid JSON, as
    // WebKitReplySink::finish does. The answer {"a":1} becomes [true,{"a":1}], while the failure
    // text no file becomes [false,"no file"].
    if (ok) return "[true," + std::string(text) + "]";
    static constexpr base::JsonEscapes escapes = base::json_escapes("\b\t\n\f\r");
    base::OutputBuffer out;
    out.append("[false,");
    base::append_json_string(out, base::to_utf8_lossy(text), escapes);
    out.append("]");
    return out.str();
}

// Returns null unless the image has pixels and exactly four bytes for each, 1024 for 16 by 16, so
// that the pixbuf cannot read past the data. The caller owns the result. The pixbuf holds its own
// reference to the bytes, which is why ours can be dropped at once.
GdkPixbuf* pixbuf_of(const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pb =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pb;
}

// Answers one page invocation on the event-loop thread; owns its references until then.
class WebKitReplySink final : public ReplySink {
public:
    // Takes its own references to the reply and the context, since a command may answer long after
    // the signal handler that received them has returned.
    WebKitReplySink(GtkWindowSystem& system, WebKitScriptMessageReply* reply, JSCContext* context)
        : system_(system),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~WebKitReplySink() override {
        // A command that drops its responder without answering would leave the page's promise
        // pending for good; this settles it with a failure. After a normal answer `reply_` is null
        // and nothing happens.
        if (reply_) finish(false, "the command ended without an answer");
    }
    void resolve(std::string json) override { finish(true, std::move(json)); }
    void reject(std::string text) override { finish(false, std::move(text)); }

private:
    void finish(bool ok, std::string text) {
        // Emptying the members makes the first answer the only one: a second resolve or reject,
        // and later the destructor, find null and do nothing.
        WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
        JSCContext* context = std::exchange(context_, nullptr);
        if (!reply) return;
        // The script engine's objects belong to the loop thread, but a command may finish on
        // another. The task takes the two references along and does not use this object, which may
        // be gone by the time it runs.
        system_.post([reply, context, ok, text = std::move(text)] {
            // The answer crosses to the page as a JSON text, which the page script parses: a value
            // handed over as an object would reach the page with its members reordered.
            const bool json = ok && text.find('\0') == std::string::npos &&
                              g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) && [&] {
                                  // Parsed only to find out whether the text is JSON; the result
                                  // is thrown away. The parser takes a C string and would stop at
                                  // a NUL byte, so texts containing one were ruled out before.
                                  JSCValue* parsed = jsc_value_new_from_json(context, text.c_str());
                                  const bool valid = parsed && !jsc_context_get_exception(context);
                                  if (parsed) g_object_unref(parsed);
                                  return valid;
                              }();
            // A failed parse leaves an exception in the page's context, and it must not linger
            // there into the calls that follow.
            jsc_context_clear_exception(context);
            // Three cases: a success with valid JSON passes as it is, a success with anything else
            // turns into the failure "the answer is not JSON", and a failure keeps its own text.
            const std::string envelope = answer_envelope(json, json || !ok ? text : "the answer is not JSON");
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            if (value) {
                webkit_script_message_reply_return_value(reply, value);
            } else {
                webkit_script_message_reply_return_error_message(reply, "the answer cannot reach the page");
            }
            if (value) g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    GtkWindowSystem& system_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// WebKit's URL patterns match a host, never a port: the pattern leaves the port out, and the
// bridge script checks the page's exact origin itself.
std::string url_pattern_of(std::string_view origin) {
    const std::size_t scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return std::string(origin) + "/*";
    std::string_view host = origin.substr(scheme_end + 3);
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return std::string(origin.substr(0, scheme_end + 3)) + std::string(host) + "/*";
}

// A JavaScript string literal of our own configuration text.
std::string js_string(std::string_view text) {
    // Quotes and backslashes get a backslash, so a"b becomes "a\"b". Control characters are left
    // out rather than escaped, since a raw line break would end the literal and break the whole
    // script.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

// Holds copies, not references into the menu tree: set_app_menu can replace that tree while
// windows built from the old one are still open.
struct MenuItemData {
    GtkWindowSystem* system;
    std::string label;
    std::string id;
};

struct EditItem {
    const char* text;     // the toolkit's own label, in its translation domain
    guint key;            // with Ctrl
    const char* command;  // the web view's editing command
};

// Returns null for the kinds that are not editing commands, which build_menu then treats as
// ordinary items. The entries are static, so the pointers stay valid after the return.
const EditItem* edit_item(MenuNode::Kind kind) {
    static constexpr EditItem cut{"Cu_t", GDK_KEY_x, WEBKIT_EDITING_COMMAND_CUT};
    static constexpr EditItem copy{"_Copy", GDK_KEY_c, WEBKIT_EDITING_COMMAND_COPY};
    static constexpr EditItem paste{"_Paste", GDK_KEY_v, WEBKIT_EDITING_COMMAND_PASTE};
    static constexpr EditItem select_all{"Select _All", GDK_KEY_a, WEBKIT_EDITING_COMMAND_SELECT_ALL};
    switch (kind) {
        case MenuNode::Kind::cut:
            return &cut;
        case MenuNode::Kind::copy:
            return &copy;
        case MenuNode::Kind::paste:
            return &paste;
        case MenuNode::Kind::select_all:
            return &select_all;
        default:
            return nullptr;
    }
}

struct EditItemData {
    GtkWindowSystem* system;
    std::string label;
    const char* command;
};

}  // namespace

// ---------------------------------------------------------------- windows

GtkWebWindow::GtkWebWindow(GtkWindowSystem& system, const WindowConfig& config)
    : system_(system), label_(config.label) {}

// The widgets belong to GTK and go with the toplevel window. The content manager is the one
// reference held here, and it stays valid after the window has been destroyed.
GtkWebWindow::~GtkWebWindow() {
    if (content_) g_object_unref(content_);
}

// Runs `f` on the loop thread and merges the two possible errors, a call that did not reach the
// loop and a failure of `f` itself, into one result. The closed check happens on the loop, where
// windows are destroyed, so `window_` cannot change between the check and the use. The shared
// pointer keeps the object alive while `f` runs, even when `f` closes the window and the system
// forgets it; the window must therefore already be held by a shared pointer.
template <class F>
auto GtkWebWindow::on_window(F f) -> decltype(f()) {
    using R = decltype(f());
    auto self = shared_from_this();
    auto r = system_.call_on_loop([self, f]() mutable -> R {
        if (!self->window_) return std::unexpected(std::string("the window is closed"));
        return f();
    });
    if (!r) return std::unexpected(r.error());
    return std::move(*r);
}

Status GtkWebWindow::show() {
    return on_window([this]() -> Status {
        gtk_widget_show(window_);
        return {};
    });
}

Status GtkWebWindow::hide() {
    return on_window([this]() -> Status {
        gtk_widget_hide(window_);
        return {};
    });
}

Status GtkWebWindow::focus() {
    return on_window([this]() -> Status {
        gtk_window_present(GTK_WINDOW(window_));
        return {};
    });
}

Status GtkWebWindow::unminimize() {
    return on_window([this]() -> Status {
        gtk_window_deiconify(GTK_WINDOW(window_));
        return {};
    });
}

// Destroys the window directly, so the close request handler is not asked and cannot keep it open.
// The destroy signal runs within this call: when it returns, the pointers are cleared and the
// window has left the list.
Status GtkWebWindow::close() {
    return on_window([this]() -> Status {
        gtk_widget_destroy(window_);
        return {};
    });
}

Status GtkWebWindow::set_title(std::string title) {
    return on_window([this, title]() -> Status {
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        return {};
    });
}

Status GtkWebWindow::center() {
    return on_window([this]() -> Status {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* gw = gtk_widget_get_window(window_);
        // A window that has not been realised has no GdkWindow and so no monitor of its own. The
        // primary monitor stands in for it, and the first one in turn where the display names no
        // primary.
        GdkMonitor* monitor =
            gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::unexpected(std::string("no monitor"));
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // The size the window takes, also before it is shown (then the one it will be given).
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        // The work area leaves out panels and docks. It, the window size and the move are all in
        // GTK's logical units, so no scale factor belongs here.
        const WindowCorner corner = centred_in({area.x, area.y, area.width, area.height}, w, h);
        gtk_window_move(GTK_WINDOW(window_), corner.x, corner.y);
        return {};
    });
}

std::expected<PhysicalSize, std::string> GtkWebWindow::inner_size() {
    return on_window([this]() -> std::expected<PhysicalSize, std::string> {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        // GTK counts in logical units and callers expect physical ones: a window of 800 by 600 at
        // scale 2 is reported as 1600 by 1200. The lower bound of 0 keeps a negative number from
        // turning into a huge unsigned one.
        const int s = gtk_widget_get_scale_factor(window_);
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)),
                            static_cast<std::uint32_t>(std::max(0, h * s))};
    });
}

Status GtkWebWindow::set_inner_size(LogicalSize size) {
    return on_window([this, size]() -> Status {
        // Rounded to the nearest unit, so 800.6 asks for 801, while 0.4 becomes 0 and is refused
        // below. create_on_loop raises such a size to 1 instead.
        const int w = static_cast<int>(std::lround(size.width));
        const int h = static_cast<int>(std::lround(size.height));
        if (w <= 0 || h <= 0) return std::unexpected(std::string("invalid window size"));
        // A window that cannot be resized takes its size from what its content requests and does
        // not follow gtk_window_resize, so the web view has to ask for the new size.
        if (!gtk_window_get_resizable(GTK_WINDOW(window_)))
            gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
        gtk_window_resize(GTK_WINDOW(window_), w, h);
        return {};
    });
}

std::expected<PhysicalPosition, std::string> GtkWebWindow::outer_position() {
    return on_window([this]() -> std::expected<PhysicalPosition, std::string> {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        const int s = gtk_widget_get_scale_factor(window_);
        return PhysicalPosition{x * s, y * s};
    });
}

// Wayland lets no client place its windows: the compositor does, so a move is a no-op there
// and the position read back is not where the window is.
Status GtkWebWindow::set_outer_position(PhysicalPosition p) {
    return on_window([this, p]() -> Status {
#ifdef GDK_WINDOWING_WAYLAND
        // Reports success without moving anything, so callers that restore a saved position need
        // no special case.
        if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window_))) return {};
#endif
        // The reverse of outer_position, with whole-number division: at scale 2 a request for x =
        // 101 moves the window to 50 and reads back as 100. The lower bound of 1 rules out a
        // division by zero.
        const int s = std::max(1, gtk_widget_get_scale_factor(window_));
        gtk_window_move(GTK_WINDOW(window_), p.x / s, p.y / s);
        return {};
    });
}

std::expected<std::optional<Monitor>, std::string> GtkWebWindow::current_monitor() {
    return on_window([this]() -> std::expected<std::optional<Monitor>, std::string> {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* gw = gtk_widget_get_window(window_);
        GdkMonitor* monitor =
            gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        // Having no monitor is a valid answer, an empty optional; the error is kept for a closed
        // window or a call that did not reach the loop.
        if (!monitor) return std::optional<Monitor>{};
        return system_.describe(monitor);
    });
}

Status GtkWebWindow::set_zoom(double factor) {
    return on_window([this, factor]() -> Status {
        // The finite check is needed besides the comparison, because NaN is not <= 0 and would get
        // through.
        if (!std::isfinite(factor) || factor <= 0) return std::unexpected(std::string("invalid zoom factor"));
        webkit_web_view_set_zoom_level(view_, factor);
        return {};
    });
}

Status GtkWebWindow::evaluate_script(std::string script) {
    return on_window([this, script]() -> Status {
        // The length is passed explicitly, so the script is not cut at a NUL byte. No callback is
        // given: success means the script was handed over, and an exception it throws is not
        // reported here.
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Status GtkWebWindow::navigate(std::string url) {
    return on_window([this, url]() -> Status {
        webkit_web_view_load_uri(view_, url.c_str());
        return {};
    });
}

Status GtkWebWindow::emit(std::string event, std::string payload_json) {
    return on_window([this, event, payload_json]() -> Status {
        // Both texts later travel as GVariant strings, which must be valid UTF-8. Checking before
        // the queue lets the caller learn of a bad event even while the page is still loading.
        if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
            !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr))
            return std::unexpected(std::string("the event is not UTF-8"));
        // Until the page has loaded it has no listener yet: its events wait for it.
        if (!page_loaded_) {
            // The queue is bounded, so a page that never finishes loading cannot make it grow
            // without end. When it is full the earliest events are kept, newer ones are dropped,
            // and the call still returns success.
            if (pending_events_.size() < max_pending_events)
                pending_events_.emplace_back(event, payload_json);
            return {};
        }
        deliver(event, payload_json);
        return {};
    });
}

void GtkWebWindow::deliver(const std::string& event, const std::string& payload_json) {
    // Asks about the document that is really in the view, as last committed. The rules are read on
    // delivery, so an event that waited for the load is judged by the policy of that later moment.
    if (!system_.policy().allows(label_, committed_uri_)) return;  // this page receives no events
    GVariantDict args;
    // Name and payload go in as arguments of the function and are not pasted into its source, so
    // quotes or line breaks in them need no escaping.
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
    // The function is missing in a page that did not get the bridge script; the test keeps the
    // call from throwing there.
    static constexpr char body[] =
        "if (typeof window.__corvane_dispatch === 'function') window.__corvane_dispatch(name, payload);";
    webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

// Follows one page load through its stages. From the start of a load events are queued, the commit
// settles which address the document has, and the finish lets the queue out. deliver depends on
// this order, since it judges by the committed address.
void GtkWebWindow::on_load_event(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        page_loaded_ = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view_);
        // Updated only on commit: until then the old document is still the one running, and both
        // its calls and the events for it must be judged by its own address.
        committed_uri_ = uri ? uri : "";
    } else if (event == WEBKIT_LOAD_FINISHED) {
        page_loaded_ = true;
        // The queue is emptied before the first delivery, and `page_loaded_` is already true, so
        // an event emitted from now on goes straight out instead of back into the list. Waiting
        // events leave in the order they came, ahead of the hooks below.
        for (const auto& [name, payload] : std::exchange(pending_events_, {})) deliver(name, payload);
        system_.run_load_finished_hooks(label_);
    }
}

Status GtkWebWindow::set_menu_item_title(std::string_view id, std::string title) {
    return on_window([this, id = std::string(id), title]() -> Status {
        // The map holds only items that were built with an id. It is filled when the window is
        // created and cleared when it is destroyed, so the widget pointers found in it are still
        // valid.
        const auto it = menu_items_.find(id);
        if (it == menu_items_.end()) return std::unexpected("no menu item " + id);
        gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), title.c_str());
        return {};
    });
}

// Builds the menu bar from the tree with an explicit stack instead of recursion. Each level
// remembers its next node: for File with Open and Quit, followed by Help, the loop adds File,
// pushes its children, adds Open and Quit, pops, and goes on with Help.
void GtkWebWindow::build_menu(const std::vector<MenuNode>& menu, GtkWidget* box) {
    GtkWidget* bar = gtk_menu_bar_new();
    menu_bar_ = bar;
    struct Level {
        const std::vector<MenuNode>* nodes;
        std::size_t next;
        GtkMenuShell* shell;
    };
    std::vector<Level> stack{{&menu, 0, GTK_MENU_SHELL(bar)}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.nodes->size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before the node is handled, so the loop resumes at the next
        // sibling once a submenu is done. Pushing a level can reallocate the stack and leave `top`
        // dangling, which is why the shell is copied now and `top` is not used after the push.
        const MenuNode& node = (*top.nodes)[top.next++];
        GtkMenuShell* shell = top.shell;
        if (node.kind == MenuNode::Kind::separator) {
            gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
            continue;
        }
        if (const EditItem* edit = edit_item(node.kind)) {
            // The toolkit's own text and shortcut; it acts on this window's web view. The shortcut
            // is only shown: the key itself reaches the web view, which does the same, and the
            // page's own key handlers still see it.
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(g_dgettext("gtk30", edit->text));
            if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(item)); text && GTK_IS_ACCEL_LABEL(text))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), edit->key, GDK_CONTROL_MASK);
            gtk_menu_shell_append(shell, item);
            auto* data = new EditItemData{&system_, label_, edit->command};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                    auto* d = static_cast<EditItemData*>(p);
                    d->system->dispatch_edit(d->label, d->command);
                }),
                data, +[](gpointer p, GClosure*) { delete static_cast<EditItemData*>(p); }, GConnectFlags{});
            continue;
        }
        GtkWidget* item = gtk_menu_item_new_with_label(node.label.c_str());
        gtk_menu_shell_append(shell, item);
        // Only items with an id can be renamed later. When two share an id the later one takes the
        // entry, and a rename reaches only that one.
        if (!node.id.empty()) menu_items_[node.id] = item;
        if (node.kind == MenuNode::Kind::submenu) {
            GtkWidget* sub = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
            // At the depth limit the submenu item still appears, but its children are not built
            // and it opens empty. This bounds the stack whatever tree is passed in.
            if (static_cast<int>(stack.size()) < max_menu_depth)
                stack.push_back({&node.children, 0, GTK_MENU_SHELL(sub)});
        } else {
            auto* data = new MenuItemData{&system_, label_, node.id};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                    auto* d = static_cast<MenuItemData*>(p);
                    d->system->dispatch_menu(d->id, d->label);
                }),
                data, +[](gpointer p, GClosure*) { delete static_cast<MenuItemData*>(p); }, GConnectFlags{});
        }
    }
    // The bar scrolls sideways in a window narrower than its items, so that it never sets
    // the window's smallest width; a scroll bar under it shows when it does.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(scroller), bar);
    if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scroller)); viewport && GTK_IS_VIEWPORT(viewport))
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(box), scroller, FALSE, FALSE, 0);
}

// ---------------------------------------------------------------- window system

GtkWindowSystem::GtkWindowSystem(LinuxOptions options)
    : options_(std::move(options)), loop_thread_(std::this_thread::get_id()) {
    WebKitWebsiteDataManager* data = nullptr;
    // Without a data folder the web data lives in memory and is gone with the process. With one,
    // the cache goes to its own folder if given and to "Cache" inside the data folder otherwise.
    if (!options_.web_data_dir.empty()) {
        const std::string base = options_.web_data_dir.string();
        const std::string cache =
            (options_.web_cache_dir.empty() ? options_.web_data_dir / "Cache" : options_.web_cache_dir)
                .string();
        data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                        "base-data-directory", base.c_str(),
                                                        "base-cache-directory", cache.c_str(), nullptr));
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Has to happen before a window loads a page of this scheme. WebKit keeps the bare `this`, so
    // the system must not be moved or destroyed while pages can still ask for assets.
    webkit_web_context_register_uri_scheme(
        context_, options_.assets.scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkWindowSystem*>(self)->serve_asset(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Lets WebKit treat the shell's own pages as secure, like HTTPS ones; some web features are
    // withheld from pages that are not.
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.assets.scheme.c_str());

    // 24 random bytes become a secret of 48 hex digits, the high half of each byte first: 0x3F is
    // written "3f". Hex digits need no escaping when the secret is placed between quotes in the
    // bridge script.
    std::array<std::byte, 24> bytes{};
    if (::getentropy(bytes.data(), bytes.size()) != 0) {
        // Without entropy the bridge would be guessable: leave it closed to every page.
        secret_.clear();
    } else {
        static constexpr char hex[] = "0123456789abcdef";
        for (std::byte b : bytes) {
            secret_.push_back(hex[std::to_integer<unsigned>(b) >> 4]);
            secret_.push_back(hex[std::to_integer<unsigned>(b) & 0xF]);
        }
    }
}

GtkWindowSystem::~GtkWindowSystem() {
    // The application that handled events may already be gone.
    command_handler_ = nullptr;
    window_event_handler_ = nullptr;
    menu_event_handler_ = nullptr;
    load_hooks_.clear();
    // Destroying a window runs its destroy handler, which calls forget and erases from `windows_`.
    // Walking a list moved out beforehand keeps that from disturbing the loop, and the moved
    // pointers keep each object alive while its handler runs.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& w : windows)
        if (w->window_) gtk_widget_destroy(w->window_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_object_unref(context_);
}

std::string GtkWindowSystem::bridge_script(std::string_view label) const {
    // The secret and the origins are our own text; nothing of a page is spliced into this source.
    std::string origins;
    // A rule counts for this window if it is open and either names the label or names no window at
    // all. The accepted origins are joined as quoted literals into the array that the script
    // searches for the page's own origin.
    for (const auto& rule : options_.policy.rules)
        if (rule.open && (rule.windows.empty() ||
                          std::find(rule.windows.begin(), rule.windows.end(), label) != rule.windows.end()))
            origins += (origins.empty() ? "" : ", ") + js_string(rule.origin);
    // The script runs before the page's own, so invoke works with the JSON and Promise functions
    // as they were then, even if the page replaces them later. The secret stays inside the
    // closure; `window.corvane` offers only invoke and listen. An answer arrives as the text made
    // by answer_envelope, whose first element decides whether the promise resolves with the second
    // or rejects with it. Events enter through `__corvane_dispatch`, which walks a copy of the
    // listener list, so a listener may remove itself while it is being called.
    return std::string(R"JS((() => {
  if (![)JS") +
           origins + R"JS(].includes(location.protocol + '//' + location.host)) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.corvane;
  if (!channel || window.corvane) return;
  const post = channel.postMessage.bind(channel);
  const secret = ")JS" +
           secret_ + R"JS(";
  const listeners = new Map();
  const stringify = JSON.stringify, parse = JSON.parse, isArray = Array.isArray;
  const reject = Promise.reject.bind(Promise), resolve = Promise.resolve.bind(Promise);
  const text = (e) => {
    try { return typeof e === 'string' ? e : (e && e.message !== undefined ? String(e.message) : String(e)); }
    catch (_) { return 'unknown error'; }
  };
  const api = Object.freeze({
    // Always a promise that settles: what cannot be sent is refused at once, naming the command.
    invoke(cmd, args) {
      let name;
      try { name = String(cmd); } catch (e) { return reject('invalid command name: ' + text(e)); }
      const refuse = (why) => reject('invalid args for command `' + name + '`: ' + why);
      const value = args === undefined ? {} : args;
      if (value === null || typeof value !== 'object' || isArray(value))
        return refuse('the arguments of a command must be an object');
      let json;
      try { json = stringify(value); } catch (e) { return refuse(text(e)); }
      if (typeof json !== 'string') return refuse('the arguments of a command must be an object');
      let sent;
      try { sent = post({ secret, cmd: name, args: json }); } catch (e) { return reject(name + ': ' + text(e)); }
      return resolve(sent).then((answer) => {
        let pair;
        try { pair = parse(answer); } catch (e) { return reject(name + ': ' + text(e)); }
        return pair[0] ? pair[1] : reject(pair[1]);
      }, (e) => reject(text(e)));
    },
    listen(name, fn) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
      return () => { const l = listeners.get(name) || []; const i = l.indexOf(fn); if (i >= 0) l.splice(i, 1); };
    },
  });
  const dispatch = (name, payload) => {
    const value = JSON.parse(payload);
    for (const fn of (listeners.get(name) || []).slice()) {
      try { fn(value); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, 'corvane', { value: api });
  Object.defineProperty(window, '__corvane_dispatch', { value: dispatch });
})();)JS";
}

// Can be called again at any time: the old script is removed first, so a window has at most one
// and it matches the current rules. With no secret or no open rule the removal is all that
// happens, and new documents get no bridge.
void GtkWindowSystem::install_bridge_script(GtkWebWindow& window) {
    webkit_user_content_manager_remove_all_scripts(window.content_);
    if (secret_.empty()) return;
    // WebKit's URL patterns cannot name a port: they select by scheme and host, and the
    // script itself checks the whole origin.
    std::vector<std::string> patterns;
    for (const auto& rule : options_.policy.rules)
        if (rule.open) patterns.push_back(url_pattern_of(rule.origin));
    if (patterns.empty()) return;
    // An array of bare pointers ending in null, as WebKit expects. They point into `patterns`,
    // which must stay unchanged until the script object has been made.
    std::vector<const char*> allow;
    for (const auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    const std::string source = bridge_script(window.label());
    // Goes into the top frame only, so frames embedded in a page get no `window.corvane`, and at
    // document start, so it is there before the page's first script asks for it.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(window.content_, script);
    webkit_user_script_unref(script);
}

void GtkWindowSystem::set_origin_open(std::string origin, bool open) {
    // Documents loaded from now on get the script of the new rules; the documents already
    // loaded keep their `window.corvane`, which the policy answers from now on.
    post([this, origin = std::move(origin), open] {
        // The rules change first, because the scripts are then built from them. Being posted, this
        // runs on the loop thread, where the policy is also read; the call itself returns before
        // the change has happened.
        options_.policy.set_open(origin, open);
        for (const auto& w : windows_)
            if (w->content_) install_bridge_script(*w);
    });
}

std::expected<std::shared_ptr<Window>, std::string> GtkWindowSystem::create_window(
    const WindowConfig& config) {
    auto r = call_on_loop([this, config] { return create_on_loop(config); });
    if (!r) return std::unexpected(r.error());
    return *r;
}

// Runs on the loop thread in a fixed order: the window, the content manager with the bridge, the
// view that uses it, the menu, the signals, and only then the load and the showing. The bridge
// must be in place before the load begins, or the first document would go without it.
std::expected<std::shared_ptr<Window>, std::string> GtkWindowSystem::create_on_loop(
    const WindowConfig& config) {
    if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
    // The label is how the policy, the menu events and find_window tell windows apart, so it has
    // to be unique among the open ones. The label of a destroyed window is free again.
    if (window_by_label(config.label))
        return std::unexpected("a window labelled " + config.label + " already exists");
    auto w = std::make_shared<GtkWebWindow>(*this, config);
    GtkWindow* gw = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    w->window_ = GTK_WIDGET(gw);
    gtk_window_set_title(gw, config.title.c_str());
    gtk_window_set_role(gw, config.label.c_str());  // tells the windows apart on the X server
    // Rounded and raised to at least 1, because GTK accepts no default size of 0.
    const int width = std::max(1, static_cast<int>(std::lround(config.inner_size.width)));
    const int height = std::max(1, static_cast<int>(std::lround(config.inner_size.height)));
    gtk_window_set_default_size(gw, width, height);
    gtk_window_set_resizable(gw, config.resizable);
    gtk_window_set_decorated(gw, config.decorations);
    gtk_window_set_deletable(gw, config.closable);
    gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
    gtk_window_set_keep_above(gw, config.always_on_top);
    // The hint asks the window manager for a dialog, usually drawn without the minimise and
    // maximise buttons. It cannot take away just one of them, so it is used only when both are
    // unwanted.
    if (!config.maximizable && !config.minimizable) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (config.centered) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    if (config.icon) {
        if (GdkPixbuf* pb = pixbuf_of(*config.icon)) {
            gtk_window_set_icon(gw, pb);
            g_object_unref(pb);
        }
    }

    w->content_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content_, handler_name,
                                                                           nullptr);
    install_bridge_script(*w);
    // The signals get a bare pointer. The list in `windows_` keeps the object alive until the
    // destroy handler removes it, and the handlers that may end its life take a shared pointer for
    // the time they run.
    GtkWebWindow* raw = w.get();
    g_signal_connect(w->content_, "script-message-with-reply-received::corvane",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer p) -> gboolean {
                         auto* win = static_cast<GtkWebWindow*>(p);
                         win->system_.dispatch_message(*win, message, reply);
                         // Tells WebKit that the message is taken and its reply may come later;
                         // the sink holds a reference to the reply until then.
                         return TRUE;
                     }),
                     raw);

    w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", w->content_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // A fixed-size window shrinks to what its content requests and ignores the default size set
    // above, so the view has to request it.
    if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view_), width, height);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu is copied into widgets at this point. A later set_app_menu affects only windows
    // created after it.
    if (config.show_menu && !app_menu_.empty()) w->build_menu(app_menu_, box);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(gw), box);

    g_signal_connect(gw, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         auto* win = static_cast<GtkWebWindow*>(p);
                         // The handler may close the window itself, which drops it from the list;
                         // this pointer keeps the object alive until the handler has returned.
                         auto self = win->shared_from_this();
                         // TRUE stops GTK from going on to destroy the window, so a handler that
                         // returns true keeps it open. False, also the answer when no handler is
                         // set, lets it close.
                         return win->system_.dispatch_window_event(
                                    *win, WindowEvent{WindowEvent::Kind::close_requested})
                                    ? TRUE
                                    : FALSE;
                     }),
                     raw);
    g_signal_connect(gw, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* win = static_cast<GtkWebWindow*>(p);
                         auto self = win->shared_from_this();
                         // The pointers are cleared before the event goes out, so a handler that
                         // still calls a method of this window gets the "closed" error instead of
                         // touching a dying widget. Forgetting comes last, since it may drop the
                         // final reference besides `self`.
                         win->window_ = nullptr;
                         win->view_ = nullptr;
                         win->menu_items_.clear();
                         win->menu_bar_ = nullptr;
                         win->system_.dispatch_window_event(*win, WindowEvent{WindowEvent::Kind::destroyed});
                         win->system_.forget(win);
                     }),
                     raw);
    g_signal_connect(
        gw, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
            auto* win = static_cast<GtkWebWindow*>(p);
            win->system_.dispatch_window_event(*win, WindowEvent{WindowEvent::Kind::focus_changed, true});
            // FALSE lets GTK's own focus handling run as well; without it the widgets inside would
            // not learn of the change.
            return FALSE;
        }),
        raw);
    g_signal_connect(
        gw, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
            auto* win = static_cast<GtkWebWindow*>(p);
            win->system_.dispatch_window_event(*win, WindowEvent{WindowEvent::Kind::focus_changed, false});
            return FALSE;
        }),
        raw);
    g_signal_connect(w->view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                         static_cast<GtkWebWindow*>(p)->on_load_event(event);
                     }),
                     raw);

    // Listed before the load and before it is shown, because both can set off events whose
    // handlers look the window up by its label.
    windows_.push_back(w);
    webkit_web_view_load_uri(w->view_, config.url.c_str());
    // Shows the content but not the toplevel, so a window configured as invisible is complete and
    // needs only a show later.
    gtk_widget_show_all(box);
    if (config.visible) {
        // Presenting also asks for the keyboard focus; a plain show makes no such request.
        if (config.focused)
            gtk_window_present(gw);
        else
            gtk_widget_show(GTK_WIDGET(gw));
    }
    return std::shared_ptr<Window>(w);
}

std::shared_ptr<GtkWebWindow> GtkWindowSystem::window_by_label(std::string_view label) {
    // A window whose widget is gone can still be in the list while its destroy handler runs; it
    // must not be found again.
    for (const auto& w : windows_)
        if (w->window_ && w->label_ == label) return w;
    return nullptr;
}

void GtkWindowSystem::forget(GtkWebWindow* window) {
    std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
}

std::shared_ptr<Window> GtkWindowSystem::find_window(std::string_view label) {
    auto r = call_on_loop(
        [this, label = std::string(label)] { return std::shared_ptr<Window>(window_by_label(label)); });
    // A call that does not get through to the loop looks the same as an unknown label: both give
    // null.
    return r ? *r : nullptr;
}

std::vector<std::shared_ptr<Window>> GtkWindowSystem::windows() {
    auto r = call_on_loop([this] {
        std::vector<std::shared_ptr<Window>> out;
        for (const auto& w : windows_)
            if (w->window_) out.push_back(w);
        return out;
    });
    return r ? *r : std::vector<std::shared_ptr<Window>>{};
}

namespace {

// The connector ("DP-1"), which tells two monitors of one model apart; else the model.
std::string monitor_name(GdkMonitor* monitor) {
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        // The connector name can only be asked for by index, so the monitor is first looked up in
        // the display's list. If it is no longer there, or has no connector name, the model is
        // used, and an empty string failing that.
        if (gdk_display_get_monitor(display, i) != monitor) continue;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        char* plug = gdk_screen_get_monitor_plug_name(gdk_display_get_default_screen(display), i);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (plug) return take_string(plug);
    }
    const char* model = gdk_monitor_get_model(monitor);
    return model ? model : "";
}

}  // namespace

// GTK 3 knows only whole-number scale factors: a monitor set to 150 % reports 1 or 2.
std::optional<Monitor> GtkWindowSystem::describe(GdkMonitor* monitor) const {
    if (!monitor) return std::nullopt;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // Position and size are both multiplied by the scale: a monitor of 1920 by 1080 logical units
    // at x = 1920 with scale 2 is described as 3840 by 2160 at x = 3840. outer_position scales in
    // the same way, so the two can be compared.
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return Monitor{monitor_name(monitor),
                   g.x * s,
                   g.y * s,
                   static_cast<std::uint32_t>(std::max(0, g.width * s)),
                   static_cast<std::uint32_t>(std::max(0, g.height * s)),
                   static_cast<double>(s)};
}

std::expected<std::vector<Monitor>, std::string> GtkWindowSystem::monitors() {
    auto r = call_on_loop([this] {
        std::vector<Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        // Without a display the list is empty, and the call still counts as a success.
        const int n = display ? gdk_display_get_n_monitors(display) : 0;
        for (int i = 0; i < n; ++i)
            if (auto m = describe(gdk_display_get_monitor(display, i))) out.push_back(*m);
        return out;
    });
    if (!r) return std::unexpected(r.error());
    return *r;
}

std::optional<Monitor> GtkWindowSystem::primary_monitor() {
    auto r = call_on_loop([this] {
        GdkDisplay* display = gdk_display_get_default();
        // A display may name no primary monitor; describe turns the null into an empty result.
        return display ? describe(gdk_display_get_primary_monitor(display)) : std::nullopt;
    });
    return r ? *r : std::nullopt;
}

void GtkWindowSystem::emit_all(std::string event, std::string payload_json) {
    // Works on a copy of the list, so a window that closes in the meantime does not disturb the
    // loop. Its emit then fails, and that is ignored so that the remaining windows still get the
    // event.
    for (const auto& w : windows()) (void)w->emit(event, payload_json);
}

// This and the setters below store their value on the loop thread. The members are read there too,
// so they need no lock.
void GtkWindowSystem::set_app_menu(std::vector<MenuNode> menu) {
    (void)call_on_loop([this, menu = std::move(menu)]() mutable { app_menu_ = std::move(menu); });
}
void GtkWindowSystem::set_command_handler(CommandHandler h) {
    (void)call_on_loop([this, h = std::move(h)]() mutable { command_handler_ = std::move(h); });
}
void GtkWindowSystem::set_window_event_handler(WindowEventHandler h) {
    (void)call_on_loop([this, h = std::move(h)]() mutable { window_event_handler_ = std::move(h); });
}
void GtkWindowSystem::set_menu_event_handler(MenuEventHandler h) {
    (void)call_on_loop([this, h = std::move(h)]() mutable { menu_event_handler_ = std::move(h); });
}

void GtkWindowSystem::post(std::function<void()> task) {
    // The task lives on the heap until GLib has run it and then frees it through the destroy
    // function. Adding an idle source is allowed from any thread, which makes post the way in from
    // other threads. The priority is raised from idle to default, so a steady stream of window
    // events does not hold the tasks back, and the source is removed after one run.
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

int GtkWindowSystem::run() {
    if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    return exit_code_;
}

void GtkWindowSystem::quit(int exit_code) {
    // Posted so that the code and the loop are touched on the loop thread only. Tasks posted
    // earlier run first, and a quit that comes before run waits in the queue until the loop turns.
    post([this, exit_code] {
        exit_code_ = exit_code;
        if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_quit(loop_);
    });
}

// Each refusal answers the page at once and returns, so a call is not left hanging. Whether the
// page may call at all is settled before anything in the message is read, and the command and its
// arguments are taken out only after the secret has matched.
void GtkWindowSystem::dispatch_message(GtkWebWindow& window, JSCValue* message,
                                       WebKitScriptMessageReply* reply) {
    auto refuse = [reply](const char* text) {
        webkit_script_message_reply_return_error_message(reply, text);
    };
    // The policy is asked on each call, so closing an origin takes effect even for documents that
    // still hold `window.corvane` from before.
    if (secret_.empty() || !options_.policy.allows(window.label(), window.committed_uri()))
        return refuse("this page may not call the shell");
    if (!jsc_value_is_object(message)) return refuse("malformed invocation");
    JSCValue* secret = jsc_value_object_get_property(message, "secret");
    // The type test comes first, since only a string is worth comparing; a missing property comes
    // back as undefined and fails here like a wrong secret.
    const bool trusted = jsc_value_is_string(secret) && take_string(jsc_value_to_string(secret)) == secret_;
    g_object_unref(secret);
    if (!trusted) return refuse("this page may not call the shell");
    // The name and the arguments' JSON text come as strings, taken whole (a NUL byte included).
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    JSCValue* args = jsc_value_object_get_property(message, "args");
    const bool well_formed = jsc_value_is_string(cmd) && jsc_value_is_string(args);
    std::string name = well_formed ? string_bytes(cmd) : "";
    std::string json = well_formed ? string_bytes(args) : "";
    g_object_unref(cmd);
    g_object_unref(args);
    // The bridge script sends at least "{}", so an empty text did not come from a proper call.
    if (!well_formed || json.empty()) return refuse("the arguments of a command must be an object");
    if (!command_handler_) return refuse("the shell accepts no commands yet");
    // From here on the reply belongs to the sink. The handler can keep the responder and answer
    // later from another thread, or drop it, in which case the sink's destructor sends the
    // failure.
    auto sink = std::make_shared<WebKitReplySink>(*this, reply, jsc_value_get_context(message));
    command_handler_(CommandRequest{window.label(), origin_of(window.committed_uri()).value_or(""),
                                    std::move(name), std::move(json)},
                     CommandResponder(std::move(sink)));
}

void GtkWindowSystem::dispatch_menu(std::string_view id, std::string_view label) {
    if (menu_event_handler_) menu_event_handler_(id, label);
}

void GtkWindowSystem::dispatch_edit(std::string_view label, const char* command) {
    // Looked up by label at the moment of the click, so a window that has gone in the meantime is
    // passed over.
    if (auto w = window_by_label(label); w && w->view_)
        webkit_web_view_execute_editing_command(w->view_, command);
}

bool GtkWindowSystem::dispatch_window_event(GtkWebWindow& window, const WindowEvent& event) {
    // Without a handler the event counts as not stopped, so a close request then goes ahead.
    return window_event_handler_ ? window_event_handler_(window, event) : false;
}

void GtkWindowSystem::serve_asset(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    // The full origin has to match, not just the scheme, so an address with the right scheme and
    // another host gets "not found". A resolver that was not set leads to the same answer.
    if (uri && origin_of(uri) == options_.assets.origin() && options_.assets.resolve) {
        // The resolver gets a path relative to the asset root: "/index.html" becomes "index.html",
        // and the bare root "/" becomes an empty string.
        std::string_view p = path ? path : "";
        while (!p.empty() && p.front() == '/') p.remove_prefix(1);
        asset = options_.assets.resolve(p);
    }
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        // WebKit copies the error, so it is freed here. Each request must be finished exactly
        // once, hence the return that follows.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Copies the body, because WebKit reads the stream after this function has returned and
    // `asset` is gone.
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    // The response takes over these headers when they are set below, which is why they are missing
    // from the releases at the end.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!asset->content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset->content_security_policy.c_str());
    // Makes the page rely on the content type given above instead of guessing one from the bytes,
    // so each asset needs the right type.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkWindowSystem::add_load_finished_hook(std::string label, std::function<void()> hook) {
    // Several hooks can wait under one label; a new one is added beside the others and replaces
    // none.
    load_hooks_.emplace(std::move(label), std::move(hook));
}

void GtkWindowSystem::run_load_finished_hooks(const std::string& label) {
    auto [begin, end] = load_hooks_.equal_range(label);
    // The hooks are moved out and erased before the first one runs, because a hook may register
    // another for the same label and so change the container during the walk. Each runs once; one
    // added from inside a hook waits for the next finished load.
    std::vector<std::function<void()>> hooks;
    for (auto it = begin; it != end; ++it) hooks.push_back(std::move(it->second));
    load_hooks_.erase(begin, end);
    for (auto& h : hooks) h();
}

}  // namespace shell::platform::linux
