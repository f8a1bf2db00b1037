// In-memory stand-ins for the platform interfaces that record what was asked of them.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/bridge_policy.h"
#include "shell/platform/platform.h"
#include "shell/platform/processes.h"
#include "shell/platform/window_placement.h"

namespace shell::platform::fake {

// Lines are copied into owned strings, because a view passed in may not outlive the call. The two
// streams are kept apart, so their order relative to each other is not recorded.
class FakeConsole final : public Console {
public:
    void out(std::string_view line) override { out_lines.emplace_back(line); }
    void err(std::string_view line) override { err_lines.emplace_back(line); }
    std::vector<std::string> out_lines;
    std::vector<std::string> err_lines;
};

// Time stands still until a test calls advance or the code under test sleeps, so timeouts can be
// checked exactly and without waiting.
class FakeClock final : public Clock {
public:
    std::chrono::steady_clock::time_point steady_now() override { return steady; }
    std::chrono::system_clock::time_point system_now() override { return system; }
    // Returns at once after moving both clocks by the full delay. A loop that sleeps 100 ms thirty
    // times leaves thirty entries in `slept` and both clocks 3 s further on.
    void sleep_for(std::chrono::milliseconds d) override {
        slept.push_back(d);
        advance(d);
    }
    void advance(std::chrono::nanoseconds d) {
        steady += d;
        // The system clock's tick may be coarser than a nanosecond, so the cast is needed and
        // drops the rest. With a tick of 100 ns, an advance of 150 ns moves this clock by 100 ns
        // and the steady one by 150 ns.
        system += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    // Starts an hour after its epoch rather than at zero, so code that subtracts up to an hour
    // from the first reading still gets a time that is not negative.
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
    std::chrono::system_clock::time_point system{std::chrono::seconds(1'800'000'000)};
    std::vector<std::chrono::milliseconds> slept;
};

class FakeEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) override;
    Status set(std::string_view name, std::string_view value) override;
    Status unset(std::string_view name) override;
    std::vector<std::pair<std::string, std::string>> snapshot() override { return vars; }
    // A list rather than a map: the entries keep the order in which they were put there, and
    // snapshot hands out a copy that later changes do not touch.
    std::vector<std::pair<std::string, std::string>> vars;
    bool refuse_changes = false;
};

class FakeRandom final : public RandomSource {
public:
    Status fill(std::span<std::byte> out) override;
    std::uint8_t next = 0;
};

class FakeKnownFolders final : public KnownFolders {
public:
    std::optional<std::filesystem::path> local_app_data() override { return local; }
    std::optional<std::filesystem::path> app_data() override { return roaming; }
    std::optional<std::filesystem::path> program_path() override { return program; }
    std::filesystem::path temp_dir() override { return temp; }
    // These start empty, which callers see as a folder that cannot be determined. A test sets the
    // ones it needs; only `temp` has a value from the start.
    std::optional<std::filesystem::path> local;
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> program;
    std::filesystem::path temp = "/tmp";
};

class FakeKeyValueStore final : public KeyValueStore {
public:
    bool key_exists(Hive hive, std::string_view key) override;
    std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view name) override;
    Status create_key(Hive hive, std::string_view key) override;
    Status write_string(Hive hive, std::string_view key, std::string_view name,
                        std::string_view value) override;
    // Keys by hive and sanitised path ("Software/Corvane"), values by name.
    std::map<std::pair<Hive, std::string>, std::map<std::string, std::string>> keys;
    bool refuse_writes = false;
    std::vector<std::string> calls;
};

class FakeTray final : public Tray {
public:
    // Keeps the configuration and the handler for the test, which can call `handler` to play a
    // click. It succeeds on repeated calls too, the later one replacing both, whereas
    // AppIndicatorTray refuses a second icon.
    Status create(const TrayConfig& c, TrayEventHandler h) override {
        config = c;
        handler = std::move(h);
        return {};
    }
    std::optional<TrayConfig> config;
    TrayEventHandler handler;
};

// Declared ahead because each of the two classes mentions the other: a window holds only a
// reference to its system, for which the name is enough.
class FakeWindowSystem;

class FakeWindow final : public Window {
public:
    FakeWindow(FakeWindowSystem& system, WindowConfig config);
    // Reads the stored configuration directly, so asking for the label leaves no entry in `calls`
    // and works whatever `fail_with` holds.
    const std::string& label() const override { return config.label; }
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

