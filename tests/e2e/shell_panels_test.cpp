// Panel windows driven from a page of a stand-in backend on 127.0.0.1:8001, on the Linux
// platform under Xvfb: the main page opens a panel and moves it; when the user closes the
// panel, the main page receives where it was. A screenshot of both windows is kept.
//
// The pages' invocations go through the shell's dispatcher, as in the program; window events
// through the shell's own handler. The pages post what they saw to the stand-in.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/app/shell.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
#include "shell/commands/panels.h"
#include "shell/platform/linux/linux_platform.h"
#include "shell/platform/linux/test_controls.h"

namespace shell::commands {
namespace {

using namespace std::chrono_literals;

constexpr const char* main_page =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>principale</title>
<style>body { background: #0F3474; color: white; font: 18px sans-serif; margin: 24px; } pre { white-space: pre-wrap; }</style>
</head><body><h1>Fenêtre principale</h1><pre id="log"></pre>
<script>
(async () => {
  const c = window.corvane;
  const log = (s) => { document.getElementById('log').textContent += s + '\n'; };
  const report = (o) => fetch('/report', {method: 'POST', body: JSON.stringify(o)});
  const painted = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  c.listen('fenetre-panneau-fermee', (p) => { log('fermee ' + JSON.stringify(p)); report({closed: p}); });
  const r = {};
  const call = async (key, cmd, args) => {
    try { r[key] = await c.invoke(cmd, args); } catch (e) { r[key] = 'error: ' + e; }
    log(key + ' ' + JSON.stringify(r[key]));
  };
  await call('opened', 'fenetre_panneau_ouvrir', {panneaux: ['journal', 'base é'], geometrie: [900, 120, 600, 500]});
  await call('listed', 'fenetres_panneaux_lister', {});
  await call('moved', 'fenetre_panneau_deplacer', {label: 'panneau-1', x: 1100, y: 200});
  await call('unknown', 'fenetre_panneau_deplacer', {label: 'panneau-4', x: 0, y: 0});
  await call('monitors', 'ecrans_lister', {});
  await call('scale', 'echelle_info', {});
  await painted();
  await report({main: r});
})();
</script></body></html>)";

constexpr const char* panel_page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>panneau</title>
<style>body { background: #F2C14E; color: #222; font: 22px sans-serif; margin: 24px; }</style>
</head><body><h2>Panneau détaché</h2><p id="ids"></p>
<script>
const ids = new URLSearchParams(location.search).get('p');
document.getElementById('ids').textContent = ids;
requestAnimationFrame(() => requestAnimationFrame(() => fetch('/report', {method: 'POST', body: JSON.stringify({panel: {search: location.search, ids}})})));
</script></body></html>)";

// What the pages reported, in arrival order. The page's engine keeps neither the members'
// order nor whether a number was written with a fraction: values compare as plain JSON.
using Value = nlohmann::json;

class Reports {
public:
    void add(Value report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }
    // The first report holding `key`, waiting for it at most `limit`.
    std::optional<Value> wait_for(const std::string& key, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex_);
        std::optional<Value> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& r : reports_)
                if (r.contains(key)) found = r[key];
            return found.has_value();
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> reports_;
};

class ShellPanelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::linux::LinuxOptions options;
        options.application_id = "com.corvane.panels-test";
        options.assets = app::asset_protocol();
        options.policy = app::bridge_policy();
        auto made = platform::linux::make_linux_platform(std::move(options));
        ASSERT_TRUE(made) << made.error();
        linux_ = made->release();
    }
    static void TearDownTestSuite() {
        delete linux_;
        linux_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(linux_);
        shell.emplace(linux_->platform());
        dispatcher.emplace(*shell, CommandServices{});
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(main_page, "text/html; charset=utf-8");
        });
        server.Get("/static/panneau_detache.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(panel_page, "text/html; charset=utf-8");
        });
        server.Post("/report", [this](const httplib::Request& req, httplib::Response&) {
            reports.add(Value::parse(req.body, nullptr, false));
        });
        ASSERT_TRUE(server.bind_to_port("127.0.0.1", 8001)) << "127.0.0.1:8001 is taken";
        server_thread = std::thread([this] { server.listen_after_bind(); });

        ws().set_window_event_handler([this](platform::Window& w, const platform::WindowEvent& e) {
            const bool handled = shell->on_window_event(w, e);
            if (w.label() == "main" && e.kind == platform::WindowEvent::Kind::close_requested)
                reports.add(Value{{"main_close_handled", handled}});
            return handled;
        });
        ws().set_command_handler(dispatcher->handler());
    }

    void TearDown() override {
        ws().set_command_handler(nullptr);
        dispatcher.reset();  // waits for the tasks still running
        for (const auto& w : ws().windows()) (void)w->close();
        ws().set_window_event_handler(nullptr);
        server.stop();
        if (server_thread.joinable()) server_thread.join();
    }

    static platform::WindowSystem& ws() { return linux_->platform().windows; }

    // Runs the event loop until `scenario`, on a thread of its own, ends.
    void run(std::function<void()> scenario) {
        std::thread driver([&] {
            scenario();
            ws().quit(0);
        });
        ws().run();
        driver.join();
    }

    static inline platform::linux::LinuxPlatform* linux_ = nullptr;
    std::optional<app::Shell> shell;
    std::optional<Dispatcher> dispatcher;  // after the shell: ends first
    httplib::Server server;
    std::thread server_thread;
    Reports reports;
};

