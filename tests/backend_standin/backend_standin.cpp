// Stand-in backend server. Environment:
//   CORVANE_STANDIN_MODE     ready (default) | ready_after:N | never_ready | wrong_instance |
//                            ready_false | ignores_shutdown | exits_at_once | holds_port
//   CORVANE_STANDIN_CHILDREN processes it starts first, comma-separated: "worker" (forked, in
//                            its process group) and "session" (in a session of its own, its
//                            parent gone); each logs "worker pid=N" or "session pid=N", then
//                            sleeps until killed
//   CORVANE_STANDIN_PANEL    "1": the main page opens a panel through the bridge at once
//   CORVANE_STANDIN_OPENS_PANEL  "1": the main page opens panel "journal" and both pages report
//                            the menu handlers the shell calls in them to POST /report
//   CORVANE_STANDIN_PAGE_SCRIPT  file of script that the main page runs once loaded
//   CORVANE_STANDIN_LOG      file that receives one line per request (default: standard error)
//   CORVANE_STANDIN_ADDRESS  address it listens on (default 127.0.0.1)
//   CORVANE_STANDIN_PORT     port (default 8001)
// and what the shell gives its backend (CORVANE_INSTANCE_ID, CORVANE_SECURITY_TOKEN, ...).
// The token is never written: a request's X-Corvane-Token is logged as "matches", "differs"
// or "absent".
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

std::string env(const char* name, std::string fallback = "") {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

std::mutex log_mutex;
std::string log_file;

void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex);
    if (log_file.empty()) {
        std::cerr << line << std::endl;
        return;
    }
    std::ofstream(log_file, std::ios::app) << line << "\n";
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

// Letters, digits and commas only: safe to show in a page.
std::string plain(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ',') out += c;
    return out;
}

// Listens without ever accepting: connections are made, requests never answered.
[[noreturn]] void hold_port(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        log_line(std::string("cannot hold the port: ") + std::strerror(errno));
        std::exit(2);
    }
    log_line("holding the port");
    for (;;) ::pause();
}

// Children that live until they are killed, as a real server's workers do.
void start_children(const std::string& list) {
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string kind = list.substr(at, end - at);
        at = end + 1;
        if (kind != "worker" && kind != "session") continue;
        const pid_t pid = ::fork();
        if (pid < 0) {
            log_line("cannot fork a " + kind);
            continue;
        }
        if (pid > 0) {
            if (kind == "session") ::waitpid(pid, nullptr, 0);  // its child is re-parented
            continue;
        }
        if (kind == "session") {
            ::setsid();
            if (::fork() != 0) ::_exit(0);
        }
        log_line(kind + " pid=" + std::to_string(::getpid()));
        for (;;) ::pause();
    }
}

// Reports whether the page got the shell's bridge; 1 s after the server has gone away, tries
// to open a panel through the bridge, and when a server answers again (one that took the port
// over) reports how that went and reloads, so that the new document comes from that server.
std::string bridge_script(const std::string& who, bool open_panel) {
    return "<script>"
           "fetch('/bridge/" +
           who + "/' + typeof window.corvane);" +
           (open_panel ? "if (window.corvane) window.corvane.invoke('fenetre_panneau_ouvrir', {panneaux: "
                         "['avant']});"
                       : "") +
           "let outcome = '';"
           "setInterval(async () => {"
           "  try {"
           "    await fetch('/alive', {cache: 'no-store'});"
           "    if (outcome) { await fetch('/after-end/" +
           who +
           "/' + outcome); outcome = ''; location.reload(); }"
           "  } catch (e) {"
           "    if (outcome) return;"
           "    outcome = 'none';"
           "    await new Promise((done) => setTimeout(done, 1000));"  // the shell notices the end at once
           "    if (window.corvane) {"
           "      try { await window.corvane.invoke('fenetre_panneau_ouvrir', {panneaux: ['apres']}); "
           "outcome = 'opened'; }"
           "      catch (e) { outcome = 'refused'; }"
           "    }"
           "  }"
           "}, 300);"
           "</script>";
}

}  // namespace

