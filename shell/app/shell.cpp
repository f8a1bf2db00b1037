/*
 * Carries a desktop shell from its first trace line to the end of its process. The constructor
 * fills the hooks that are still empty with steps built on the system services. shell_main then
 * either hands over to a live instance or builds the tray and windows, runs setup and enters the
 * event loop. Quits from the tray, the main window and signals meet in quitter_application, whose
 * thread stops the backend before it decides between exit and relaunch. Hand-overs may arrive on
 * another thread meanwhile, so ending_ and pending_shows_ are read and written under
 * ending_mutex_.
 */
#include "shell/app/shell.h"

#include <string.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

#include "shell/app/monitor_scale.h"
#include "shell/app/panel_events.h"
#include "shell/app/startup_maintenance.h"
#include "shell/app/window_config.h"

namespace shell::app {

namespace {

// How long a start waits for a quitting instance to exit: its backend stop (2 s, 5 s, then
// force) and the bounded end of its tasks.
constexpr std::chrono::seconds quit_wait{30};

// Rounds as printf does: fixed(1052.8, 0) gives "1053". A text longer than 63 characters would be
// cut to the buffer.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// gmtime_r fills this call's own tm, so threads don't share a result, and it gives UTC, which the
// Z at the end of the format states.
std::string now_text(platform::Clock& clock) {
    const auto t = std::chrono::system_clock::to_time_t(clock.system_now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

}  // namespace

std::expected<std::string, std::string> draw_security_token(platform::RandomSource& random) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Each byte yields one symbol of 6 bits, so 43 of them carry 258 random bits.
    std::array<std::byte, 43> bytes{};
    if (auto s = random.fill(bytes); !s) return std::unexpected(s.error());
    std::string token;
    // 256 is a multiple of 64: the low six bits of a uniform byte are uniform.
    for (std::byte b : bytes) token.push_back(alphabet[std::to_integer<unsigned>(b) & 63]);
    return token;
}

// Hooks passed in by the caller win; a default goes only into an empty one, and only when services
// exist. The defaults capture this, so the object must stay at its address. editions_ is declared
// before boot_ and is therefore ready when the path callback reads the manifest.
Shell::Shell(platform::Platform platform, StartupHooks hooks, std::optional<ShellServices> services,
             std::vector<std::string> arguments)
    : platform_(platform),
      hooks_(std::move(hooks)),
      services_(services),
      arguments_(std::move(arguments)),
      editions_(platform.folders, platform.environment, platform.console),
      boot_(platform.clock, platform.console, [this] { return compute_boot_log_path(); }) {
    install_boot_trace(&boot_);
    if (!services_) return;
    backend_ =
        std::make_unique<BackendSupervisor>(platform_, editions_, services_->processes, services_->http);
    if (!hooks_.detect_live_instance)
        hooks_.detect_live_instance = [this](std::chrono::seconds wait) {
            const LiveInstance state =
                app::detect_live_instance(services_->lock, editions_.manifest().appdata_subdir,
                                          platform_.clock, platform_.console, wait);
            // An unknown lock state counts as not alive: the start goes on as if alone, but the
            // backend supervisor is told that the lock gave no clear answer.
            if (state == LiveInstance::unknown) backend_->set_lock_unknown();
            const bool alive = state == LiveInstance::alive;
            // Listening starts only once no other instance is found, so a second start that is
            // about to hand over doesn't take hand-overs itself. A failure to listen is logged and
            // the start goes on.
            if (!alive) {
                auto s = services_->lock.listen([this](std::vector<std::string> args, std::string folder) {
                    return accept_second_instance(args, folder);
                });
                if (!s) platform_.console.err("[App] Relais de seconde instance indisponible : " + s.error());
            }
            return alive;
        };
    if (!hooks_.orphelins) hooks_.orphelins = [this] { app::orphelins(*backend_); };
    if (!hooks_.mise_a_jour)
        hooks_.mise_a_jour = [this](bool other_alive) {
            app::mise_a_jour(platform_.folders, editions_.manifest().appdata_subdir, other_alive);
        };
    if (!hooks_.start_supervisor)
        hooks_.start_supervisor = [this](const std::string& language, const std::string& token,
                                         const std::string& network_mode) {
            if (!backend_->start(SupervisorInputs{language, token, network_mode})) {
                platform_.console.err("failed to spawn thread");
                std::abort();
            }
        };
    if (!hooks_.stop_backend) hooks_.stop_backend = [this] { backend_->stop_backend(); };
    if (!hooks_.hand_over)
        hooks_.hand_over = [this]() -> std::optional<int> {
            // With an error code, current_path gives an empty path instead of throwing when the
            // working folder can't be read.
            std::error_code ec;
            const std::string folder = std::filesystem::current_path(ec).string();
            auto s = services_->lock.hand_over(arguments_, folder, std::chrono::seconds(3));
            if (!s) {
                platform_.console.err("[App] Instance déjà ouverte injoignable : " + s.error());
                return 1;
            }
            // The three results: an error ends this start with 1, an accepted hand-over with 0,
            // and a declined one gives no code, which makes shell_main wait and start by itself.
            if (!*s) return std::nullopt;
            return 0;
        };
}

const std::string& Shell::instance_id() {
    if (backend_) return backend_->instance_id();
    // Without a backend the id is drawn here. call_once lets concurrent first callers share one
    // draw, and a failing random source gives 32 zeros, so the length stays the same.
    std::call_once(fallback_id_once_, [this] {
        fallback_instance_id_ = draw_instance_id(platform_.random).value_or(std::string(32, '0'));
    });
    return fallback_instance_id_;
}

void Shell::stop_backend() {
    if (hooks_.stop_backend) hooks_.stop_backend();
}

void Shell::end_tasks() {
    if (end_tasks_) end_tasks_();
}

void Shell::relancer_application() {
    {
        // The ending is set before the tasks are ended, so a hand-over that arrives during that
        // wait is accepted and left to the new process. Called from the quit thread, this repeats
        // the value decide_relaunch chose.
        std::lock_guard lock(ending_mutex_);
        ending_ = Ending::relaunch;
    }
    end_tasks();
    if (!services_) {
        platform_.windows.quit(0);
        return;
    }
    // The new process gets the marker through the start call; this process's environment
    // is left alone while its threads run.
    if (auto s = services_->processes.restart_self(arguments_, {{"CORVANE_RELANCE", "1"}}); !s)
        platform_.console.err("[App] Relance impossible : " + s.error());
    services_->processes.exit_now(0);
}

void Shell::on_second_instance(const std::vector<std::string>&, const std::string&) {
    {
        std::lock_guard lock(ending_mutex_);
        // The count is checked because this method is public and can run without a matching
        // accept_second_instance; it must not fall below zero.
        if (pending_shows_ > 0) --pending_shows_;
        if (quitting_.load()) {
            // Too late once the exit is decided; an accepted hand-over then counted already.
            if (ending_ == Ending::undecided) relaunch_.exchange(true);
            return;
        }
    }
    show_main_window();
}

bool Shell::accept_second_instance(const std::vector<std::string>& arguments,
                                   const std::string& working_folder) {
    {
        // One lock covers the look at the ending and the change of relaunch_ or pending_shows_.
        // decide_relaunch therefore sees a hand-over either completely or not at all, and none is
        // accepted and then forgotten by an exit.
        std::lock_guard lock(ending_mutex_);
        if (ending_ == Ending::relaunch) return true;  // the new process shows the window
        if (ending_ == Ending::exit) return false;
        if (quitting_.load()) {
            relaunch_.exchange(true);
            return true;
        }
        // Counted before the post, so a quit that decides while the window is still to be shown
        // turns into a relaunch.
        ++pending_shows_;
    }
    // The lambda holds copies, since the references end with this call while the posted work runs
    // later.
    platform_.windows.post(
        [this, arguments, working_folder] { on_second_instance(arguments, working_folder); });
    return true;
}

// The first call settles the answer and later ones repeat it. With relaunch_ false and one
// hand-over still pending, the result is a relaunch; with none pending it is an exit.
bool Shell::decide_relaunch() {
    std::lock_guard lock(ending_mutex_);
    if (ending_ == Ending::undecided)
        ending_ = relaunch_.load() || pending_shows_ > 0 ? Ending::relaunch : Ending::exit;
    return ending_ == Ending::relaunch;
}

Shell::~Shell() {
    // Takes back the pointer to boot_ that the constructor installed, before that member is
    // destroyed.
    install_boot_trace(nullptr);
}

std::filesystem::path Shell::compute_boot_log_path() {
    return make_boot_log_path(platform_.folders.local_app_data(), platform_.folders.temp_dir(),
                              editions_.manifest().appdata_subdir);
}

// Builds a new object for each call from the edition's folder and registry key; the shell keeps no
// settings of its own.
Settings Shell::settings() {
    const EditionManifest& m = editions_.manifest();
    return Settings(platform_.folders, platform_.store, platform_.console, m.appdata_subdir, m.hkcu_key);
}

int Shell::shell_main() {
    boot_.start(platform_.clock.steady_now());
    boot_.reset_log();
    boot_.trace("boot_trace_init");

    // The relaunch marker allows the previous instance a few seconds to go.
    std::chrono::seconds allowed_wait{0};
    // Only the presence of the marker counts, so an empty value also grants the five seconds. It
    // is removed at once, so that processes started later don't inherit it; a start that can't
    // remove it ends.
    if (platform_.environment.get("CORVANE_RELANCE")) {
        if (auto s = platform_.environment.unset("CORVANE_RELANCE"); !s) {
            platform_.console.err("internal error: cannot remove CORVANE_RELANCE from the environment: " +
                                  s.error());
            return 3;
        }
        allowed_wait = std::chrono::seconds(5);
    }
    // Without a detection hook the shell takes itself to be the only instance.
    const bool other_alive = hooks_.detect_live_instance ? hooks_.detect_live_instance(allowed_wait) : false;
    if (other_alive) {
        boot_.trace("orphelins: instance vivante, nettoyage laissé de côté");
    } else if (hooks_.orphelins) {
        hooks_.orphelins();
    }
    if (hooks_.mise_a_jour) hooks_.mise_a_jour(other_alive);
    // With a live instance but no hand_over hook, the start carries on beside it.
    if (other_alive && hooks_.hand_over) {
        boot_.trace("before_load_config");
        (void)settings().load_config();
        boot_.trace("after_load_config");
        if (auto code = hooks_.hand_over()) return *code;
        // The live instance is on its way out and will not relaunch: start once it has gone.
        platform_.console.out("[App] L'instance ouverte se ferme : démarrage après sa sortie");
        // The hook can be called unchecked: this point is reached only after it reported a live
        // instance.
        if (hooks_.detect_live_instance(quit_wait)) {
            platform_.console.err("[App] L'instance ouverte ne s'est pas fermée à temps");
            return 1;
        }
        // Both steps had been skipped or told of another instance; they are run again now that it
        // has gone.
        if (hooks_.orphelins) hooks_.orphelins();
        if (hooks_.mise_a_jour) hooks_.mise_a_jour(false);
    }

    // From here on a signal quits as the tray's quit item does.
    has_windows_.store(true);
    if (hooks_.remove_left_runs) hooks_.remove_left_runs();
    boot_.trace("before_load_config");
    const AppConfig config = settings().load_config();
    boot_.trace("after_load_config");
    platform_.console.out("[Startup] Language: " + config.language);

    platform::WindowSystem& windows = platform_.windows;
    if (hooks_.build_native_menu) windows.set_app_menu(hooks_.build_native_menu(config.language));
    // The choice is made once, here, so set_command_handler has to be called before shell_main.
    if (command_handler_) {
        windows.set_command_handler(command_handler_);
    } else {
        windows.set_command_handler(
            [](platform::CommandRequest request, platform::CommandResponder responder) {
                responder.reject("command " + request.name + " not found");
            });
    }
    // A missing tray is only logged; the windows work without it.
    if (auto s =
            platform_.tray.create(tray_config(), [this](const platform::TrayEvent& e) { on_tray_event(e); });
        !s)
        platform_.console.err("[App] Zone de notification indisponible : " + s.error());
    // Installed before the first window is created, so that the window's early events find a
    // handler.
    windows.set_window_event_handler(
        [this](platform::Window& w, const platform::WindowEvent& e) { return on_window_event(w, e); });

    // This has to come before setup, which looks the main window up by its label and aborts when
    // it isn't there.
    if (auto main = windows.create_window(main_window_config()); !main) {
        platform_.console.err("error while building the application: " + main.error());
        return 1;
    }
    if (auto s = setup(); !s) {
        platform_.console.err("error while running the application set-up: " + s.error());
        return 1;
    }
    const int code = windows.run();
    // After a quit from the tray, a window or a signal, the quit thread has already done both
    // steps, so the end_tasks callback and the stop hook must bear a second call.
    end_tasks();
    if (hooks_.stop_backend) hooks_.stop_backend();
    return code;
}

platform::Status Shell::setup() {
    const EditionManifest& edition = editions_.manifest();
    const std::string page = splash_page_name(edition.id);
    platform_.console.out("[Splash] Chargement : " + page);
    auto splash = platform_.windows.create_window(splash_window_config(edition.id, edition.display_name));
    // A failed splash window ends setup with its error, and shell_main returns 1. Trouble with the
    // title, the size or the zoom doesn't stop the start.
    if (!splash) return std::unexpected(splash.error());

    auto main = platform_.windows.find_window(main_label);
    if (!main) {
        platform_.console.err("internal error: the main window is missing");
        std::abort();
    }
    if (auto s = main->set_title(edition.display_name); !s)
        platform_.console.err("[Edition] Echec set_title fenetre principale : " + s.error());
    fit_main_window(*main);

    if (auto m = current_monitor_size(*main, platform_.console)) {
        const double z = auto_zoom(m->width, m->height, m->scale);
        platform_.console.out("[Échelle] Écran " + std::to_string(m->width) + "x" +
                              std::to_string(m->height) + " à " + fixed(m->scale * 100, 0) + " %, facteur " +
                              fixed(z, 2));
        // The tolerance treats a factor that differs from 1 by rounding alone as no zoom.
        if (std::fabs(z - 1) > 0.001) apply_zoom(*main, z, platform_.console);
    }

    // The token has to exist before the supervisor starts, because it is passed on to it. Without
    // random bytes the process aborts rather than run without a token.
    auto token = draw_security_token(platform_.random);
    if (!token) {
        platform_.console.err("internal error: no random source: " + token.error());
        std::abort();
    }
    token_ = std::move(*token);
    platform_.console.out("[Security] Token de securite genere");

    const std::string language = settings().load_config().language;
    const std::string network_mode = settings().load_config().network_mode;
    if (hooks_.start_supervisor) hooks_.start_supervisor(language, token_, network_mode);
    return {};
}

// Works in logical pixels, that is physical ones divided by the scale. On 1366x768 at 1.25 the
// limit is 1366 / 1.25 - 40 = 1052.8 by 768 / 1.25 - 40 = 574.4, so a 1400x900 window becomes
// 1052.8x600, the height being held at its floor.
void Shell::fit_main_window(platform::Window& main) {
    const auto m = current_monitor_size(main, platform_.console);
    // Written as a negation so that a scale that is not a number is turned away along with zero
    // and negative ones, before it is used as a divisor.
    if (!m || !(m->scale > 0)) return;
    auto inner = main.inner_size();
    if (!inner) {
        platform_.console.err("[Échelle] Taille de fenêtre illisible : " + inner.error());
        return;
    }
    const double s = m->scale;
    const double width = inner->width / s;
    const double height = inner->height / s;
    const double max_width = m->width / s - 40;
    const double max_height = m->height / s - 40;
    if (!(width > max_width || height > max_height)) return;
    // The floors of 800 and 600 win over the screen limit, so the result can be larger than the
    // screen.
    double new_width = std::max(800.0, std::min(width, max_width));
    double new_height = std::max(600.0, std::min(height, max_height));
    // The line gives the size the window took, read back after the resize: a window that
    // cannot be made that small (its content needs more) would otherwise be misreported.
    const auto resized = main.set_inner_size({new_width, new_height});
    if (resized) {
        if (auto taken = main.inner_size()) {
            new_width = taken->width / s;
            new_height = taken->height / s;
        }
    }
    platform_.console.out("[Échelle] Fenêtre " + fixed(width, 0) + "x" + fixed(height, 0) + " ramenée à " +
                          fixed(new_width, 0) + "x" + fixed(new_height, 0) + " (écran " +
                          std::to_string(m->width) + "x" + std::to_string(m->height) + " à " +
                          fixed(s * 100, 0) + " %)");
    if (!resized) platform_.console.err("[Échelle] Redimensionnement refusé : " + resized.error());
    // Centred; a window still taller or wider than the screen keeps its top-left corner on it.
    if (auto r = main.center(); !r) platform_.console.err("[Échelle] Recentrage refusé : " + r.error());
}

// Does nothing when the main window no longer exists. It is restored and shown before it is given
// the focus, and a refusal of one step doesn't stop the next.
void Shell::show_main_window() {
    auto main = platform_.windows.find_window(main_label);
    if (!main) return;
    (void)main->unminimize();
    (void)main->show();
    (void)main->focus();
}

void Shell::quitter_application(int exit_code) {
    // The exchange lets one caller through even when a signal and a tray click coincide; the first
    // caller's exit code is the one that counts.
    if (quitting_.exchange(true)) return;
    for (const auto& w : platform_.windows.windows()) (void)w->hide();
    // Stopping can take seconds and would freeze the event loop on the calling thread. The thread
    // is detached and uses this, so the Shell has to outlive its work.
    std::thread([this, exit_code] {
        stop_backend();
        end_tasks();
        // Decided after both waits, so a second start that came during them still gets its
        // relaunch.
        if (decide_relaunch())
            relancer_application();
        else
            platform_.windows.quit(exit_code);
    }).detach();
}

// Must run on an ordinary thread and not inside a signal handler, since it allocates strings and
// may start a thread. SIGTERM is 15 and gives code 143; a number without a known abbreviation is
// printed as "?".
void Shell::quit_on_signal(int signal) {
    const char* name = ::sigabbrev_np(signal);
    platform_.console.out("[App] Signal SIG" + std::string(name ? name : "?") + " reçu : fermeture (code " +
                          std::to_string(128 + signal) + ")");
    // Before the windows there is no event loop to quit, so the process ends directly; without
    // services the signal is only logged.
    if (!has_windows_.load()) {
        if (services_) services_->processes.exit_now(128 + signal);
        return;
    }
    quitter_application(128 + signal);
}

void Shell::on_tray_event(const platform::TrayEvent& event) {
    using Kind = platform::TrayEvent::Kind;
    if (event.kind == Kind::menu_item) {
        if (event.item_id == tray_open_id) {
            show_main_window();
        } else if (event.item_id == tray_quit_id) {
            platform_.console.out("[App] Quitter demande depuis la zone de notification");
            quitter_application();
        }
    } else if (event.kind == Kind::left_click || event.kind == Kind::double_click) {
        show_main_window();
    }
}

bool Shell::on_window_event(platform::Window& window, const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    // Panels have their own handling. Other windows apart from the main one, such as the splash,
    // get false, so nothing here holds them open.
    if (is_panel_label(window.label())) return on_panel_window_event(platform_.windows, window, event);
    if (window.label() != main_label) return false;
    switch (event.kind) {
        case Kind::close_requested:
            platform_.console.err("[Diagnostic] CloseRequested recu a " + now_text(platform_.clock));
            // Read at each close request, so a changed setting takes effect without a restart.
            // Values other than "zone" quit.
            if (settings().effective_close_behavior() == "zone") {
                (void)window.unminimize();
                (void)window.hide();
                platform_.console.out("[App] Fermeture interceptée : fenêtre masquée, backend conservé");
            } else {
                platform_.console.out("[App] Fermeture demandée - arrêt du backend...");
                quitter_application();
            }
            // True in both cases: the window is either just hidden, or closed with the application
            // once the quit thread has finished.
            return true;
        case Kind::destroyed:
            platform_.console.err("[Diagnostic] Destroyed recu a " + now_text(platform_.clock));
            return false;
        case Kind::focus_changed:
            platform_.console.err(std::string("[Diagnostic] Focused=") + (event.focused ? "true" : "false") +
                                  " a " + now_text(platform_.clock));
            return false;
    }
    return false;
}

}  // namespace shell::app
