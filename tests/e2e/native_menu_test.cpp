// The native menu in real GTK windows under Xvfb: items chosen through their widgets run
// their handlers in a stand-in page, in the window they were chosen in; the edit items act
// on the web view; a screenshot of the open menu is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/menu/menu_actions.h"
#include "shell/menu/menu_builder.h"
#include "shell/platform/linux/linux_platform.h"
#include "tests/e2e/event_loop.h"

namespace shell::menu {
namespace {

using namespace std::chrono_literals;
using platform::MenuNode;
using platform::WindowSystem;

// Records every call of the page objects that the menu scripts use, and reports it.
constexpr const char* stand_in_page = R"(<!DOCTYPE html><html><head><title>stand-in</title></head><body>
<h1>Stand-in page</h1>
<textarea id="text" rows="3" cols="40">abc def</textarea>
<script>
window.menuCalls = [];
const record = (what) => { window.menuCalls.push(what); window.corvane.invoke('report', {call: what}); };
window.menuHandlers = new Proxy({}, {
  get: (_, name) => typeof name === 'string' ? () => record('menuHandlers.' + name) : undefined,
});
window.Corvane = {commands: {execute: (name) => record('commands.' + name)}};
window.addEventListener('load', () => {
  document.getElementById('text').focus();
  window.corvane.invoke('report', {call: 'loaded'});
});
</script></body></html>)";

// Each line is copied into a string of its own, as a view need not outlive the call. The menu's
// event handler writes its trace lines to this console.
class RecordingConsole final : public platform::Console {
public:
    void out(std::string_view line) override { out_lines.emplace_back(line); }
    void err(std::string_view line) override { err_lines.emplace_back(line); }
    std::vector<std::string> out_lines, err_lines;
};

// The child indices from the bar down to the first node that `match` accepts.
std::optional<std::vector<std::size_t>> path_of(const std::vector<MenuNode>& bar,
                                                const std::function<bool(const MenuNode&)>& match) {
    // One entry per open menu level of a depth-first search; `next` is the child to look at next,
    // so it is one past the child being visited.
    struct Level {
        const std::vector<MenuNode>* nodes;
        std::size_t next;
    };
    std::vector<Level> stack{{&bar, 0}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.nodes->size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before any descent, so the search resumes at the next sibling once
        // the submenu's level is popped. It also means `top` is not needed after the push below,
        // which may move the stack's storage.
        const std::size_t index = top.next++;
        const MenuNode& node = (*top.nodes)[index];
        // A node is tested before its children, so a submenu can itself be the match.
        if (match(node)) {
            std::vector<std::size_t> path;
            // For the second entry of the third menu the levels stand at 3 and 2, which gives the
            // path {2, 1}.
            for (const Level& l : stack) path.push_back(l.next - 1);
            return path;
        }
        if (node.kind == MenuNode::Kind::submenu) stack.push_back({&node.children, 0});
    }
    return std::nullopt;
}

// `bar` is both the menu given to the window system and the tree in which the tests look up paths.
// The two must stay identical, or a path would lead to a different widget.
class NativeMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::linux::LinuxOptions options;
        options.application_id = "com.corvane.menutest";
        options.assets.scheme = "corvane-test";
        options.assets.host = "app";
        options.assets.resolve = [](std::string_view path) -> std::optional<platform::ServedAsset> {
            if (path != "stand-in.html") return std::nullopt;
            return platform::ServedAsset{stand_in_page, "text/html; charset=utf-8",
                                         "default-src 'self'; script-src 'self' 'unsafe-inline'"};
        };
        options.policy.rules = {{"corvane-test://app", {}}};
        auto made = platform::linux::make_linux_platform(std::move(options));
        ASSERT_TRUE(made) << made.error();
        platform_ = made->release();
    }
    static void TearDownTestSuite() {
        delete platform_;
        platform_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(platform_);
        // The trace texts expected by the tests are the French ones, in line with the language
        // passed here.
        bar = build_native_menu("fr", [](std::string_view) { return true; });
        ws().set_app_menu(bar);
        // Choosing quit only raises a counter here, so the loop and the remaining checks carry on.
        ws().set_menu_event_handler(menu_event_handler(ws(), console, [this] { ++quits; }));
        ws().set_command_handler(
            [this](platform::CommandRequest request, platform::CommandResponder responder) {
                // A report becomes "label call": {"call":"loaded"} from window main is stored as
                // "main loaded". Without a `call` member the whole argument text is stored.
                if (request.name == "report")
                    reports.push_back(
                        request.window_label + " " +
                        nlohmann::json::parse(request.arguments_json).value("call", request.arguments_json));
                responder.resolve("null");
            });
    }
    void TearDown() override {
        for (const auto& w : ws().windows()) (void)w->close();
        pump([] { return true; });
        ws().set_command_handler(nullptr);
        ws().set_menu_event_handler(nullptr);
        ws().set_app_menu({});
    }

    static WindowSystem& ws() { return platform_->platform().windows; }

    // Runs the event loop until `done` holds (checked on the loop) or the time is up.
    static bool pump(std::function<bool()> done, std::chrono::milliseconds limit = 20s) {
        return e2e::pump_until(ws(), std::move(done), limit);
    }
    // Keeps the loop running for the full time, unlike `reported`, which stops at the first match.
    // This is how the tests show that nothing more arrives. The extra 5 s only bound the wait,
    // since the condition itself becomes true after `d`.
    static void settle(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        pump([until] { return std::chrono::steady_clock::now() >= until; }, d + 5s);
    }

    // Searches everything stored since the last clear, so an old identical line would satisfy it
    // at once. Gives false after 20 s without a match.
    bool reported(const std::string& line) {
        return pump(
            [this, line] { return std::find(reports.begin(), reports.end(), line) != reports.end(); });
    }

    std::shared_ptr<platform::Window> open(const std::string& label) {
        platform::WindowConfig c;
        c.label = label;
        c.url = "corvane-test://app/stand-in.html";
        c.title = label;
        c.inner_size = {900, 640};
        c.show_menu = true;
        auto w = ws().create_window(c);
        EXPECT_TRUE(w) << (w ? "" : w.error());
        // The page sends this line from its load handler, after focusing the text area. Once it is
        // in, the recording objects exist and edit commands have a target.
        EXPECT_TRUE(reported(label + " loaded"));
        return w ? *w : nullptr;
    }

    // Looks the id up in `bar` and activates the widget at that position in the given window. A
    // failed ASSERT leaves only this function; the calling test goes on.
    void choose(const std::string& label, std::string_view id) {
        const auto path =
            path_of(bar, [id](const MenuNode& n) { return n.kind == MenuNode::Kind::item && n.id == id; });
        ASSERT_TRUE(path) << id;
        ASSERT_TRUE(platform_->activate_menu_entry(label, *path)) << id;
    }
    // The toolkit's edit items are found by kind instead of id; the first one of that kind in the
    // bar is used.
    void choose_native(const std::string& label, MenuNode::Kind kind) {
        const auto path = path_of(bar, [kind](const MenuNode& n) { return n.kind == kind; });
        ASSERT_TRUE(path);
        ASSERT_TRUE(platform_->activate_menu_entry(label, *path));
    }

    static inline platform::linux::LinuxPlatform* platform_ = nullptr;
    std::vector<MenuNode> bar;
    RecordingConsole console;
    std::vector<std::string> reports;
    int quits = 0;
};

