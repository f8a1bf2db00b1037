// Test-only probe of a running shell: page content, the command bridge, refusal of another
// origin, events, and a screenshot. Started only when the program is asked to.
#include "shell/platform/linux/probe.h"

#include <cairo.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "shell/platform/linux/menu_probe.h"

namespace shell::platform::linux {
namespace {

using Answer = std::expected<std::string, std::string>;

// Shared by the waiting thread and the loop's callback, so that an answer arriving after the wait
// was given up still finds a live promise.
struct JsCall {
    std::promise<Answer> promise;
};

// Runs an async function body in the page of `label` and gives its result as text.
Answer call_js(GtkWindowSystem& system, const std::string& label, const std::string& body) {
    // Must be called off the event-loop thread: WebKit delivers the result on that loop, so
    // waiting there would block the very answer waited for until the time-out.
    auto call = std::make_shared<JsCall>();
    auto future = call->promise.get_future();
    system.post([&system, label, body, call] {
        auto window = system.window_by_label(label);
        if (!window) return call->promise.set_value(std::unexpected("no window " + label));
        // The C callback carries a single raw pointer, so a shared_ptr copy goes on the heap; the
        // callback adopts it in a unique_ptr, which frees it on either way out.
        auto* keep = new std::shared_ptr<JsCall>(call);
        // The length -1 means the body ends at its null byte. The null world name selects the
        // page's own script world, where the page's globals such as window.corvane can be seen.
        webkit_web_view_call_async_javascript_function(
            window->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
                std::unique_ptr<std::shared_ptr<JsCall>> c(static_cast<std::shared_ptr<JsCall>*>(p));
                GError* error = nullptr;
                // Gives null when the script throws or its promise is rejected; the error text
                // then becomes the answer.
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    (*c)->promise.set_value(
                        std::unexpected(std::string(error ? error->message : "script failed")));
                    if (error) g_error_free(error);
                    return;
                }
                // An object would turn into a bare "[object Object]", which is why the scripts
                // below return strings or JSON.stringify their values.
                char* text = jsc_value_to_string(value);
                (*c)->promise.set_value(std::string(text ? text : ""));
                g_free(text);
                g_object_unref(value);
            },
            keep);
    });
    // Giving up does not cancel the script. Its callback may still run later and sets a promise
    // nobody reads any more.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::unexpected(std::string("timed out"));
    return future.get();
}

// Quotes s as a JSON string. Quotes and backslashes are escaped, while control characters become
// spaces, so a line break in a page's text is lost. The cast matters where char is signed: the
// bytes of a non-ASCII letter would be negative, hence below 0x20, and UTF-8 text would be
// blanked.
std::string json_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A failed step becomes a string starting with "ERROR: ", so the report stays valid JSON and the
// later steps still run.
std::string field(const Answer& a) {
    return a ? json_text(*a) : json_text("ERROR: " + a.error());
}

void snapshot(GtkWindowSystem& system, const std::string& label, const std::filesystem::path& file,
              std::shared_ptr<std::promise<bool>> done) {
    // The promise is set on each way out: false for a missing window, a failed capture or a failed
    // write, and true only once the PNG is on disk. A caller can therefore open the file as soon
    // as it reads true.
    system.post([&system, label, file, done] {
        auto window = system.window_by_label(label);
        if (!window) return done->set_value(false);
        struct Ctx {
            std::string file;
            std::shared_ptr<std::promise<bool>> done;
        };
        // Captures the visible part of the web page only; the native menu bar is not in the
        // picture, unlike in save_screen.
        webkit_web_view_get_snapshot(
            window->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
                std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                bool ok = false;
                if (surface) {
                    ok = cairo_surface_write_to_png(surface, ctx->file.c_str()) == CAIRO_STATUS_SUCCESS;
                    cairo_surface_destroy(surface);
                }
                ctx->done->set_value(ok);
            },
            new Ctx{file.string(), done});
    });
}

