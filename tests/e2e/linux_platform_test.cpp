// The Linux window system driven through its interface under Xvfb: the page-to-shell
// bridge, events, menus, window geometry and lifetime, calls from other threads.
#include "shell/platform/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/e2e/event_loop.h"

namespace shell::platform::linux {
namespace {

using namespace std::chrono_literals;

// The script collects every outcome in `r` and sends it in one final report, so a test that sees
// the first report knows all earlier calls have settled. `settle` turns an outcome into a pair
// such as ["rejected", text], so a resolved value cannot be mistaken for an error. The `ping`
// listener is registered before that report, so an event emitted after it finds a listener.
constexpr const char* test_page = R"(<!DOCTYPE html><html><head><title>t</title></head><body>
<script>
(async () => {
  const c = window.corvane;
  const r = {};
  const v = await c.invoke('echo', {text: '<b>"q"</b>', n: 1.5, list: [true, null]});
  r.echo = v;
  r.type = typeof v;
  try { await c.invoke('fail', {}); r.fail = 'resolved'; } catch (e) { r.fail = e; }
  try { await c.invoke('echo', 'not an object'); r.bad = 'resolved'; } catch (e) { r.bad = e; }
  const settle = async (p) => { try { return ['resolved', await p]; } catch (e) { return ['rejected', e]; } };
  r.nul_name = await settle(c.invoke('name\u0000junk', {}));
  r.nul_text = await settle(c.invoke('fail_nul', {}));
  r.function_args = await settle(c.invoke('echo', () => 1));
  let deep = [];
  for (let i = 0; i < 100000; ++i) deep = [deep];
  r.deep_top = await settle(c.invoke('echo', deep));
  r.deep_member = await settle(c.invoke('echo', {deep}));
  c.listen('ping', (p) => c.invoke('report', {event: p}));
  await c.invoke('report', r);
})();
</script></body></html>)";

// Filled by the handlers that SetUp installs. GoogleTest builds a new fixture object for each
// test, so the lists start empty every time, although the platform itself is shared.
struct Recorder {
    std::vector<std::string> reports;
    std::vector<std::pair<std::string, std::string>> events;  // label, kind
};

// One platform serves the whole suite, while handlers and the recorder belong to a single test.
// Anything a test leaves in the window system (windows, handlers, the menu) is therefore seen by
// the next one unless it is removed.
class LinuxPlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LinuxOptions options;
        options.application_id = "com.corvane.test";
        options.assets.scheme = "corvane-test";
        options.assets.host = "app";
        options.assets.resolve = [](std::string_view path) -> std::optional<ServedAsset> {
            if (path != "page.html") return std::nullopt;
            return ServedAsset{test_page, "text/html; charset=utf-8",
                               "default-src 'self'; script-src 'self' 'unsafe-inline'"};
        };
        // This origin is the scheme and host set above joined together, so the three must change
        // together. The tests also expect it in the middle of each recorded report.
        options.policy.rules = {{"corvane-test://app", {}}};
        auto made = make_linux_platform(std::move(options));
        ASSERT_TRUE(made) << made.error();
        // Ownership passes to the raw static pointer, which TearDownTestSuite deletes. If creation
        // failed, the pointer stays null and SetUp stops each test.
        platform_ = made->release();
    }
    static void TearDownTestSuite() {
        delete platform_;
        platform_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(platform_);
        // Both handlers capture `this`, so TearDown has to remove them before the fixture object
        // goes away.
        ws().set_command_handler([this](CommandRequest request, CommandResponder responder) {
            if (request.name == "echo") return responder.resolve(request.arguments_json);
            if (request.name == "fail") return responder.reject("boom");
            // The length is given because a string built from the bare literal would end at the
            // NUL: 3 + 1 + 4 = 8 bytes instead of "bad".
            if (request.name == "fail_nul") return responder.reject(std::string("bad\0byte", 8));
            if (request.name.starts_with("name"))
                return responder.resolve(nlohmann::json(request.name).dump());
            if (request.name == "report") {
                recorder.reports.push_back(request.window_label + " " + request.origin + " " +
                                           request.arguments_json);
                return responder.resolve("null");
            }
            responder.reject("unknown");
        });
        ws().set_window_event_handler([this](Window& w, const WindowEvent& e) {
            const char* kind = e.kind == WindowEvent::Kind::destroyed         ? "destroyed"
                               : e.kind == WindowEvent::Kind::close_requested ? "close_requested"
                                                                              : "focus";
            recorder.events.emplace_back(w.label(), kind);
            return false;
        });
    }
    void TearDown() override {
        // Windows are closed while the handlers are still set. The pump's condition holds at once,
        // so the loop runs just until its first check, about 20 ms, which gives it a turn before
        // the handlers go.
        for (const auto& w : ws().windows()) (void)w->close();
        pump([] { return true; });
        ws().set_command_handler(nullptr);
        ws().set_window_event_handler(nullptr);
    }

    static WindowSystem& ws() { return platform_->platform().windows; }

    // Runs the event loop until `done` holds (checked on the loop) or the time is up.
    static bool pump(std::function<bool()> done, std::chrono::milliseconds limit = 20s) {
        return e2e::pump_until(ws(), std::move(done), limit);
    }

    std::shared_ptr<Window> open(const std::string& label, bool show_menu = false) {
        WindowConfig c;
        c.label = label;
        c.url = "corvane-test://app/page.html";
        c.title = "test";
        c.inner_size = {640, 480};
        c.show_menu = show_menu;
        auto w = ws().create_window(c);
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // caller gets null.
        EXPECT_TRUE(w) << (w ? "" : w.error());
        return w ? *w : nullptr;
    }

    static inline LinuxPlatform* platform_ = nullptr;
    Recorder recorder;
};