    WindowConfig config;
    bool visible;
    bool closed = false;
    std::string url;
    double zoom = 1.0;
    PhysicalSize size;
    PhysicalSize min_size;  // what the window's content needs: a smaller size is not taken
    PhysicalPosition position;
    std::optional<std::size_t> monitor_index;  // into the system's monitors
    std::vector<std::string> calls;            // every operation, e.g. "set_title Corvane"
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> scripts;
    std::map<std::string, std::string> menu_titles;
    std::optional<std::string> fail_with;  // every operation fails with this text when set

private:
    Status record(std::string call);
    // A plain reference, so the system has to outlive its windows. A test that keeps a shared
    // pointer to a window must drop it, or stop using it, before the system goes.
    FakeWindowSystem& system_;
};

class FakeWindowSystem final : public WindowSystem {
public:
    std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
    std::shared_ptr<Window> find_window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    // Returns a copy of what the test put into `monitor_list`, so a test can plug or unplug a
    // monitor between two calls by editing that list.
    std::expected<std::vector<Monitor>, std::string> monitors() override { return monitor_list; }
    std::optional<Monitor> primary_monitor() override;
    void emit_all(std::string event, std::string payload_json) override;
    void set_app_menu(std::vector<MenuNode> menu) override { app_menu = std::move(menu); }
    void set_command_handler(CommandHandler h) override { command_handler = std::move(h); }
    void set_window_event_handler(WindowEventHandler h) override { window_event_handler = std::move(h); }
    void set_menu_event_handler(MenuEventHandler h) override { menu_event_handler = std::move(h); }
    // Takes effect within the call. GtkWindowSystem posts the same change to its loop, so code
    // that passes here must not rely on the new rule holding as soon as the call returns.
    void set_origin_open(std::string origin, bool open) override { policy.set_open(origin, open); }
    // Only queues the task; nothing runs inside post. Code under test therefore sees the same
    // delay as with a real event loop, and the test chooses the moment by draining the queue.
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    int run() override;
    // The code is stored before the flag, and the order matters: a thread that sees `quit_called`
    // true is then sure to read the exit code that belongs to it, not the initial 0.
    void quit(int exit_code) override {
        quit_code_value.store(exit_code);
        quit_called.store(true);
    }

    // Runs the posted tasks, also those they post, until none is left.
    void run_pending();
    std::shared_ptr<FakeWindow> window(std::string_view label);

    // Starts out as a failure with an empty text, so an answer that was never filled in cannot
    // pass for a success.
    struct Answer {
        bool ok = false;
        std::string value;  // JSON on success, the error text otherwise
    };
    // A page of `document_uri` in window `label` invokes `name`; the policy decides as the
    // real bridge does. Posted tasks run before the answer is read.
    Answer invoke(std::string_view label, std::string_view document_uri, std::string name,
                  std::string arguments_json);
    // Delivers a close request as the user's click would; true when the window stayed.
    bool request_close(std::string_view label);

    BridgePolicy policy;
    std::vector<Monitor> monitor_list;
    std::optional<std::size_t> primary_index;
    std::optional<std::string> refuse_create;          // create_window fails with this text when set
    std::optional<std::string> new_windows_fail_with;  // windows made while set fail every operation
    std::vector<MenuNode> app_menu;
    CommandHandler command_handler;
    WindowEventHandler window_event_handler;
    MenuEventHandler menu_event_handler;
    std::deque<std::function<void()>> tasks;
    std::atomic<bool> quit_called{false};  // quit may come from another thread
    std::atomic<int> quit_code_value{0};
    std::vector<std::shared_ptr<FakeWindow>> window_list;
    std::vector<std::string> emitted_all;
};

// One fake of each kind, bundled.
struct FakePlatform {
    // The members are public and live in this object, so a test prepares them before handing out
    // platform() and reads the records from the same objects afterwards.
    FakeWindowSystem windows;
    FakeTray tray;
    FakeKeyValueStore store;
    FakeKnownFolders folders;
    FakeEnvironment environment;
    FakeClock clock;
    FakeRandom random;
    FakeConsole console;

    // The interfaces have pure virtual methods and cannot be copied by value, so the result refers
    // to the members above. This object must stay alive, and in place, for as long as anything
    // uses the returned Platform.
    Platform platform() {
        return Platform{windows, tray, store, folders, environment, clock, random, console};
    }
};

}  // namespace shell::platform::fake

