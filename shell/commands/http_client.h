// Blocking HTTP requests to a loopback server, bounded by per-phase and total time limits.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/commands/command_context.h"

namespace shell::commands {

struct HttpRequest {
    std::string method;  // "GET", "POST", "DELETE"
    std::string host;
    int port = 0;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

struct HttpError {
    enum class Kind {
        request,  // no exchange (refused, time-out, transport) or a status of 400 or above
        body      // the answer's body could not be read
    };
    Kind kind = Kind::request;
    std::string text;
    bool total_limit_passed = false;  // the request was ended by its total time limit
};

std::expected<HttpResponse, HttpError> send_http(const HttpRequest& request, const HttpLimits& limits);

// "http://host:port/path".
std::string url_of(const HttpRequest& request);

}  // namespace shell::commands