// Names and texts cross whole, NUL bytes included, and every invocation settles: what cannot
// be sent is refused at once with a text that names the command.
TEST_F(LinuxPlatformTest, BridgeAnswersAsJsonValuesAndRejectsWithText) {
    auto w = open("bridge");
    ASSERT_TRUE(pump([&] { return !recorder.reports.empty(); }));
    // The engine's message serialisation does not keep the members' order: compare values.
    const std::string prefix = "bridge corvane-test://app ";
    ASSERT_TRUE(recorder.reports[0].starts_with(prefix));
    // `deep_top` is an array and is refused for not being an object, whatever its depth.
    // `deep_member` wraps the same array in an object, so it passes that check and fails on the
    // nesting instead.
    EXPECT_EQ(nlohmann::json::parse(recorder.reports[0].substr(prefix.size())), nlohmann::json::parse(R"({
    "echo": {"text": "<b>\"q\"</b>", "n": 1.5, "list": [true, null]}, "type": "object",
    "fail": "boom", "bad": "invalid args for command `echo`: the arguments of a command must be an object",
    "nul_name": ["resolved", "name\u0000junk"], "nul_text": ["rejected", "bad\u0000byte"],
    "function_args": ["rejected", "invalid args for command `echo`: the arguments of a command must be an object"],
    "deep_top": ["rejected", "invalid args for command `echo`: the arguments of a command must be an object"],
    "deep_member": ["rejected", "invalid args for command `echo`: Maximum call stack size exceeded."]})"));

    // Events reach listeners as parsed values, also when sent from another thread.
    std::thread([] { ws().emit_all("ping", R"({"a":[1,"</script>"]})"); }).detach();
    // The first report is already in the list, so the listener's answer to `ping` makes it two.
    // The sending thread uses only the static window system and captures nothing from this test.
    ASSERT_TRUE(pump([&] { return recorder.reports.size() == 2; }));
    // With a single member at each level there is no order to lose, so the text itself can be
    // compared.
    EXPECT_EQ(recorder.reports[1], R"(bridge corvane-test://app {"event":{"a":[1,"</script>"]}})");
    EXPECT_FALSE(w->emit("ping", "\xff"));  // not UTF-8
}

// The expected numbers rely on a 1920x1080 screen at scale 1.0, where a window configured as
// 640x480 also measures 640x480 in physical pixels.
TEST_F(LinuxPlatformTest, GeometryMonitorsAndZoom) {
    auto w = open("geometry");
    ASSERT_TRUE(w->show());
    ASSERT_TRUE(pump([&] { return !recorder.reports.empty(); }));
    const auto monitors = ws().monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    EXPECT_EQ((*monitors)[0].width, 1920u);
    EXPECT_EQ((*monitors)[0].height, 1080u);
    EXPECT_EQ((*monitors)[0].scale, 1.0);
    const auto current = w->current_monitor();
    // Two layers are checked: the call can fail, and a successful call can still hold no monitor.
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((**current).width, 1920u);

    const auto size = w->inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 640u);
    EXPECT_EQ(size->height, 480u);
    ASSERT_TRUE(w->set_inner_size({800, 600}));
    ASSERT_TRUE(w->set_outer_position({100, 50}));
    // A setter's success does not show that the window has already changed, so size and position
    // are polled until both hold in the same check.
    ASSERT_TRUE(pump([&] {
        const auto s = w->inner_size();
        const auto p = w->outer_position();
        return s && s->width == 800 && s->height == 600 && p && p->x == 100 && p->y == 50;
    }));
    EXPECT_TRUE(w->center());
    EXPECT_TRUE(w->set_zoom(0.8));
    EXPECT_FALSE(w->set_zoom(0));
    EXPECT_TRUE(w->set_title("renamed"));
    EXPECT_TRUE(w->evaluate_script("document.title = 'x';"));
    EXPECT_TRUE(w->hide());
    EXPECT_TRUE(w->unminimize());
    EXPECT_TRUE(w->focus());
}

TEST_F(LinuxPlatformTest, MenusCloseAndOtherThreads) {
    ws().set_app_menu({MenuNode{MenuNode::Kind::submenu,
                                "file",
                                "Fichier",
                                {MenuNode{MenuNode::Kind::item, "open", "Ouvrir", {}},
                                 MenuNode{MenuNode::Kind::separator, "", "", {}},
                                 MenuNode{MenuNode::Kind::item, "quit", "Quitter", {}}}}});
    auto w = open("menu", true);
    EXPECT_TRUE(w->set_menu_item_title("open", "✓  Ouvrir"));
    EXPECT_FALSE(w->set_menu_item_title("absent", "x"));
    EXPECT_FALSE(ws().create_window(WindowConfig{.label = "menu"}));  // one window per label

    // Calls from another thread wait for the loop to carry them out.
    std::atomic<bool> done{false};
    // Starting from an error means the later check passes only if the worker's call really
    // delivered a size.
    std::expected<PhysicalSize, std::string> seen = std::unexpected(std::string("not run"));
    std::thread worker([&] {
        seen = w->inner_size();
        (void)w->close();
        done = true;
    });
    // The loop must run before the join: the worker's calls wait for it, so joining first would
    // block both threads forever. The join then orders the worker's write to `seen` before it is
    // read here.
    ASSERT_TRUE(pump([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(ws().find_window("menu"), nullptr);
    // `w` still owns the object after the window has closed, so the call can be made and has to
    // report failure.
    EXPECT_FALSE(w->show());  // the window is gone
    // Focus events may be recorded as well, so the list is searched and not compared as a whole.
    EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(),
                        std::pair<std::string, std::string>{"menu", "destroyed"}),
              recorder.events.end());
    ws().set_app_menu({});
}

}  // namespace
}  // namespace shell::platform::linux