TEST_F(ShellPanelsTest, APanelOpensMovesAndTellsTheMainPageWhereItWasWhenClosed) {
    const std::filesystem::path out = E2E_OUT_DIR;
    std::filesystem::remove(out / "panels.png");
    std::filesystem::remove(shell->settings().ui_state_path());  // the close behaviour of an earlier run
    std::optional<Value> main_report, panel_report, closed;
    std::string geometry_after_move;
    platform::Status shot, close, main_close;
    bool main_kept = false, painted = false;
    std::optional<Value> main_close_handled;

    run([&] {
        platform::WindowConfig c = app::main_window_config();
        c.url = "http://localhost:8001/";
        c.visible = true;
        c.centered = false;
        c.inner_size = {800, 600};
        if (!ws().create_window(c)) return;
        main_report = reports.wait_for("main");
        panel_report = reports.wait_for("panel");
        if (!main_report || !panel_report) return;
        // The move is carried out by the X server: wait until it shows.
        for (int i = 0; i < 100; ++i) {
            auto g = fenetre_panneau_geometrie(ws(), "panneau-1");
            geometry_after_move = g ? g->dump() : g.error();
            if (geometry_after_move == "[1100,200,600,500]") break;
            std::this_thread::sleep_for(50ms);
        }
        // The pages report once they have painted; the screen shows it a little later.
        for (int i = 0; i < 100 && !painted; ++i) {
            painted = platform::linux::screen_pixel(ws(), 400, 500) == 0x0F3474u &&
                      platform::linux::screen_pixel(ws(), 1400, 600) == 0xF2C14Eu;
            if (!painted) std::this_thread::sleep_for(50ms);
        }
        shot = platform::linux::save_screen_png(ws(), out / "panels.png");
        close = platform::linux::request_close_as_user(ws(), "panneau-1");
        closed = reports.wait_for("closed");

        // With the close behaviour "zone" the main window's close request is held back and the
        // shell goes on: the window is still there and the event loop still answers.
        const auto ui_state = shell->settings().ui_state_path();
        std::filesystem::create_directories(ui_state.parent_path());
        std::ofstream(ui_state) << R"({"close_behavior": "zone"})";
        main_close = platform::linux::request_close_as_user(ws(), "main");
        main_close_handled = reports.wait_for("main_close_handled");
        main_kept = ws().find_window("main") != nullptr;
    });

    ASSERT_TRUE(main_report) << "the main page did not report";
    const Value& r = *main_report;
    EXPECT_EQ(r["opened"], "panneau-1");
    EXPECT_EQ(r["listed"], Value::parse(R"(["panneau-1"])"));
    EXPECT_EQ(r["moved"], nullptr);
    EXPECT_EQ(r["unknown"], "error: Fenetre inconnue : panneau-4");
    ASSERT_TRUE(r["monitors"].is_array() && r["monitors"].size() == 1) << r.dump();
    EXPECT_EQ(r["monitors"][0]["largeur"], 1920);
    EXPECT_EQ(r["monitors"][0]["hauteur"], 1080);
    EXPECT_EQ(r["monitors"][0]["echelle"], 1.0);
    EXPECT_NE(r["monitors"][0]["nom"], "");
    EXPECT_EQ(r["monitors"][0]["principal"], true);
    EXPECT_EQ(r["scale"],
              Value::parse(R"({"largeur":1920,"hauteur":1080,"systeme":1.0,"auto":1.0,"applique":0.0})"));

    ASSERT_TRUE(panel_report) << "the panel page did not report";
    EXPECT_EQ((*panel_report)["search"], "?p=journal%2Cbase%20%C3%A9");
    EXPECT_EQ((*panel_report)["ids"], "journal,base é");
    EXPECT_EQ(geometry_after_move, "[1100,200,600,500]");

    EXPECT_TRUE(painted) << "the screen did not show both pages";
    EXPECT_TRUE(shot) << shot.error();
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(out / "panels.png", ec), 20000u);
    ASSERT_TRUE(close) << close.error();
    ASSERT_TRUE(closed) << "the main page received no fenetre-panneau-fermee";
    EXPECT_EQ(*closed, Value::parse(R"({"label":"panneau-1","geometrie":[1100,200,600,500]})"));
    EXPECT_EQ(ws().find_window("panneau-1"), nullptr);  // the slot is free again
    EXPECT_TRUE(main_close) << main_close.error();
    EXPECT_EQ(main_close_handled, Value(true));
    EXPECT_TRUE(main_kept);
}

}  // namespace
}  // namespace shell::commands
