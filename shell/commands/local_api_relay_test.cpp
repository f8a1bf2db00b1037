/*
 * Sends the relay commands over real loopback sockets and checks both the answer each gives and
 * the request it puts on the wire. StandIn, an httplib server, plays the backend where a whole
 * HTTP exchange is enough; RawServer hands a bare connection to a lambda where the answer has to
 * stall, trickle or break off. A test creates its server, points the fixture's services at the
 * port with use_port, calls start and then sends commands by name through invoke.
 * SilentAndTricklingBackends starts once and swaps servers afterwards, renewing the dispatcher
 * after each change of port. State shared with the server threads is atomic or guarded by a mutex.
 */
#include "shell/commands/local_api_relay.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "shell/commands/test_fixture.h"

namespace shell::commands {
namespace {

using namespace std::chrono_literals;
using testing::CommandsTest;

// A listening loopback socket on an ephemeral port; `serve` handles each connection.
class RawServer {
public:
    // The thread accepts a single connection, runs `serve` on it and closes it, so a test needs a
    // new RawServer for each request it expects. With a null `serve` no thread starts and the
    // object merely holds a listening port.
    explicit RawServer(std::function<void(int fd, const std::atomic<bool>& stop)> serve)
        : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port lets the kernel choose a free port; getsockname below writes the
        // chosen one back into `a`.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback socket";
        port_ = ntohs(a.sin_port);
        if (serve_)
            thread_ = std::thread([this] {
                const int c = ::accept(fd_, nullptr, nullptr);
                // Taken when the destructor shuts the listening socket down before a client has
                // come; without this exit the join would wait for a connection.
                if (c < 0) return;
                serve_(c, stop_);
                ::close(c);
            });
    }
    // The order matters: stop_ ends a `serve` loop that polls it, the shutdown wakes a blocked
    // accept, and the descriptor is closed after the join, so the thread cannot use a number the
    // system has already given to something else.
    ~RawServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::function<void(int, const std::atomic<bool>&)> serve_;
    int fd_ = -1;
    int port_ = 0;
    // Set once, by the destructor; a `serve` that loops must poll it, or the join does not return.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The stand-in backend: answers every request with the set status and body, and keeps what
// it received.
class StandIn {
public:
    struct Received {
        std::string method, target, body, token, content_type;
        // Kept apart from content_type because get_header_value gives an empty string both for a
        // missing header and for an empty one.
        bool has_content_type = false;
    };
    StandIn() {
        server_.set_logger([](const httplib::Request&, const httplib::Response&) {});
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on httplib's worker threads while the test thread calls answer() and
            // received(), so the status, the body and the list are touched under this lock.
            std::lock_guard lock(mutex_);
            received_.push_back({req.method, req.target, req.body, req.get_header_value("X-Corvane-Token"),
                                 req.get_header_value("Content-Type"), req.has_header("Content-Type")});
            res.status = status_;
            // With an empty body no content is set, so the response carries no JSON type either;
            // the 500 and 204 rows below rely on this.
            if (!body_.empty()) res.set_content(body_, "application/json");
        };
        // The pattern matches any path, so a request to a wrong target is recorded and shows up in
        // the comparison instead of ending as the server's own 404.
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        server_.Delete(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests queue until the thread accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // Joining waits until listen_after_bind has returned, so the thread is finished with the
    // server before the members are destroyed.
    ~StandIn() {
        server_.stop();
        thread_.join();
    }
    // The answer stays in force for all later requests until it is replaced; it is not used up by
    // the first one.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    // Takes the list and leaves it empty, so a call reports just the requests since the previous
    // call. The loops below count on that when they expect exactly one.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return std::exchange(received_, {});
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::vector<Received> received_;
};

// A port nothing listens on.
int refused_port() {
    // The port is read before `s` is destroyed. The destructor then closes the listening socket,
    // so connecting to that number is refused as long as nothing else takes it.
    RawServer s(nullptr);
    return s.port();
}

class RelayTest : public CommandsTest {
protected:
    // Call it before start, or follow it with renew_dispatcher. The limits are short to keep the
    // time-out tests quick; the last, 1500 ms, is the total that the failure texts give as 1,5 s.
    void use_port(int port) {
        services.backend_port = port;
        const HttpLimits short_limits{1s, 1s, 1s, 1500ms};
        services.pending_limits = short_limits;
        services.relay_limits = short_limits;
    }
    // Reads the port at the time of the call, so expected texts follow the latest use_port.
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(services.backend_port) + std::string(path);
    }
};

TEST(LocalApiRelay, PathSegmentEncoding) {
    EXPECT_EQ(encode_path_segment("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(encode_path_segment("a/b c"), "a%2Fb%20c");
    // Encoding goes by bytes, not characters: é is the two UTF-8 bytes C3 A9 and gives two
    // escapes. The percent sign is escaped as well, so encoding a text twice changes it twice.
    EXPECT_EQ(encode_path_segment("é%?#"), "%C3%A9%25%3F%23");
}

TEST_F(RelayTest, AnswersOfTheStandIn) {
    StandIn backend;
    use_port(backend.port());
    start();
    const std::string token = shell->security_token();
    struct Case {
        const char* name;
        const char* args;
        int status;
        const char* body;
        bool ok;
        const char* answer;
    };
    // The JSON parser's text for an empty body. The table cannot hold it as a plain literal, so an
    // empty `answer` refers to it.
    const std::string unexpected_end =
        "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
        "expected '[', "
        "'{', or a literal";
    // The pending list turns an error status into an empty list, yet a 200 whose body is not JSON
    // still fails. The commands that answer a boolean give true for the JSON value true alone: the
    // strings "true" and "yes" and a null body give false. In the first row `pending` stays ahead
    // of `a`, so keys keep the backend's order instead of being sorted. A 204 counts as success by
    // its status and then fails in parsing, having no body.
    const Case cases[] = {
        {"get_pending_authorizations", "{}", 200, R"({"pending": [{"client_id": "z"}], "a": 1})", true,
         R"({"pending":[{"client_id":"z"}],"a":1})"},
        {"get_pending_authorizations", "{}", 401, R"({"detail": "token"})", true, R"({"pending":[]})"},
        {"get_pending_authorizations", "{}", 500, "", true, R"({"pending":[]})"},
        {"get_pending_authorizations", "{}", 200, "oops", false,
         "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: "
         "'o'"},
        {"get_api_access_config", "{}", 200, R"({"mode": "standard", "clients": []})", true,
         R"({"mode":"standard","clients":[]})"},
        {"get_api_access_config", "{}", 200, "[1, 2]", true, "[1,2]"},
        {"resolve_authorization", R"({"clientId": "abc", "authorized": true, "remember": false})", 200,
         R"({"authorized": true})", true, "true"},
        {"resolve_authorization", R"({"clientId": "abc", "authorized": true, "remember": false})", 200,
         R"({"authorized": "true"})", true, "false"},
        {"set_api_access_mode", R"({"mode": "airgap"})", 200, R"({"success": true})", true, "true"},
        {"set_api_access_mode", R"({"mode": "airgap"})", 200, R"({"success": "yes"})", true, "false"},
        {"set_api_access_mode", R"({"mode": "airgap"})", 200, "null", true, "false"},
        {"revoke_api_client", R"({"clientId": "c1"})", 200, R"({"success": true})", true, "true"},
        {"revoke_api_client", R"({"clientId": "c1"})", 204, "", false, ""},
    };
    for (const Case& c : cases) {
        backend.answer(c.status, c.body);
        const auto a = invoke(c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.status << " " << c.body;
        // Just the 204 row has an empty `answer` and is compared with unexpected_end.
        EXPECT_EQ(a.value, *c.answer ? std::string(c.answer) : unexpected_end)
            << c.name << " " << c.status << " " << c.body;
        const auto received = backend.received();
        // Exactly one request per command: none is repeated, even after an error status or an
        // unreadable body.
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(received[0].token, token) << c.name;
    }
}

TEST_F(RelayTest, FailuresOfTheStandIn) {
    StandIn backend;
    use_port(backend.port());
    start();
    struct Case {
        const char* name;
        const char* args;
        int status;
        std::string method_path;
    };
    // get_pending_authorizations has no row here, because it answers an empty list to an error
    // status.
    const Case cases[] = {
        {"resolve_authorization", R"({"clientId": "a", "authorized": false, "remember": true})", 401,
         "POST /api/local/authorize-client"},
        {"get_api_access_config", "{}", 500, "GET /api/local/api-access-config"},
        {"set_api_access_mode", R"({"mode": "x"})", 400, "POST /api/local/api-access-config"},
        {"revoke_api_client", R"({"clientId": "a"})", 404, "DELETE /api/local/authorized-client/a"},
    };
    for (const Case& c : cases) {
        // The body claims success in both fields the commands look at, so a failure can come from
        // the status alone.
        backend.answer(c.status, R"({"success": true, "authorized": true})");
        const auto a = invoke(c.name, c.args);
        EXPECT_FALSE(a.ok) << c.name;
        // Splits at the space to put scheme, host and port between method and path: "GET
        // /api/local/api-access-config" becomes GET followed by the full URL, as the failure text
        // shows it.
        const auto space = c.method_path.find(' ');
        EXPECT_EQ(a.value, "Échec de la requête " + c.method_path.substr(0, space) + " " +
                               url(c.method_path.substr(space + 1)) + " : statut HTTP " +
                               std::to_string(c.status));
    }
}

// What the stand-in received: method, path, headers and the exact bodies.
TEST_F(RelayTest, RequestsAsSent) {
    StandIn backend;
    use_port(backend.port());
    start();
    backend.answer(200, R"({"success": true, "authorized": true})");
    struct Case {
        const char* name;
        const char* args;
        const char* method;
        // The raw request target, before any decoding, so the percent escapes can be compared as
        // sent.
        const char* target;
        const char* body;  // null: none, and no content type
    };
    // A quote in the client id must be escaped again in the body, where é stays as plain UTF-8.
    // Three dots are an ordinary path segment and go through, unlike the one or two dots tested
    // below.
    const Case cases[] = {
        {"get_pending_authorizations", "{}", "GET", "/api/local/pending-authorizations", nullptr},
        {"resolve_authorization", R"({"clientId": "abc", "authorized": true, "remember": false})", "POST",
         "/api/local/authorize-client", R"({"client_id":"abc","authorized":true,"remember":false})"},
        {"resolve_authorization", R"({"clientId": "\"}é", "authorized": false, "remember": true})", "POST",
         "/api/local/authorize-client", R"({"client_id":"\"}é","authorized":false,"remember":true})"},
        {"get_api_access_config", "{}", "GET", "/api/local/api-access-config", nullptr},
        {"set_api_access_mode", R"({"mode": "air gap"})", "POST", "/api/local/api-access-config",
         R"({"mode":"air gap"})"},
        {"revoke_api_client", R"({"clientId": "a/b c"})", "DELETE", "/api/local/authorized-client/a%2Fb%20c",
         nullptr},
        {"revoke_api_client", R"({"clientId": "..."})", "DELETE", "/api/local/authorized-client/...",
         nullptr},
        {"revoke_api_client", R"({"clientId": "é?#"})", "DELETE", "/api/local/authorized-client/%C3%A9%3F%23",
         nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(invoke(c.name, c.args).ok) << c.name << " " << c.args;
        const auto r = backend.received();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].method, c.method) << c.args;
        EXPECT_EQ(r[0].target, c.target) << c.args;
        EXPECT_EQ(r[0].token, shell->security_token());
        // Rows without a body expect an empty one here; the next check adds that the header is
        // absent too, not just empty.
        EXPECT_EQ(r[0].body, c.body ? c.body : "") << c.args;
        EXPECT_EQ(r[0].has_content_type, c.body != nullptr) << c.args;
        if (c.body) {
            EXPECT_EQ(r[0].content_type, "application/json");
        }
    }
}

// Dot segments would name another resource: refused before any request.
TEST_F(RelayTest, DotClientIdsAreRefused) {
    StandIn backend;
    use_port(backend.port());
    start();
    // Dots are among the characters percent-encoding leaves alone, so encoding cannot stop these
    // two ids from being read as steps in the path; they need a refusal of their own.
    for (const std::string id : {".", ".."}) {
        const auto a = invoke("revoke_api_client", R"({"clientId": ")" + id + "\"}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "revoke_api_client : l'identifiant de client \"" + id +
                               "\" ne peut pas être un segment de chemin");
    }
    // Shows that the refusal came before any traffic, not from the backend's answer.
    EXPECT_TRUE(backend.received().empty());
}