// Runs on a thread of its own, as each step blocks on the loop. The order counts: the steps change
// the pages as they go (language, error box, then a foreign document in the main window), so the
// plain readings and the first screenshot come first. The report is written once at the end, and
// the program then quits.
void run_probe(GtkWindowSystem& system, std::string label, std::filesystem::path out_dir) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    std::string json = "{\n";
    // The opening text is two characters long, so a longer string means an entry is already there
    // and needs a comma after it. The value goes in unquoted: callers pass finished JSON or null.
    auto add = [&json](std::string_view key, const std::string& value) {
        if (json.size() > 2) json += ",\n";
        json += "  " + json_text(key) + ": " + value;
    };

    // A missing element yields undefined, and JSON.stringify leaves such a key out, so an absent
    // key in the answer means an absent element rather than a failed script.
    add("page", field(call_js(system, label,
                              "return JSON.stringify({title: document.title, logo: "
                              "(document.getElementById('logo') || {}).textContent, status: "
                              "(document.getElementById('status') || {}).textContent});")));
    // The script catches the rejection itself, so a refusal by the bridge reads "rejected:" and
    // stays distinct from "ERROR: ", which marks a script that failed or timed out.
    add("invoke",
        field(call_js(
            system, label,
            "try { return 'resolved:' + JSON.stringify(await window.corvane.invoke('app_version', {})); }"
            " catch (e) { return 'rejected:' + e; }")));
    add("unknown",
        field(call_js(
            system, label,
            "try { return 'resolved:' + JSON.stringify(await window.corvane.invoke('Get_App_Language'));"
            " } catch (e) { return 'rejected:' + e; }")));

    auto shot = std::make_shared<std::promise<bool>>();
    auto shot_done = shot->get_future();
    snapshot(system, label, out_dir / "splash.png", shot);
    // get would block without limit on an unfinished capture, so it is reached only after wait_for
    // reports ready; otherwise the entry is null.
    add("screenshot",
        shot_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready && shot_done.get()
            ? json_text((out_dir / "splash.png").string())
            : "null");

    // An inline script that is allowed runs during appendChild, so the flag can be read in the
    // very next statement; if the page's policy stops it, the flag stays unset.
    add("csp",
        field(call_js(
            system, label,
            "const s = document.createElement('script'); s.textContent = 'window.__probe_inline = 1;';"
            " document.body.appendChild(s); return window.__probe_inline === 1 ? 'ran' : 'blocked';")));
    // The payload is JSON text, hence the inner quotes: the page gets the string fr.
    system.emit_all("set-language", "\"fr\"");
    // Nothing reports back when the page has handled the event, so the probe pauses before reading
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    add("french", field(call_js(system, label,
                                "return (document.getElementById('subtitle') || {}).textContent + '|' + "
                                "(document.getElementById('status') || {}).textContent;")));
    // The message holds tags, an ampersand and quotes. If the page inserts it as HTML, a bold
    // element appears in the box and the answer ends in "markup"; inserted as plain text, it ends
    // in "text".
    system.emit_all("loading-error", "\"<b>panne</b> & \\\"fin\\\"\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    add("error", field(call_js(system, label,
                               "const box = document.getElementById('error'); return box.textContent + '|' + "
                               "(box.querySelector('b') ? 'markup' : 'text');")));

    // The main window's menu bar, and one of its items chosen as a click does.
    auto menu = std::make_shared<std::promise<std::string>>();
    auto menu_done = menu->get_future();
    // Widgets may be touched only on the loop, so the count and the click are done there and the
    // number comes back through the promise.
    system.post([&system, menu] {
        auto window = system.window_by_label("main");
        GtkWidget* bar = window ? window->menu_bar() : nullptr;
        if (!bar) return menu->set_value("none");
        GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
        const std::string count = std::to_string(g_list_length(children));
        g_list_free(children);
        if (GtkWidget* save = window->menu_item("save")) gtk_menu_item_activate(GTK_MENU_ITEM(save));
        menu->set_value(count);
    });
    add("menu_bar", json_text(menu_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready
                                  ? menu_done.get()
                                  : std::string("timed out")));

    // Another origin in a window that may call the shell from its own origins.
    auto loaded = std::make_shared<std::promise<void>>();
    auto loaded_done = loaded->get_future();
    system.post([&system, loaded] {
        auto window = system.window_by_label("main");
        // Set even without a window, so that the wait below ends at once instead of lasting its 20
        // seconds.
        if (!window) return loaded->set_value();
        // Added before the load starts, so its end cannot be missed.
        system.add_load_finished_hook("main", [loaded] { loaded->set_value(); });
        // The given base address becomes the document's origin, so a foreign origin is had without
        // any server on that port.
        webkit_web_view_load_alternate_html(window->view(), "<html><body>foreign</body></html>",
                                            "http://localhost:8002/", nullptr);
    });
    loaded_done.wait_for(std::chrono::seconds(20));
    // Talks to the message handler directly, since window.corvane may not exist in this document;
    // its type is reported beside the outcome. Without a handler the call throws inside the try,
    // so that case reads "refused:" as well.
    add("foreign",
        field(call_js(system, "main",
                      "const h = window.webkit && window.webkit.messageHandlers.corvane;"
                      "const api = typeof window.corvane;"
                      "try { const v = await h.postMessage({secret: '', cmd: 'app_version', args: {}});"
                      " return api + '|accepted:' + JSON.stringify(v); }"
                      " catch (e) { return api + '|refused:' + (e && e.message || e); }")));
    // A test's own checks: the body of script.js, when the folder holds one, runs in the probed
    // page as an async function; the page is then captured.
    if (std::ifstream in(out_dir / "script.js", std::ios::binary); in) {
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        add("script", field(call_js(system, label, body)));
        auto after = std::make_shared<std::promise<bool>>();
        auto after_done = after->get_future();
        snapshot(system, label, out_dir / "script.png", after);
        add("script_screenshot",
            after_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready && after_done.get()
                ? json_text((out_dir / "script.png").string())
                : "null");
    }
    json += "\n}\n";
    // The temporary stream is closed at the end of this statement, so the report is complete
    // before quit is asked for.
    std::ofstream(out_dir / "probe.json", std::ios::binary) << json;
    system.quit(0);
}

