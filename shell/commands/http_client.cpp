/*
 * Sends one blocking HTTP request and returns either a response with a status below 400 or an
 * HttpError with a French text. send_http runs the exchange on the calling thread while a Watchdog
 * thread stops the client once the total limit passes, because a slow answer can satisfy every
 * single read limit and still take too long. The status and body gathered during the exchange
 * decide afterwards whether the request or just the reading of its body failed.
 */
#include "shell/commands/http_client.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace shell::commands {
namespace {

// Uses a decimal comma and drops trailing zeros: 3000 ms gives "3 s", 1500 ms gives "1,5 s" and
// 2050 ms gives "2,05 s".
std::string seconds_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    std::string s = std::to_string(ms / 1000);
    if (ms % 1000) {
        std::string frac = std::to_string(ms % 1000);
        // Without the padding, 2050 ms would read "2,5 s". The remainder is not zero, so removing
        // zeros stops at a digit.
        frac.insert(0, 3 - frac.size(), '0');
        while (frac.back() == '0') frac.pop_back();
        s += "," + frac;
    }
    return s + " s";
}

std::string reason(httplib::Error e) {
    switch (e) {
        case httplib::Error::Connection:
            return "connexion impossible";
        case httplib::Error::ConnectionTimeout:
            return "délai de connexion dépassé";
        case httplib::Error::Read:
            return "lecture de la réponse impossible";
        case httplib::Error::Write:
            return "envoi de la requête impossible";
        default:
            return "erreur " + httplib::to_string(e);
    }
}

// Ends the request once the total limit has passed: stopping the client shuts its socket,
// which wakes any read or write under way.
class Watchdog {
public:
    Watchdog(httplib::Client& client, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        thread_ = std::thread([this, &client, deadline] {
            std::unique_lock lock(mutex_);
            // The predicate covers early wake-ups and a request that finished before this wait
            // began.
            if (cv_.wait_until(lock, deadline, [this] { return done_; })) return;
            expired_.store(true);
            // Repeat: a socket opened after one stop is shut by the next.
            while (!done_) {
                // The lock is released during stop() so that the destructor can set done_
                // meanwhile.
                lock.unlock();
                client.stop();
                lock.lock();
                cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
            }
        });
    }
    // Joining keeps the thread from outliving the client it refers to, provided the client is
    // destroyed after the watchdog.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool expired() const { return expired_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> expired_{false};
    std::thread thread_;
};

}  // namespace

std::string url_of(const HttpRequest& r) {
    return "http://" + r.host + ":" + std::to_string(r.port) + r.path;
}

std::expected<HttpResponse, HttpError> send_http(const HttpRequest& request, const HttpLimits& limits) {
    const std::string what = request.method + " " + url_of(request);
    auto failed = [&](std::string why) {
        return std::unexpected(
            HttpError{HttpError::Kind::request, "Échec de la requête " + what + " : " + why});
    };
    try {
        httplib::Client client(request.host, request.port);
        client.set_keep_alive(false);
        client.set_follow_location(false);
        client.set_url_encode(false);  // paths are sent as built
        client.set_connection_timeout(std::min(limits.connect, limits.total));
        client.set_read_timeout(std::min(limits.read, limits.total));
        client.set_write_timeout(std::min(limits.write, limits.total));

        httplib::Request req;
        req.method = request.method;
        req.path = request.path;
        for (const auto& [name, value] : request.headers) req.headers.emplace(name, value);
        if (request.body) req.body = *request.body;

        std::optional<int> status;
        std::string body;
        req.response_handler = [&](const httplib::Response& r) {
            status = r.status;
            return true;
        };
        // Declared after the client, so it is destroyed first on every way out, including an
        // exception. It is built in place because its mutex cannot be moved.
        std::optional<Watchdog> watchdog(std::in_place, client, limits.total);
        req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
            body.append(data, n);
            // Returning false abandons a body still arriving after the limit.
            return !watchdog->expired();
        };

        httplib::Result result = client.send(req);
        // Has to be read before reset() destroys the watchdog.
        const bool expired = watchdog->expired();
        watchdog.reset();

        if (result) {
            status = result->status;
            if (*status >= 400) return failed("statut HTTP " + std::to_string(*status));
            return HttpResponse{*status, std::move(body)};
        }
        // An error status outranks a broken body, so a 503 cut short is still reported as "statut
        // HTTP 503".
        if (status && *status >= 400) return failed("statut HTTP " + std::to_string(*status));
        // A stopped client reports an ordinary transport error, so expiry is tested first to name
        // the real cause.
        const std::string why =
            expired ? "délai total de " + seconds_text(limits.total) + " dépassé" : reason(result.error());
        // Headers came with a readable status: only the body failed.
        if (status)
            return std::unexpected(HttpError{
                HttpError::Kind::body, "Lecture de la réponse de " + what + " impossible : " + why, expired});
        auto failure = failed(why);
        failure.error().total_limit_passed = expired;
        return failure;
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace shell::commands