TEST_F(RelayTest, NoBackend) {
    // An unreachable backend looks like an empty pending list, while the other two commands tried
    // here report that the connection failed.
    use_port(refused_port());
    start();
    EXPECT_EQ(invoke("get_pending_authorizations").value, R"({"pending":[]})");
    const auto a = invoke("get_api_access_config");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value,
              "Échec de la requête GET " + url("/api/local/api-access-config") + " : connexion impossible");
    const auto r =
        invoke("resolve_authorization", R"({"clientId": "a", "authorized": true, "remember": true})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value,
              "Échec de la requête POST " + url("/api/local/authorize-client") + " : connexion impossible");
}

// A backend that accepts and never answers, and ones that trickle their answer so that no read
// waits long: each request ends within its total limit, which for the pending list is a
// time-out like the others, also once the status has been read.
TEST_F(RelayTest, SilentAndTricklingBackends) {
    struct Case {
        const char* what;
        std::function<void(int, const std::atomic<bool>&)> serve;
        // The failure of get_api_access_config: before and after its method and URL.
        const char* config_failure;
        const char* reason;
    };
    // With nothing arriving, one of the 1 s limits runs out before the 1.5 s total, so the silent
    // row expects a reading failure. The other two send a byte every 100 ms, far below 1 s, and so
    // reach the total limit.
    const Case cases[] = {
        {"silent",
         [](int, const std::atomic<bool>& stop) {
             while (!stop) std::this_thread::sleep_for(10ms);
         },
         "Échec de la requête", " : lecture de la réponse impossible"},
        {"trickling",
         [](int fd, const std::atomic<bool>& stop) {
             // The header line never ends, so time runs out before the head is complete and the
             // text speaks of the request.
             const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
             (void)::write(fd, head.data(), head.size());
             while (!stop && ::write(fd, "a", 1) == 1) std::this_thread::sleep_for(100ms);
         },
         "Échec de la requête", " : délai total de 1,5 s dépassé"},
        {"valid list trickling past the total limit",
         [](int fd, const std::atomic<bool>& stop) {
             // The head is complete here, so the text changes to one about reading the response.
             // The trickled spaces are legal JSON whitespace, and 4000 bytes at ten a second would
             // take over six minutes without the total limit.
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n{\"pending\": [";
             (void)::write(fd, head.data(), head.size());
             while (!stop && ::write(fd, " ", 1) == 1) std::this_thread::sleep_for(100ms);
         },
         "Lecture de la réponse de", " impossible : délai total de 1,5 s dépassé"},
    };
    start();
    for (const Case& c : cases) {
        for (const char* name : {"get_pending_authorizations", "get_api_access_config"}) {
            // A new server for each command, since one RawServer serves one connection. It is
            // destroyed at the end of the round, which stops its loop through stop_.
            RawServer server(c.serve);
            use_port(server.port());
            renew_dispatcher();
            const auto began = std::chrono::steady_clock::now();
            const auto a = invoke(name);
            const auto took = std::chrono::steady_clock::now() - began;
            // Well above the 1.5 s limit to allow for a slow machine, yet far below what an
            // unlimited read of the trickled list would need.
            EXPECT_LT(took, 5s) << c.what << " " << name;
            if (std::string_view(name) == "get_pending_authorizations") {
                EXPECT_EQ(a.value, R"({"pending":[]})") << c.what;
            } else {
                EXPECT_FALSE(a.ok);
                EXPECT_EQ(a.value, std::string(c.config_failure) + " GET " +
                                       url("/api/local/api-access-config") + c.reason)
                    << c.what;
            }
        }
    }
}

// A body cut short after a readable status is a reading failure, also for the pending list.
TEST_F(RelayTest, BodyCutShort) {
    // Announces 100 bytes, sends the 11 of {"pending": and returns, upon which RawServer closes
    // the connection. Unlike a time-out, this early end is not turned into an empty list.
    RawServer server([](int fd, const std::atomic<bool>&) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"pending\":";
        (void)::write(fd, answer.data(), answer.size());
    });
    use_port(server.port());
    start();
    const auto a = invoke("get_pending_authorizations");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "Lecture de la réponse de GET " + url("/api/local/pending-authorizations") +
                           " impossible : lecture de la réponse impossible");
}

}  // namespace
}  // namespace shell::commands