// Two windows are open throughout, so a handler that ran in the wrong one would show under the
// other label.
TEST_F(NativeMenuTest, ChosenItemsRunTheirHandlerInTheirWindow) {
    auto main = open("main");
    auto panel = open("panneau-1");
    ASSERT_TRUE(main && panel);

    struct Case {
        std::string window;
        std::string_view id;
        std::string call;   // what the stand-in page recorded
        std::string trace;  // the error stream's line; empty: none
    };
    // The cases cover both routes into the page, `menuHandlers` and `Corvane.commands`. The one
    // that goes through `commands` is expected to leave no trace line.
    const std::vector<Case> cases = {
        {"main", "save", "menuHandlers.save", "Menu: Sauvegarder"},
        {"panneau-1", "zrl_check", "menuHandlers.zrlCheck", "Menu: Vérifier le modèle ZRL"},
        {"main", "view_panel_files", "commands.core.fichiers.toggle", ""},
        {"panneau-1", "license", "menuHandlers.usageLicense", "Menu: Licence d'utilisation"},
        {"main", "template_geographic", "menuHandlers.templateGeographic",
         "Menu: Template - Traçabilité géographique"},
    };
    for (const Case& c : cases) {
        // Also drops the "loaded" lines that opening the windows left behind, which would break
        // the exact comparison below.
        reports.clear();
        console.err_lines.clear();
        choose(c.window, c.id);
        EXPECT_TRUE(reported(c.window + " " + c.call)) << c.id;
        // Leaves time for a second call, or one from the other window, to arrive before the list
        // is compared.
        settle(150ms);
        EXPECT_EQ(reports, std::vector<std::string>{c.window + " " + c.call})
            << c.id;  // once, and only there
        EXPECT_EQ(console.err_lines,
                  c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace})
            << c.id;
    }

    // quit goes to the quitting sequence; the page sees nothing.
    reports.clear();
    console.err_lines.clear();
    choose("main", "quit");
    // No report is expected, so there is nothing to wait for except a fixed time.
    settle(200ms);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(console.err_lines, std::vector<std::string>{"Menu: Quitter"});
}