int main() {
    log_file = env("CORVANE_STANDIN_LOG");
    const std::string mode = env("CORVANE_STANDIN_MODE", "ready");
    const int port = std::atoi(env("CORVANE_STANDIN_PORT", "8001").c_str());
    const std::string instance = env("CORVANE_INSTANCE_ID");
    const std::string token = env("CORVANE_SECURITY_TOKEN");
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    log_line("start pid=" + std::to_string(::getpid()) + " mode=" + mode + " cwd=" + cwd +
             " instance=" + instance + " network_mode=" + env("CORVANE_NETWORK_MODE", "<unset>") +
             " edition=" + env("CORVANE_EDITION", "<unset>") +
             " strict_asset_coverage=" + env("CORVANE_STRICT_ASSET_COVERAGE", "<unset>") +
             " token_length=" + std::to_string(token.size()));
    if (mode == "exits_at_once") {
        log_line("exiting at once");
        return 3;
    }
    start_children(env("CORVANE_STANDIN_CHILDREN"));
    if (mode == "holds_port") hold_port(port);

    int ready_after = 1;
    if (mode.rfind("ready_after:", 0) == 0) ready_after = std::max(1, std::atoi(mode.c_str() + 12));
    std::atomic<int> ready_tries{0};

    httplib::Server server;
    // Address reuse only: with port reuse a second stand-in would share the port unnoticed.
    server.set_socket_options([](socket_t sock) {
        int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
        if (req.path == "/alive" && std::getenv("CORVANE_STANDIN_LOG_ALIVE") == nullptr)
            return;  // the pages ask every 300 ms
        std::set<std::string> names;
        for (const auto& [name, value] : req.headers) names.insert(name);
        std::string line =
            req.method + " " + req.path + " status=" + std::to_string(res.status) + " headers=";
        bool first = true;
        for (const auto& n : names) {
            line += (first ? "" : ",") + n;
            first = false;
        }
        const auto t = req.headers.find("X-Corvane-Token");
        line += " token=" + std::string(t == req.headers.end() ? "absent"
                                        : t->second == token   ? "matches"
                                                               : "differs");
        const auto source = req.headers.find("X-Corvane-Source");
        if (source != req.headers.end()) line += " source=" + source->second;
        log_line(line);
    });

    server.Get("/api/ready", [&](const httplib::Request&, httplib::Response& res) {
        const int n = ++ready_tries;
        if (mode == "never_ready" || n < ready_after) {
            res.status = 503;
            res.set_content(R"({"ready":false})", "application/json");
            return;
        }
        const std::string id = mode == "wrong_instance" ? std::string(32, '0') : instance;
        const bool ready = mode != "ready_false";
        res.set_content(
            std::string("{\"ready\":") + (ready ? "true" : "false") + ",\"instance\":" + json_text(id) + "}",
            "application/json");
    });
    server.Post("/api/shutdown", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true})", "application/json");
        if (mode == "ignores_shutdown") return;
        std::thread([&server] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server.stop();
        }).detach();
    });
    // With CORVANE_STANDIN_OPENS_PANEL=1 the page opens a panel window; both pages report the
    // menu handlers the shell calls in them to POST /report, which is logged.
    const bool opens_panel = env("CORVANE_STANDIN_OPENS_PANEL") == "1";
    const std::string handlers =
        "<script>const report = (what) => fetch('/report', {method: 'POST', body: what});"
        "window.menuHandlers = new Proxy({}, {get: (_, name) => typeof name !== 'string' ? undefined : () => "
        "{"
        "document.getElementById('ok').textContent = 'menu: ' + name; report(WHERE + ' ' + name); "
        "}});</script>";
    // CORVANE_STANDIN_PAGE_SCRIPT names a file of script that the page runs once loaded.
    std::string page_script;
    if (const std::string file = env("CORVANE_STANDIN_PAGE_SCRIPT"); !file.empty()) {
        std::ifstream in(file, std::ios::binary);
        page_script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const bool open_panel = env("CORVANE_STANDIN_PANEL") == "1";
    server.Get("/", [opens_panel, open_panel, handlers, page_script](const httplib::Request&,
                                                                     httplib::Response& res) {
        std::string page =
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvane stand-in "
            "backend</title></head>"
            "<body style=\"margin:0;background:#0f3474;color:#fff;font:32px sans-serif\">"
            "<div style=\"padding:60px\"><h1>Stand-in backend</h1><p id=\"ok\">web interface served</p>"
            "<div style=\"width:400px;height:200px;background:#5b85d4\"></div></div>";
        if (!page_script.empty()) page += "<script>" + page_script + "</script>";
        page += bridge_script("main", open_panel);
        if (opens_panel)
            page +=
                "<script>const WHERE = 'main';</script>" + handlers +
                "<script>window.corvane.invoke('fenetre_panneau_ouvrir', {panneaux: ['journal']})"
                ".then((label) => report('main opened ' + label), (e) => report('main open failed ' + e));"
                "</script>";
        res.set_content(page + "</body></html>", "text/html; charset=utf-8");
    });
    server.Get("/static/panneau_detache.html",
               [handlers](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(
                       "<!doctype html><html><head><meta charset=\"utf-8\"><title>panneau</title></head>"
                       "<body style=\"margin:0;background:#f2c14e;color:#222;font:28px sans-serif\">"
                       "<div style=\"padding:40px\"><h1>Panneau détaché</h1><p>" +
                           plain(req.get_param_value("p")) + "</p><p id=\"ok\">aucun choix</p></div>" +
                           "<script>const WHERE = 'panel';</script>" + handlers +
                           bridge_script("panel", false) + "</body></html>",
                       "text/html; charset=utf-8");
               });
    server.Post("/report", [](const httplib::Request& req, httplib::Response& res) {
        log_line("report " + req.body);
        res.set_content("{}", "application/json");
    });
    server.Get("/alive",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("yes", "text/plain"); });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404) res.set_content(R"({"detail":"Not Found"})", "application/json");
    });

    const std::string address = env("CORVANE_STANDIN_ADDRESS", "127.0.0.1");
    if (!server.bind_to_port(address, port)) {
        log_line("cannot listen on " + address + ":" + std::to_string(port));
        return 2;
    }
    log_line("listening on " + address + ":" + std::to_string(port));
    server.listen_after_bind();
    log_line("stopped after shutdown");
    return 0;
}
