/*
 * Starts the local server program, waits until it answers as the one this shell launched, brings
 * up the interface and later ends the server. start() puts run() on a detached thread, which frees
 * the port, launches the executable, polls /api/ready and then sends the main window to the
 * server. An identifier drawn once is given to the child and compared with the answers, which
 * tells it from another program on the same port. cancelled_ makes the thread give up at its next
 * check. The child sits in slot_ under slot_mutex_ until stop_backend() takes it.
 */
#include "shell/app/backend_supervisor.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/app/boot_trace.h"
#include "shell/app/strict_json.h"
#include "shell/app/window_config.h"

namespace shell::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view text_port_busy =
    "Le port 8001 est occupé par un autre programme, ou par une autre édition d'Corvane encore ouverte. "
    "Fermez-la, "
    "puis relancez Corvane.";
constexpr std::string_view text_foreign =
    "Une ancienne instance d'Corvane occupe encore le serveur local. Fermez Corvane, attendez quelques "
    "secondes, "
    "puis relancez-le.";
constexpr std::string_view text_timeout = "Le serveur n'a pas pu démarrer dans le temps imparti";
// replace() leaves the loading page out of the window's history, so going back does not return to
// it.
constexpr std::string_view navigate_script = "window.location.replace('http://localhost:8001/')";

// Returns a quoted JSON string. Invalid UTF-8, which a system error text may contain, is replaced
// instead of making dump() throw.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The error_code overload does not throw; a path that cannot be examined counts as absent.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A running program whose file was replaced or removed: the system names it "<path> (deleted)".
fs::path without_deleted_mark(const fs::path& p) {
    // "/opt/x/backend (deleted)" becomes "/opt/x/backend". A text that is nothing but the mark is
    // left as it is.
    static constexpr std::string_view mark = " (deleted)";
    const std::string& text = p.native();
    if (text.size() > mark.size() && text.ends_with(mark)) return text.substr(0, text.size() - mark.size());
    return p;
}

// Resolves links in the part of the path that exists and normalises the rest, so a candidate that
// is not on disk can still be compared. On an error the path is only tidied as text.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

}  // namespace

// The order of the tests matters. No answer, another status or an unreadable body means the server
// may still be starting, so polling goes on. Identity comes before readiness, so a foreign server
// that says it is ready is still refused.
Readiness judge_ready_answer(const std::expected<platform::HttpAnswer, std::string>& answer,
                             std::string_view instance_id) {
    if (!answer || answer->status != 200) return Readiness::NotReady;
    auto body = parse_lenient_json(answer->body);
    if (!body) return Readiness::NotReady;
    // Stays empty when the body is no object or has no string under "instance"; that differs from
    // a drawn identifier, so such a server is judged Etranger.
    std::string instance;
    if (body->is_object()) {
        const auto it = body->find("instance");
        if (it != body->end() && it->is_string()) instance = it->get<std::string>();
    }
    if (instance != instance_id) return Readiness::Etranger;
    // A missing or non-boolean "ready" counts as not ready yet.
    const auto ready = body->find("ready");
    if (ready != body->end() && ready->is_boolean() && ready->get<bool>()) return Readiness::Ready;
    return Readiness::NotReady;
}

std::string_view readiness_name(Readiness r) {
    switch (r) {
        case Readiness::NotReady:
            return "NotReady";
        case Readiness::Ready:
            return "Ready";
        case Readiness::Etranger:
            return "Etranger";
    }
    // Reached only for a value outside the enumerators.
    return "NotReady";
}

std::expected<std::string, std::string> draw_instance_id(platform::RandomSource& random) {
    std::array<std::byte, 16> bytes{};
    if (auto s = random.fill(bytes); !s) return std::unexpected(s.error());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::byte b : bytes) {
        // High half first, then low half: the byte 0xA7 gives "a7", and the 16 bytes give 32
        // characters.
        out.push_back(hex[std::to_integer<unsigned>(b) >> 4]);
        out.push_back(hex[std::to_integer<unsigned>(b) & 0xF]);
    }
    return out;
}