// Reads the main page, tries one command and captures the page, all off the loop. `then` is posted
// to the loop after main.json is written, whether the steps succeeded or not, so what waits on it
// is not held up by a failed probe.
void run_main_probe(GtkWindowSystem& system, std::filesystem::path out_dir, std::function<void()> then) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    // Let the page paint before the screenshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string json =
        "{\n  \"page\": " +
        field(call_js(system, "main",
                      "return JSON.stringify({title: document.title, text: document.body ? "
                      "document.body.innerText : '', url: location.href, bridge: typeof window.corvane});")) +
        ",\n  \"invoke\": " +
        field(call_js(system, "main",
                      "try { return 'resolved:' + JSON.stringify(await window.corvane.invoke('app_version', "
                      "{})); } catch (e) { return 'rejected:' + e; }")) +
        ",\n";
    auto shot = std::make_shared<std::promise<bool>>();
    auto shot_done = shot->get_future();
    snapshot(system, "main", out_dir / "main.png", shot);
    const bool saved =
        shot_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready && shot_done.get();
    json +=
        "  \"screenshot\": " + (saved ? json_text((out_dir / "main.png").string()) : std::string("null")) +
        "\n}\n";
    std::ofstream(out_dir / "main.json", std::ios::binary) << json;
    system.post(std::move(then));
}

