/*
 * Stands in for the operating system in memory: environment, random bytes, key-value store,
 * windows, processes, HTTP and instance lock. Many calls are logged in lists, and failures and
 * answers come from fields or queues filled beforehand. Window calls pass through
 * FakeWindow::record, which decides success before any state changes. Commands go from invoke
 * through the bridge policy and the handler to a captured answer, and posted tasks run when
 * run_pending drains the queue.
 */
#include "shell/platform/fake/fake_platform.h"

#include <algorithm>
#include <cmath>

namespace shell::platform::fake {

std::optional<std::string> FakeEnvironment::get(std::string_view name) {
    for (const auto& [k, v] : vars)
        if (k == name) return v;
    return std::nullopt;
}

Status FakeEnvironment::set(std::string_view name, std::string_view value) {
    if (refuse_changes) return std::unexpected(std::string("environment is read-only"));
    for (auto& [k, v] : vars)
        if (k == name) {
            v = value;
            return {};
        }
    vars.emplace_back(name, value);
    return {};
}

Status FakeEnvironment::unset(std::string_view name) {
    if (refuse_changes) return std::unexpected(std::string("environment is read-only"));
    std::erase_if(vars, [&](const auto& kv) { return kv.first == name; });
    return {};
}

// Bytes count upwards and carry on across calls: if next is 5, a 3-byte fill gives 5, 6, 7 and the
// following call starts at 8.
Status FakeRandom::fill(std::span<std::byte> out) {
    for (std::byte& b : out) b = static_cast<std::byte>(next++);
    return {};
}

namespace {

// Builds the map key from the components of the path, so "a" and "b" become "a/b" and the store
// methods agree on one spelling. A path that key_path_components refuses gives none.
std::optional<std::string> joined_key(std::string_view key) {
    auto parts = key_path_components(key);
    if (!parts) return std::nullopt;
    std::string out;
    for (const auto& p : *parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

}  // namespace

bool FakeKeyValueStore::key_exists(Hive hive, std::string_view key) {
    const auto k = joined_key(key);
    return k && keys.contains({hive, *k});
}

std::optional<std::string> FakeKeyValueStore::read_string(Hive hive, std::string_view key,
                                                          std::string_view name) {
    // Logged before the path is checked, with the key as the caller wrote it, so failed reads show
    // up as well.
    calls.push_back("read " + std::string(key) + " " + std::string(name));
    const auto k = joined_key(key);
    if (!k) return std::nullopt;
    // Looks up with find, as indexing would create the key and make key_exists true after a mere
    // read.
    const auto it = keys.find({hive, *k});
    if (it == keys.end()) return std::nullopt;
    const auto v = it->second.find(std::string(name));
    if (v == it->second.end()) return std::nullopt;
    return v->second;
}

Status FakeKeyValueStore::create_key(Hive hive, std::string_view key) {
    calls.push_back("create " + std::string(key));
    if (refuse_writes) return std::unexpected(std::string("access denied"));
    const auto k = joined_key(key);
    if (!k) return std::unexpected(std::string("invalid key path"));
    // Indexing alone adds an empty key when absent and leaves the values of an existing one as
    // they are.
    keys[{hive, *k}];
    return {};
}

Status FakeKeyValueStore::write_string(Hive hive, std::string_view key, std::string_view name,
                                       std::string_view value) {
    calls.push_back("write " + std::string(key) + " " + std::string(name) + "=" + std::string(value));
    if (refuse_writes) return std::unexpected(std::string("access denied"));
    const auto k = joined_key(key);
    if (!k) return std::unexpected(std::string("invalid key path"));
    keys[{hive, *k}][std::string(name)] = value;
    return {};
}

// The parameter c is moved into config, so visible and url read the member instead; this needs
// config declared ahead of them. The system is held by reference and must outlive the window.
FakeWindow::FakeWindow(FakeWindowSystem& system, WindowConfig c)
    : config(std::move(c)), visible(config.visible), url(config.url), system_(system) {}

// The window operations below start here. The call is logged even when it fails; fail_with is
// checked before closed and is not used up, so later calls fail as well until it is cleared.
Status FakeWindow::record(std::string call) {
    calls.push_back(std::move(call));
    if (fail_with) return std::unexpected(*fail_with);
    if (closed) return std::unexpected(std::string("window closed"));
    return {};
}

Status FakeWindow::show() {
    auto s = record("show");
    if (s) visible = true;
    return s;
}
Status FakeWindow::hide() {
    auto s = record("hide");
    if (s) visible = false;
    return s;
}
Status FakeWindow::focus() {
    return record("focus");
}
Status FakeWindow::unminimize() {
    return record("unminimize");
}
Status FakeWindow::close() {
    auto s = record("close");
    if (s) {
        closed = true;
        visible = false;
    }
    return s;
}
Status FakeWindow::set_title(std::string title) {
    auto s = record("set_title " + title);
    if (s) config.title = std::move(title);
    return s;
}
// Centred on its monitor as the real window is, its top-left corner kept on it.
Status FakeWindow::center() {
    auto s = record("center");
    if (!s || !monitor_index || *monitor_index >= system_.monitor_list.size()) return s;
    const Monitor& m = system_.monitor_list[*monitor_index];
    const WindowCorner corner =
        centred_in({m.x, m.y, static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)},
                   static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height));
    position = {corner.x, corner.y};
    return s;
}

std::expected<PhysicalSize, std::string> FakeWindow::inner_size() {
    if (auto s = record("inner_size"); !s) return std::unexpected(s.error());
    return size;
}

// Scales logical units to pixels, rounds, then applies the minimum, which is in pixels: 800x600 at
// scale 1.5 gives 1200x900, or 1280x900 with a min_size width of 1280. The log holds the unscaled
// size without fractions.
Status FakeWindow::set_inner_size(LogicalSize logical) {
    auto s = record("set_inner_size " + std::to_string(static_cast<long long>(logical.width)) + "x" +
                    std::to_string(static_cast<long long>(logical.height)));
    if (!s) return s;
    double scale = 1.0;
    if (monitor_index && *monitor_index < system_.monitor_list.size())
        scale = system_.monitor_list[*monitor_index].scale;
    size = {std::max(min_size.width, static_cast<std::uint32_t>(std::lround(logical.width * scale))),
            std::max(min_size.height, static_cast<std::uint32_t>(std::lround(logical.height * scale)))};
    return {};
}

std::expected<PhysicalPosition, std::string> FakeWindow::outer_position() {
    if (auto s = record("outer_position"); !s) return std::unexpected(s.error());
    return position;
}

Status FakeWindow::set_outer_position(PhysicalPosition p) {
    auto s = record("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y));
    if (s) position = p;
    return s;
}

std::expected<std::optional<Monitor>, std::string> FakeWindow::current_monitor() {
    if (auto s = record("current_monitor"); !s) return std::unexpected(s.error());
    if (!monitor_index || *monitor_index >= system_.monitor_list.size()) return std::optional<Monitor>{};
    return std::optional<Monitor>{system_.monitor_list[*monitor_index]};
}

Status FakeWindow::set_zoom(double factor) {
    auto s = record("set_zoom " + std::to_string(factor));
    if (s) zoom = factor;
    return s;
}

Status FakeWindow::evaluate_script(std::string script) {
    auto s = record("evaluate_script");
    if (s) scripts.push_back(std::move(script));
    return s;
}

// The new url also decides which later events the page receives, since emit asks the policy about
// it.
Status FakeWindow::navigate(std::string to) {
    auto s = record("navigate " + to);
    if (s) url = std::move(to);
    return s;
}

// An event that the policy holds back still returns success and appears in calls; only its absence
// from events shows that the page did not get it.
Status FakeWindow::emit(std::string event, std::string payload_json) {
    auto s = record("emit " + event);
    if (s && system_.policy.allows(config.label, url))
        events.emplace_back(std::move(event), std::move(payload_json));
    return s;
}

Status FakeWindow::set_menu_item_title(std::string_view id, std::string title) {
    auto s = record("set_menu_item_title " + std::string(id));
    if (s) menu_titles[std::string(id)] = std::move(title);
    return s;
}

// Only open windows block a label, so that of a closed one can be used again. The window starts on
// the primary monitor, or the first if no primary is set, and takes its scale: 1000x700 at scale 2
// becomes 2000x1400.
std::expected<std::shared_ptr<Window>, std::string> FakeWindowSystem::create_window(
    const WindowConfig& config) {
    if (refuse_create) return std::unexpected(*refuse_create);
    if (find_window(config.label))
        return std::unexpected("a window labelled " + config.label + " already exists");
    auto w = std::make_shared<FakeWindow>(*this, config);
    w->fail_with = new_windows_fail_with;
    if (!monitor_list.empty()) w->monitor_index = primary_index.value_or(0);
    const double scale = w->monitor_index ? monitor_list[*w->monitor_index].scale : 1.0;
    w->size = {static_cast<std::uint32_t>(std::lround(config.inner_size.width * scale)),
               static_cast<std::uint32_t>(std::lround(config.inner_size.height * scale))};
    window_list.push_back(w);
    return w;
}

// Closed windows stay in window_list and are passed over here. create_window refuses a label
// already open, so the first match is the one wanted.
std::shared_ptr<FakeWindow> FakeWindowSystem::window(std::string_view label) {
    for (const auto& w : window_list)
        if (!w->closed && w->label() == label) return w;
    return nullptr;
}

std::shared_ptr<Window> FakeWindowSystem::find_window(std::string_view label) {
    return window(label);
}

std::vector<std::shared_ptr<Window>> FakeWindowSystem::windows() {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& w : window_list)
        if (!w->closed) out.push_back(w);
    return out;
}

std::optional<Monitor> FakeWindowSystem::primary_monitor() {
    if (!primary_index || *primary_index >= monitor_list.size()) return std::nullopt;
    return monitor_list[*primary_index];
}

// Logged once even with no window open. Results are dropped so that one failing window does not
// stop the rest.
void FakeWindowSystem::emit_all(std::string event, std::string payload_json) {
    emitted_all.push_back(event);
    for (const auto& w : windows()) (void)w->emit(event, payload_json);
}

int FakeWindowSystem::run() {
    run_pending();
    return quit_code_value.load();
}

void FakeWindowSystem::run_pending() {
    while (!tasks.empty()) {
        // The task leaves the queue before it runs, so it can post more tasks, which run in this
        // same loop.
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
}

namespace {

// Shares ownership of the answer, so a responder kept beyond invoke still has somewhere to write.
class CapturingSink final : public ReplySink {
public:
    explicit CapturingSink(std::shared_ptr<FakeWindowSystem::Answer> a) : answer(std::move(a)) {}
    void resolve(std::string json) override { *answer = {true, std::move(json)}; }
    void reject(std::string text) override { *answer = {false, std::move(text)}; }
    std::shared_ptr<FakeWindowSystem::Answer> answer;
};

}  // namespace

// The responder moves into the handler, which may answer at once or pass it to a posted task;
// run_pending gives such tasks their turn. A dropped responder rejects by itself, and one still
// held afterwards leaves "no answer".
FakeWindowSystem::Answer FakeWindowSystem::invoke(std::string_view label, std::string_view document_uri,
                                                  std::string name, std::string arguments_json) {
    if (!policy.allows(label, document_uri)) return {false, "this page may not call the shell"};
    if (!command_handler) return {false, "no command handler"};
    auto answer = std::make_shared<Answer>();
    answer->value = "no answer";
    {
        CommandResponder responder(std::make_shared<CapturingSink>(answer));
        command_handler(CommandRequest{std::string(label), origin_of(document_uri).value_or(""),
                                       std::move(name), std::move(arguments_json)},
                        std::move(responder));
    }
    run_pending();
    return *answer;
}

// A true result from the handler keeps the window; with no handler it closes. closed is set before
// the destroyed event, so a lookup by label during that event no longer finds the window.
bool FakeWindowSystem::request_close(std::string_view label) {
    const auto w = window(label);
    if (!w) return false;
    const bool keep =
        window_event_handler && window_event_handler(*w, WindowEvent{WindowEvent::Kind::close_requested});
    if (!keep) {
        w->closed = true;
        if (window_event_handler) window_event_handler(*w, WindowEvent{WindowEvent::Kind::destroyed});
    }
    return keep;
}

}  // namespace shell::platform::fake

namespace shell::platform::fake {

// With exits_after_polls at 2, the first two polls report a running child and the third an exit; a
// negative value means it runs until killed. A failing poll is not counted.
std::expected<bool, std::string> FakeChild::has_exited() {
    if (state->poll_fails) return std::unexpected(std::string("poll failed"));
    ++state->polls;
    return state->killed || (state->exits_after_polls >= 0 && state->polls > state->exits_after_polls);
}

std::expected<std::unique_ptr<ChildProcess>, std::string> FakeProcesses::start_backend(
    const BackendLaunch& launch) {
    launches.push_back(launch);
    if (refuse_start) return std::unexpected(*refuse_start);
    // Copies next_child, so later edits to it do not touch this child; the copy is shared with
    // children, through which its state can still be changed.
    auto state = std::make_shared<FakeChildState>(next_child);
    children.push_back(state);
    return std::unique_ptr<ChildProcess>(new FakeChild(state, tie));
}

std::expected<std::vector<ProcessEntry>, std::string> FakeProcesses::list() {
    if (list_fails) return std::unexpected(std::string("no process table"));
    return table;
}

Status FakeProcesses::kill(int pid) {
    killed.push_back(pid);
    // Runs ahead of the outcome, so the callback can still change unkillable or table for this
    // very call.
    if (on_kill) on_kill(pid);
    if (std::find(unkillable.begin(), unkillable.end(), pid) != unkillable.end())
        return std::unexpected(std::string("Operation not permitted"));
    // A pid that is not in the table also counts as killed.
    std::erase_if(table, [pid](const ProcessEntry& p) { return p.pid == pid; });
    return {};
}

// Only records the request and returns, so code after the call keeps running.
Status FakeProcesses::restart_self(const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& environment) {
    restarts.emplace_back(arguments, environment);
    return {};
}

// Answers come from the queue one by one, and false once it is empty; limit is logged but not
// waited for.
bool FakeHttp::probe(std::uint16_t port, std::chrono::milliseconds limit) {
    requests.push_back("PROBE " + std::to_string(port) + " " + std::to_string(limit.count()) + "ms");
    if (probes.empty()) return false;
    const bool busy = probes.front();
    probes.pop_front();
    return busy;
}

std::expected<HttpAnswer, std::string> FakeHttp::get(std::uint16_t port, const std::string& path,
                                                     HttpTimeouts t) {
    requests.push_back("GET " + std::to_string(port) + " " + path);
    timeouts.push_back(t);
    if (ready_answers.empty()) return std::unexpected(std::string("connection refused"));
    auto a = ready_answers.front();
    ready_answers.pop_front();
    return a;
}

std::expected<HttpAnswer, std::string> FakeHttp::post(
    std::uint16_t port, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& headers, HttpTimeouts t) {
    std::string line = "POST " + std::to_string(port) + " " + path;
    for (const auto& [k, v] : headers) line += " " + k + ": " + v;
    requests.push_back(line);
    timeouts.push_back(t);
    // Advances the clock by post_takes to make the request seem to last that long.
    if (clock) clock->advance(post_takes);
    return post_answer;
}

InstanceLock::Outcome FakeInstanceLock::try_acquire(std::string_view appdata_subdir) {
    asked.emplace_back(appdata_subdir);
    // Acquired is the default, so outcomes need filling only for other results.
    if (outcomes.empty()) return Outcome::acquired;
    const Outcome o = outcomes.front();
    outcomes.pop_front();
    return o;
}

Status FakeInstanceLock::listen(std::function<bool(std::vector<std::string>, std::string)> on_second) {
    listener = std::move(on_second);
    return {};
}

// True means the arguments were taken. A queued decline of true turns into false, though the
// hand-over is still recorded; a refusal records nothing.
std::expected<bool, std::string> FakeInstanceLock::hand_over(const std::vector<std::string>& arguments,
                                                             const std::string& working_folder,
                                                             std::chrono::milliseconds) {
    if (refuse_hand_over) return std::unexpected(*refuse_hand_over);
    handed_over.emplace_back(arguments, working_folder);
    if (declines.empty()) return true;
    const bool declined = declines.front();
    declines.pop_front();
    return !declined;
}

}  // namespace shell::platform::fake