TEST_F(NativeMenuTest, EditItemsActOnTheWebViewWithoutMenuEvent) {
    auto main = open("main");
    ASSERT_TRUE(main);
    // The script runs in the page and its answer returns as a report of the form "tag:text|id of
    // the focused element", so the caller has to wait for it with `reported`.
    const auto text_of = [&](const std::string& tag) {
        ASSERT_TRUE(main->evaluate_script("window.corvane.invoke('report', {call: '" + tag +
                                          ":' + document.getElementById('text').value + '|' + "
                                          "String(document.activeElement && document.activeElement.id)})"));
    };
    // The order matters: selecting marks "abc def" in the focused text area, and cutting then
    // empties it and fills the clipboard for the pastes below.
    choose_native("main", MenuNode::Kind::select_all);
    choose_native("main", MenuNode::Kind::cut);
    text_of("after-cut");
    EXPECT_TRUE(reported("main after-cut:|text"));
    choose_native("main", MenuNode::Kind::paste);
    // The caret stays behind the pasted text, so the second paste appends: "abc def" twice gives
    // "abc defabc def".
    choose_native("main", MenuNode::Kind::paste);
    text_of("after-paste");
    EXPECT_TRUE(reported("main after-paste:abc defabc def|text"));
    // An edit item that went through the menu's event handler could leave a trace line; none is
    // expected.
    EXPECT_TRUE(console.err_lines.empty());
}

TEST_F(NativeMenuTest, ScreenshotOfTheOpenMenu) {
    auto main = open("main");
    ASSERT_TRUE(main);
    const std::filesystem::path dir = std::filesystem::path(PROJECT_BINARY_ROOT) / "tests/e2e/native_menu";
    std::filesystem::create_directories(dir);
    // The file menu, then the edit menu with the toolkit's own edit items and shortcuts.
    for (const auto& [index, name] :
         {std::pair<std::size_t, const char*>{0, "open_menu_file.png"}, {2, "open_menu_edit.png"}}) {
        ASSERT_TRUE(platform_->open_menu("main", index));
        // The loop has to keep running for the menu to be drawn, which a plain sleep on this
        // thread would prevent.
        settle(800ms);
        ASSERT_TRUE(platform_->save_screen(dir / name));
        // Each menu is closed again, and the loop given time for it, before the next one opens.
        ASSERT_TRUE(platform_->close_menus("main"));
        settle(200ms);
        // A missing file makes `file_size` throw, which also fails the test; the lower bound
        // rejects a nearly empty image.
        EXPECT_GT(std::filesystem::file_size(dir / name), 8000u) << name;
    }
}

}  // namespace
}  // namespace shell::menu