// Waits for a load of the main window that ends on the wanted origin. A load that ends elsewhere
// only adds the hook again for a later one; any page of that origin will do, since the path is not
// compared.
void watch_main(GtkWindowSystem& system, std::string origin, std::filesystem::path out_dir,
                std::function<void()> then) {
    system.add_load_finished_hook("main", [&system, origin, out_dir, then] {
        auto window = system.window_by_label("main");
        if (!window) return;
        if (origin_of(window->committed_uri()) != origin) return watch_main(system, origin, out_dir, then);
        // The probe blocks on the loop, so it cannot run inside this hook. std::thread copies its
        // arguments, hence std::ref; the detached thread uses `system` to its end, so the window
        // system has to outlive it.
        std::thread(run_main_probe, std::ref(system), out_dir, then).detach();
    });
}

void run_error_probe(GtkWindowSystem& system, std::filesystem::path out_dir, std::function<void()> then) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    Answer text = std::unexpected(std::string("no error shown"));
    // Polls up to 300 times with 200 ms between tries, so at least a minute passes before it gives
    // up. A failed call counts as no text yet and is tried again.
    for (int i = 0; i < 300; ++i) {
        auto t = call_js(system, "splashscreen",
                         "const b = document.getElementById('error'); return b ? b.textContent : '';");
        if (t && !t->empty()) {
            text = t;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    auto shot = std::make_shared<std::promise<bool>>();
    auto shot_done = shot->get_future();
    snapshot(system, "splashscreen", out_dir / "splash_error.png", shot);
    const bool saved =
        shot_done.wait_for(std::chrono::seconds(20)) == std::future_status::ready && shot_done.get();
    // If no text ever came, this writes "ERROR: no error shown", and the screenshot shows what the
    // splash screen held instead.
    std::ofstream(out_dir / "splash_error.json", std::ios::binary)
        << "{\n  \"error\": " << field(text) << ",\n  \"screenshot\": "
        << (saved ? json_text((out_dir / "splash_error.png").string()) : std::string("null")) << "\n}\n";
    system.post(std::move(then));
}

// The menu bar of a panel window as it is shown, a screenshot with the panel in front and one
// with its first submenu open, then the item `save` chosen in that submenu as a click does;
// last a screenshot with the main window in front.
void run_panel_probe(GtkWindowSystem& system, std::string label, std::filesystem::path out_dir) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let the pages paint
    // Gives a finished JSON object, or null when the window or its bar is missing.
    auto bar = system.call_on_loop([&system, label]() -> std::string {
        auto window = system.window_by_label(label);
        GtkWidget* menu_bar = window ? window->menu_bar() : nullptr;
        if (!menu_bar) return "null";
        gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(menu_bar)));
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_bar));
        const guint submenus = g_list_length(children);
        g_list_free(children);
        // The bar's own width and the width it is shown in (its scrolled parent's).
        GtkWidget* shown = gtk_widget_get_ancestor(menu_bar, GTK_TYPE_SCROLLED_WINDOW);
        // A width above shown_width means part of the bar is out of sight: 900 in 600 leaves 300
        // to scroll. A shown_width of -1 means no scrolled window holds the bar.
        int window_width = 0, window_height = 0;
        gtk_window_get_size(GTK_WINDOW(gtk_widget_get_toplevel(menu_bar)), &window_width, &window_height);
        return "{\"submenus\": " + std::to_string(submenus) +
               ", \"mapped\": " + (gtk_widget_get_mapped(menu_bar) ? "true" : "false") +
               ", \"height\": " + std::to_string(gtk_widget_get_allocated_height(menu_bar)) +
               ", \"width\": " + std::to_string(gtk_widget_get_allocated_width(menu_bar)) +
               ", \"shown_width\": " + std::to_string(shown ? gtk_widget_get_allocated_width(shown) : -1) +
               ", \"window_width\": " + std::to_string(window_width) + "}";
    });
    // Presenting a window is only a request to the window manager, so it gets time to act before
    // the screen is captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto shot = system.call_on_loop([out_dir] { return save_screen(out_dir / "windows.png"); });
    // A step that fails does not stop the next ones; each result is kept for the report.
    auto opened = system.call_on_loop([&system, label] { return open_menu(system, label, 0); });
    // Lets the submenu be mapped and drawn before the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto menu_shot = system.call_on_loop([out_dir] { return save_screen(out_dir / "panel_menu.png"); });
    auto chosen = system.call_on_loop([&system, label]() -> Status {
        auto window = system.window_by_label(label);
        GtkWidget* item = window ? window->menu_item("save") : nullptr;
        if (!item) return std::unexpected(std::string("no item save"));
        // The item's parent is the menu that holds it; selecting and activating go through that
        // menu, as a pointer would.
        GtkWidget* menu = gtk_widget_get_parent(item);
        if (!menu || !GTK_IS_MENU_SHELL(menu)) return std::unexpected(std::string("save is in no menu"));
        gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), item);
        // TRUE makes GTK close the open menus after the activation, so they do not cover the last
        // screenshot.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
        return {};
    });
    // Then the main window in front, as the user sees it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)system.call_on_loop([&system] {
        if (auto main = system.window_by_label("main"); main && main->view())
            gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->view()))));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto main_shot = system.call_on_loop([out_dir] { return save_screen(out_dir / "main.png"); });
    // Two results are nested: the outer one fails when the call on the loop did, the inner one
    // when the step itself did. Both give an "ERROR: " string, and success gives true.
    auto status = [](const auto& r) {
        return !r ? json_text("ERROR: " + r.error()) : !*r ? json_text("ERROR: " + r->error()) : "true";
    };
    // The bar's description is already JSON and goes in as it is; only its error is quoted.
    std::ofstream(out_dir / "panel.json", std::ios::binary)
        << "{\n  \"menu_bar\": " << (bar ? *bar : json_text("ERROR: " + bar.error()))
        << ",\n  \"screenshot\": " << status(shot) << ",\n  \"menu_opened\": " << status(opened)
        << ",\n  \"menu_screenshot\": " << status(menu_shot) << ",\n  \"save_chosen\": " << status(chosen)
        << ",\n  \"main_screenshot\": " << status(main_shot) << "\n}\n";
}