namespace shell::platform::fake {

// What a fake backend does once started; shared with the test after the child is gone.
struct FakeChildState {
    // Has to stay the first member: FakeProcesses writes `FakeChildState next_child{4242}`, which
    // fills the members in order and so sets the pid.
    int pid = 0;
    int exits_after_polls = -1;  // -1: runs until killed
    bool poll_fails = false;
    int polls = 0;
    bool killed = false;
    bool waited = false;
};

// The code under test owns the child through a unique pointer and may destroy it at any time. The
// state is shared, so what happened to the child can still be read after that.
class FakeChild final : public ChildProcess {
public:
    FakeChild(std::shared_ptr<FakeChildState> s, bool tied) : state(std::move(s)), tied_(tied) {}
    int pid() const override { return state->pid; }
    std::expected<bool, std::string> has_exited() override;
    // Notes the request and reports success; no signal is sent, so `pid` can be any number without
    // danger to a real process.
    Status kill_group() override {
        state->killed = true;
        return {};
    }
    // Returns at once and leaves a mark, so a test can tell whether the child was waited for
    // without anything to wait on.
    void wait() override { state->waited = true; }
    bool tied_to_shell() const override { return tied_; }
    std::shared_ptr<FakeChildState> state;

private:
    bool tied_;
};

class FakeProcesses final : public Processes {
public:
    std::expected<std::unique_ptr<ChildProcess>, std::string> start_backend(
        const BackendLaunch& launch) override;
    std::expected<std::vector<ProcessEntry>, std::string> list() override;
    int self_pid() override { return own_pid; }
    unsigned self_uid() override { return own_uid; }
    Status kill(int pid) override;
    // There is no real process to outlast, so this returns immediately and moves no clock,
    // whatever limit it is given.
    void wait_gone(int, std::chrono::milliseconds) override {}
    Status restart_self(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment) override;
    // Returns to its caller, unlike a real exit, because ending the process would end the test.
    // Code placed after the call does run here, and a second exit shows up as a second entry.
    void exit_now(int code) override { exit_codes.push_back(code); }

    int own_pid = 500;
    unsigned own_uid = 1000;
    std::optional<std::string> refuse_start;
    bool tie = true;
    // Each child gets its own copy, so changing this later shapes only the children started
    // afterwards; to steer one already running, change its entry in `children`.
    FakeChildState next_child{4242};  // copied into each started child
    std::vector<BackendLaunch> launches;
    std::vector<std::shared_ptr<FakeChildState>> children;
    std::vector<ProcessEntry> table;
    bool list_fails = false;
    std::vector<int> killed;
    // Processes that survive being killed.
    std::vector<int> unkillable;
    std::function<void(int pid)> on_kill;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>>
        restarts;
    std::vector<int> exit_codes;
};

class FakeHttp final : public LocalHttp {
public:
    bool probe(std::uint16_t port, std::chrono::milliseconds limit) override;
    std::expected<HttpAnswer, std::string> get(std::uint16_t port, const std::string& path,
                                               HttpTimeouts t) override;
    std::expected<HttpAnswer, std::string> post(
        std::uint16_t port, const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& headers, HttpTimeouts t) override;
    // Gives the same answer for every port until the test changes `hold`, and notes the port each
    // time, so repeated attempts can be counted.
    Hold hold_ipv6_loopback(std::uint16_t port) override {
        holds.push_back(port);
        return hold;
    }
    Hold hold = Hold::held;
    std::vector<std::uint16_t> holds;  // the ports asked for
    // Answers in order; once used up, the port is free and nothing answers.
    std::deque<bool> probes;
    std::deque<std::expected<HttpAnswer, std::string>> ready_answers;
    // Until a test sets something else, a post finds nobody listening, which is the case of a
    // backend that is not running.
    std::expected<HttpAnswer, std::string> post_answer = std::unexpected(std::string("connection refused"));
    std::vector<std::string>
        requests;  // "GET 8001 /api/ready", "POST 8001 /api/shutdown X-Corvane-Source: ostrel-close"
    std::vector<HttpTimeouts> timeouts;
    // Not owned: the clock must outlive this object or be set back to null.
    FakeClock* clock = nullptr;  // when set, a shutdown request takes `post_takes`
    std::chrono::milliseconds post_takes{0};
};

// One object can play either side: the first instance, which acquires the lock and listens, or a
// later one, which finds it taken and hands its arguments over.
class FakeInstanceLock final : public InstanceLock {
public:
    Outcome try_acquire(std::string_view appdata_subdir) override;
    Status listen(std::function<bool(std::vector<std::string>, std::string)> on_second) override;
    std::expected<bool, std::string> hand_over(const std::vector<std::string>& arguments,
                                               const std::string& working_folder,
                                               std::chrono::milliseconds limit) override;
    // Outcomes in order; once used up, `acquired`.
    std::deque<Outcome> outcomes;
    std::vector<std::string> asked;
    std::function<bool(std::vector<std::string>, std::string)> listener;
    std::optional<std::string> refuse_hand_over;
    // Hand-overs declined, in order; once used up, taken.
    std::deque<bool> declines;
    std::vector<std::pair<std::vector<std::string>, std::string>> handed_over;
};

}  // namespace shell::platform::fake
