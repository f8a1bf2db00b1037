// Stand-in for the backend's local API in end-to-end runs: fixed answers, and one JSON line
// per request received (method, target, token, content type, body) in the log file.
// Usage: local_api_standin <port> <log file> <ready file>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

// Routes are registered first, then the port is bound, then the ready file is written and serving
// starts. A script that waits for the ready file can thus connect at once. The exit code is 2 for
// wrong usage, 1 when binding or listening fails, and 0 after a normal end.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: local_api_standin <port> <log file> <ready file>\n";
        return 2;
    }
    const int port = std::atoi(argv[1]);
    std::ofstream log(argv[2], std::ios::binary);
    std::mutex mutex;
    httplib::Server server;
    auto record = [&](const httplib::Request& req) {
        // The ordered type keeps the members in the order written here. A header that is absent is
        // logged as an empty string.
        nlohmann::ordered_json line = {{"method", req.method},
                                       {"target", req.target},
                                       {"token", req.get_header_value("X-Corvane-Token")},
                                       {"content_type", req.get_header_value("Content-Type")},
                                       {"body", req.body}};
        // The server handles requests on several threads, so the lock keeps lines whole. The flush
        // puts a line in the file before its request is answered.
        std::lock_guard lock(mutex);
        log << line.dump() << "\n" << std::flush;
    };
    server.Get("/api/local/pending-authorizations", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"pending":[{"client_id":"outil-b"}]})", "application/json");
    });
    server.Get("/api/local/api-access-config", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"mode":"standard","clients":["outil a/1"]})", "application/json");
    });
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"success":true,"authorized":true})", "application/json");
    });
    server.Delete(".*", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(R"({"success":true})", "application/json");
    });
    if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "local_api_standin: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // serving begins.
    std::ofstream(argv[3]) << "ready\n";
    return server.listen_after_bind() ? 0 : 1;
}