// Same waiting as watch_main, for the window `label`: a load that ends on another origin adds the
// hook again, and the first one that matches starts the probe thread.
void watch_panel(GtkWindowSystem& system, std::string label, std::string origin,
                 std::filesystem::path out_dir) {
    system.add_load_finished_hook(label, [&system, label, origin, out_dir] {
        auto window = system.window_by_label(label);
        if (!window) return;
        if (origin_of(window->committed_uri()) != origin) return watch_panel(system, label, origin, out_dir);
        std::thread(run_panel_probe, std::ref(system), label, out_dir).detach();
    });
}

}  // namespace

void start_panel_probe(GtkWindowSystem& system, std::string origin, std::filesystem::path out_dir) {
    // Only the panel labelled panneau-1 is watched. The hook is added from the loop, where window
    // state may be touched.
    system.post([&system, origin, out_dir] { watch_panel(system, "panneau-1", origin, out_dir); });
}

void start_error_probe(GtkWindowSystem& system, std::filesystem::path out_dir, std::function<void()> then) {
    system.post([&system, out_dir, then] {
        // The end of the splash page's load only starts the polling; the error text may appear
        // well after it.
        system.add_load_finished_hook("splashscreen", [&system, out_dir, then] {
            std::thread(run_error_probe, std::ref(system), out_dir, then).detach();
        });
    });
}

void start_main_probe(GtkWindowSystem& system, std::string origin, std::filesystem::path out_dir,
                      std::function<void()> then) {
    system.post([&system, origin, out_dir, then] { watch_main(system, origin, out_dir, then); });
}

// Takes no continuation, unlike the main and error probes: run_probe ends the program itself once
// its report is written.
void start_probe(GtkWindowSystem& system, std::string label, std::filesystem::path out_dir) {
    system.post([&system, label, out_dir] {
        system.add_load_finished_hook(label, [&system, label, out_dir] {
            std::thread(run_probe, std::ref(system), label, out_dir).detach();
        });
    });
}

}  // namespace shell::platform::linux