BackendSupervisor::BackendSupervisor(platform::Platform platform, Editions& editions,
                                     platform::Processes& processes, platform::LocalHttp& http)
    : platform_(platform), editions_(editions), processes_(processes), http_(http) {}

const std::string& BackendSupervisor::instance_id() {
    // The launch and the polling must see the same value, so it is drawn once even if several
    // threads ask. Without a random source there is no identity to check, and the process ends.
    std::call_once(id_once_, [this] {
        auto id = draw_instance_id(platform_.random);
        if (!id) {
            platform_.console.err("internal error: no random source: " + id.error());
            std::abort();
        }
        instance_id_ = std::move(*id);
    });
    return instance_id_;
}

BackendSupervisor::~BackendSupervisor() {
    // The detached thread works on this object, so destruction has to wait for it to leave run().
    if (!cancel_and_wait(std::chrono::seconds(15))) {
        // Its memory cannot be freed under it: end the process as it ends anyway.
        platform_.console.err("[App] Le superviseur du backend ne s'arrête pas : fin immédiate");
        // _Exit runs no destructors or exit handlers, so nothing is torn down while the thread may
        // still be using it.
        std::_Exit(3);
    }
}

bool BackendSupervisor::start(SupervisorInputs inputs) {
    {
        std::lock_guard lock(run_mutex_);
        // Counted before the thread exists; otherwise a cancel_and_wait() right after start()
        // could see zero and return too early.
        ++running_;
    }
    try {
        // The thread owns its copy of the inputs, so the caller's may go away at once.
        std::thread([this, inputs = std::move(inputs)] {
            run(inputs);
            // The notification is sent with the lock held, so a waiting destructor cannot resume
            // and destroy the condition variable before notify_all() has returned.
            std::lock_guard lock(run_mutex_);
            --running_;
            run_done_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(run_mutex_);
        // No thread was created to take the count back, so it is done here; otherwise
        // cancel_and_wait() would run to its limit.
        --running_;
        return false;
    }
    return true;
}

// Returns false if a run is still active at the limit. The flag is not cleared afterwards, so a
// later start() makes a run that gives up at its first check.
bool BackendSupervisor::cancel_and_wait(std::chrono::milliseconds limit) {
    cancelled_.store(true);
    std::unique_lock lock(run_mutex_);
    return run_done_.wait_for(lock, limit, [this] { return running_ == 0; });
}

// Returns false once cancelled. The sleep itself is not interrupted, so a cancellation can go
// unnoticed for the whole duration; the longest used here is 800 ms.
bool BackendSupervisor::pause(std::chrono::milliseconds duration) {
    if (cancelled_.load()) return false;
    platform_.clock.sleep_for(duration);
    return !cancelled_.load();
}

void BackendSupervisor::emit(std::string_view event, std::string_view text) {
    platform_.windows.emit_all(std::string(event), json_string(text));
}

bool BackendSupervisor::tracking_backend() {
    std::lock_guard lock(slot_mutex_);
    // Stays true after the backend has ended by itself, since only stop_backend() empties the
    // slot.
    return slot_ != nullptr;
}

// Lists the same ten places that locate_backend() tries. Keep the two in step: a place known only
// there would start a backend that end_installation_backends() does not recognise.
std::vector<fs::path> BackendSupervisor::backend_executables() {
    const fs::path app = editions_.app_dir();
    const EditionManifest& e = editions_.manifest();
    const std::string triple = backend_exe_name_triple(e);
    const std::string plain = backend_exe_name(e);
    std::vector<fs::path> out;
    for (const fs::path& folder :
         {app / "binaries" / "backend", app / "resources" / "binaries" / "backend", app / "backend"})
        for (const std::string& name : {triple, plain}) out.push_back(comparable(folder / name));
    for (const fs::path& file :
         {app / triple, app / "binaries" / triple, app / plain, app / "binaries" / plain})
        out.push_back(comparable(file));
    return out;
}

std::vector<platform::ProcessEntry> BackendSupervisor::end_installation_backends() {
    std::vector<platform::ProcessEntry> ended;
    // Without a process table nothing is ended and the list comes back empty.
    auto table = processes_.list();
    if (!table) return ended;
    const auto targets = backend_executables();
    const int self = processes_.self_pid();
    const unsigned uid = processes_.self_uid();
    const auto own = platform_.folders.program_path();
    // If the shell's own path is unknown, only the pid test below spares it.
    const std::optional<fs::path> own_path = own ? std::optional(comparable(*own)) : std::nullopt;
    for (const auto& p : *table) {
        if (p.pid <= 4 || p.pid == self || p.uid != uid) continue;
        // A backend whose file was replaced while it ran must still match its original path.
        const fs::path executable = without_deleted_mark(p.executable);
        // Spares other processes running the shell's own executable, which the pid test does not
        // cover.
        if (own_path && executable == *own_path) continue;
        if (std::find(targets.begin(), targets.end(), executable) == targets.end()) continue;
        if (!processes_.kill(p.pid)) continue;
        processes_.wait_gone(p.pid, 2000ms);
        // An entry here means the kill was accepted, not that the process is known to be gone.
        ended.push_back(p);
    }
    return ended;
}

fs::path BackendSupervisor::backend_log_path() {
    const fs::path base = platform_.folders.local_app_data().value_or(platform_.folders.temp_dir());
    const fs::path logs = base / editions_.manifest().appdata_subdir / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    const fs::path file = logs / "backend_amorce.log";
    // Opening the file both empties the log of the previous start and tests that it can be
    // written. A failure to create the folder shows up here as well, and the result is then an
    // empty path.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    return out ? file : fs::path();
}

std::expected<BackendSupervisor::Located, std::string> BackendSupervisor::locate_backend(
    const fs::path& app) {
    const EditionManifest& e = editions_.manifest();
    const std::string triple = backend_exe_name_triple(e);
    const std::string plain = backend_exe_name(e);
    auto& console = platform_.console;
    for (const fs::path& folder :
         {app / "binaries" / "backend", app / "resources" / "binaries" / "backend", app / "backend"}) {
        // The first match wins: all folder layouts come before the single files, and within a
        // folder the triple name comes before the plain one. The folder becomes the working
        // folder.
        if (path_exists(folder / triple)) {
            console.out("[FastAPI] Mode STANDALONE detecte: " + folder.string());
            console.out("[FastAPI] Lancement backend: " + (folder / triple).string());
            return Located{folder / triple, folder};
        }
        if (path_exists(folder / plain)) {
            console.out("[FastAPI] Mode STANDALONE (legacy) detecte: " + folder.string());
            return Located{folder / plain, folder};
        }
    }
    for (const fs::path& file :
         {app / triple, app / "binaries" / triple, app / plain, app / "binaries" / plain}) {
        if (path_exists(file)) {
            console.out("[FastAPI] Mode ONEFILE detecte: " + file.string());
            // A single-file backend runs from the application folder, even when it lies in a
            // subfolder.
            return Located{file, app};
        }
    }
    const std::string text = "Backend introuvable (ni standalone ni onefile) dans " + app.string();
    console.err("[ERREUR] " + text);
    return std::unexpected(text);
}

bool BackendSupervisor::liberer_port() {
    // A true probe means something is listening, so here the port is already free.
    if (!http_.probe(backend_port, 300ms)) return true;
    if (lock_unknown_.load()) {
        // Another shell may run without this one knowing: its backend is not an orphan.
        boot_trace("liberer_port: 8001 occupé, verrou d'instance indisponible : aucun processus arrêté");
        return false;
    }
    boot_trace("liberer_port: 8001 occupé, arrêt des backends orphelins");
    // Only this installation's backends of this user are ended; anything else keeps the port.
    (void)end_installation_backends();
    // Twenty rounds of a probe of up to 300 ms and a 150 ms pause: at least 3 seconds of pauses,
    // about 9 when each probe uses its full limit.
    for (int i = 0; i < 20; ++i) {
        if (!http_.probe(backend_port, 300ms)) {
            boot_trace("liberer_port: port libéré");
            return true;
        }
        // A cancellation also returns false, so the caller must test cancelled_ before reporting a
        // busy port.
        if (!pause(150ms)) return false;
    }
    return false;
}

// Returns nothing on success and the text for the user on failure. A cancelled wait also yields
// the timeout text, which run() drops because it looks at cancelled_ first.
std::optional<std::string> BackendSupervisor::wait_for_server() {
    const std::string& id = instance_id();
    for (int attempt = 1; attempt <= ready_attempts && !cancelled_.load(); ++attempt) {
        emit("loading-status", "Démarrage du serveur... (" + std::to_string(attempt) + "/" +
                                   std::to_string(ready_attempts) + ")");
        const auto answer =
            http_.get(backend_port, "/api/ready", platform::HttpTimeouts{500ms, 800ms, 800ms});
        switch (judge_ready_answer(answer, id)) {
            case Readiness::Ready:
                boot_trace("wait_for_server: Ready at attempt=" + std::to_string(attempt));
                emit("loading-status", "Serveur prêt !");
                return std::nullopt;
            case Readiness::Etranger:
                boot_trace("wait_for_server: backend_etranger at attempt=" + std::to_string(attempt));
                // Waiting longer would not help, as the port already belongs to a server with
                // another identity.
                return std::string(text_foreign);
            case Readiness::NotReady:
                if (attempt % 4 == 0)
                    boot_trace("wait_for_server: still_waiting attempt=" + std::to_string(attempt));
                (void)pause(500ms);
                break;
        }
    }
    return std::string(text_timeout);
}

void BackendSupervisor::run(const SupervisorInputs& inputs) {
    auto& console = platform_.console;
    boot_trace("fastapi_thread: enter");
    emit("set-language", inputs.language);
    emit("loading-status", "Initialisation d'Corvane...");
    emit("loading-status", "Démarrage du serveur...");

    bool freed = liberer_port();
    if (cancelled_.load()) return;
    // From now on only this shell can listen on [::1]:8001, which the web view tries first
    // for localhost: the backend checked on 127.0.0.1 is the only one it can reach.
    if (freed && http_.hold_ipv6_loopback(backend_port) == platform::LocalHttp::Hold::in_use) {
        // Only in_use blocks the start; any other outcome of the hold lets it go on.
        boot_trace("liberer_port: [::1]:8001 occupé par un autre programme");
        freed = false;
    }
    if (!freed) {
        boot_trace("fastapi_thread: port_occupe");
        emit("loading-error", text_port_busy);
        return;
    }

    boot_trace("fastapi_thread: before_spawn");
    const fs::path app = editions_.app_dir();
    console.out("[FastAPI] Repertoire application: " + app.string());
    console.out("[FastAPI] Mode PRODUCTION (release build)");

    // A placeholder error, overwritten in both branches below.
    std::expected<std::unique_ptr<platform::ChildProcess>, std::string> child =
        std::unexpected(std::string("no backend"));
    if (auto located = locate_backend(app); !located) {
        child = std::unexpected(located.error());
    } else {
        platform::BackendLaunch launch;
        launch.program = located->program;
        launch.working_folder = located->working_folder;
        // The instance identifier must be the one wait_for_server() compares, or the shell would
        // reject its own child as foreign.
        launch.environment = {{"CORVANE_SECURITY_TOKEN", inputs.token},
                              {"CORVANE_INSTANCE_ID", instance_id()},
                              {"CORVANE_NETWORK_MODE", inputs.network_mode},
                              {"CORVANE_EDITION", editions_.manifest().id},
                              {"CORVANE_STRICT_ASSET_COVERAGE", "0"}};
        launch.stderr_file = backend_log_path();
        // The callback captures this, so it must not run once the supervisor is gone.
        launch.on_end = [this] { backend_ended(); };
        child = processes_.start_backend(launch);
    }
    if (!child) {
        boot_trace("fastapi_thread: spawn_failed");
        emit("loading-error", "Impossible de démarrer le serveur: " + child.error());
        console.err("Erreur au lancement de FastAPI: " + child.error());
        return;
    }
    boot_trace("fastapi_thread: spawn_returned");
    boot_trace((*child)->tied_to_shell() ? "fastapi_thread: job_rattache" : "fastapi_thread: job_echec");
    {
        // Stored before the wait, so stop_backend() can end a server that is still starting. After
        // a failed wait the child also stays here until then.
        std::lock_guard lock(slot_mutex_);
        slot_ = std::move(*child);
    }

    boot_trace("fastapi_thread: wait_for_server_start");
    auto failure = wait_for_server();
    if (cancelled_.load()) return;
    if (failure) {
        boot_trace("fastapi_thread: wait_for_server_failed");
        emit("loading-error", *failure);
        console.err("Erreur au démarrage du serveur: " + *failure);
        return;
    }
    boot_trace("fastapi_thread: server_ready state=Ready");
    emit("loading-status", "Chargement de l'interface...");

    auto main = platform_.windows.find_window(main_label);
    if (!main) {
        boot_trace("fastapi_thread: main_window_show_failed: the window is closed");
    } else if (auto s = main->show(); !s) {
        boot_trace("fastapi_thread: main_window_show_failed: " + s.error());
    }
    if (!pause(200ms)) return;
    // A closed window becomes an error value here, so it takes the same exit as a script that
    // fails. Past that exit main is known to exist.
    platform::Status eval = main ? main->evaluate_script(std::string(navigate_script))
                                 : platform::Status(std::unexpected(std::string("the window is closed")));
    if (!eval) {
        boot_trace("fastapi_thread: navigate_eval_failed: " + eval.error());
        emit("loading-error", "Echec de navigation vers le backend : " + eval.error());
        return;
    }
    boot_trace("fastapi_thread: navigate_eval_ok");
    // The splash window stays for another 800 ms after the navigation is requested.
    if (!pause(800ms)) return;
    if (auto splash = platform_.windows.find_window(splash_label)) (void)splash->close();
    (void)main->focus();
    boot_trace("fastapi_thread: main_window_shown");
}

void BackendSupervisor::backend_ended() {
    // Set before the rest, so that stop_backend() sends no shutdown request to whatever uses the
    // port next.
    ended_.store(true);
    // Whoever listens on the port from now on is not the backend that was checked.
    platform_.windows.set_origin_open(std::string(backend_origin), false);
    // An end that stop_backend() asked for is not announced as unexpected.
    if (!stopping_.load())
        platform_.console.out("[App] Le backend s'est arrêté : les pages de " + std::string(backend_origin) +
                              " n'ont plus accès au shell");
}

void BackendSupervisor::stop_backend() {
    std::unique_ptr<platform::ChildProcess> child;
    {
        // Moving the child out under the lock gives it a single owner; a second call finds the
        // slot empty.
        std::lock_guard lock(slot_mutex_);
        stopping_.store(true);
        child = std::move(slot_);
    }
    auto& console = platform_.console;
    if (!child) {
        console.out("[App] Aucun backend suivi à arrêter");
    } else if (ended_.load()) {
        // Already gone: whoever listens on the port now is not asked to shut down.
        child->wait();
        child.reset();
        console.out("[App] Backend arrêté (sortie propre)");
    } else {
        (void)http_.post(backend_port, "/api/shutdown", {{"X-Corvane-Source", "ostrel-close"}},
                         platform::HttpTimeouts{2000ms, 2000ms, 2000ms, 2000ms});
        // Remains the outcome unless an exit is actually observed; a failed query or a passed
        // deadline leads to the forced kill below.
        std::string outcome = "arrêt forcé";
        // The steady clock keeps the five seconds unaffected by changes of the system time.
        const auto deadline = platform_.clock.steady_now() + 5s;
        while (platform_.clock.steady_now() < deadline) {
            auto ended = child->has_exited();
            if (!ended) break;
            if (*ended) {
                outcome = "sortie propre";
                break;
            }
            platform_.clock.sleep_for(100ms);
        }
        if (outcome == "arrêt forcé") (void)child->kill_group();
        // Also waited for after a kill, so the child's end is collected before its handle is
        // released.
        child->wait();
        child.reset();
        console.out("[App] Backend arrêté (" + outcome + ")");
    }
    // Without the instance lock a backend of this installation may be another shell's.
    if (!lock_unknown_.load()) (void)end_installation_backends();
}

}  // namespace shell::app
