/*
 * Relays commands to the local HTTP API and turns its answers into command answers. Each command
 * builds a LocalApiCall, call() adds the token and sends it with the limits that suit it, and
 * parsed() reads the body as JSON or passes the error text on. Commands that change something
 * reduce the answer to one boolean through member_flag.
 */
#include "shell/commands/local_api_relay.h"

#include "shell/app/shell.h"
#include "shell/commands/http_client.h"

namespace shell::commands {
namespace {

using app::Json;

constexpr std::string_view token_header = "X-Corvane-Token";

// One request to the local API: method, path, body, and whether it is the pending list
// (with its short limits).
struct LocalApiCall {
    std::string_view method;
    std::string path;
    std::optional<Json> body;
    bool pending_list = false;
};

std::expected<HttpResponse, HttpError> call(CommandContext& ctx, const LocalApiCall& c) {
    HttpRequest r;
    r.method = std::string(c.method);
    r.host = ctx.services.backend_host;
    r.port = ctx.services.backend_port;
    r.path = c.path;
    r.headers.emplace_back(token_header, ctx.shell.security_token());
    if (c.body) {
        // Serialising can fail; the error is then returned as a request failure and nothing is
        // sent.
        auto text = app::to_compact_json(*c.body);
        if (!text) return std::unexpected(HttpError{HttpError::Kind::request, text.error()});
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = std::move(*text);
    }
    return send_http(r, c.pending_list ? ctx.services.pending_limits : ctx.services.relay_limits);
}

// The answer's body as JSON (the reading of every relayed answer).
Answer parsed(std::expected<HttpResponse, HttpError> response) {
    if (!response) return std::unexpected(response.error().text);
    return app::parse_lenient_json(response->body);
}

// A failure passes through unchanged. A successful answer that is not an object, lacks the member
// or holds another type gives false, so {"success": 1} is false.
Answer member_flag(Answer value, std::string_view member) {
    if (!value) return value;
    if (value->is_object()) {
        const auto it = value->find(member);
        if (it != value->end() && it->is_boolean()) return it->get<bool>();
    }
    return false;
}

Json body_of(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [k, v] : members) out[k] = v;
    return out;
}

}  // namespace

// Bytes outside the unreserved set become %XX: "a/b" gives "a%2Fb", so an id cannot add a path
// segment, and "é" in UTF-8 gives "%C3%A9". send_http sends paths as built, so nothing is encoded
// twice.
std::string encode_path_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 positive, which the table indexes below depend on.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Answer get_pending_authorizations(CommandContext& ctx, const Arguments&) {
    auto response = call(ctx, {"GET", "/api/local/pending-authorizations", std::nullopt, true});
    // The total limit, which keeps this loop command from holding the event loop, counts as a
    // time-out too, also while the body is still arriving.
    if (!response &&
        (response.error().kind == HttpError::Kind::request || response.error().total_limit_passed)) {
        // An unreachable backend, a status of 400 or above, or a spent total limit reads as an
        // empty list. A body that fails for another reason is still an error.
        Json fallback = Json::object();
        fallback["pending"] = Json::array();
        return fallback;
    }
    return parsed(std::move(response));
}

Answer resolve_authorization(CommandContext& ctx, const Arguments& args) {
    // The argument keys are in camel case while the API's members use underscores, so clientId is
    // sent as client_id.
    const Json body = body_of({{"client_id", args.text("clientId")},
                               {"authorized", args.boolean("authorized")},
                               {"remember", args.boolean("remember")}});
    return member_flag(parsed(call(ctx, {"POST", "/api/local/authorize-client", body})), "authorized");
}

Answer get_api_access_config(CommandContext& ctx, const Arguments&) {
    return parsed(call(ctx, {"GET", "/api/local/api-access-config", std::nullopt}));
}

Answer set_api_access_mode(CommandContext& ctx, const Arguments& args) {
    const Json body = body_of({{"mode", args.text("mode")}});
    return member_flag(parsed(call(ctx, {"POST", "/api/local/api-access-config", body})), "success");
}

Answer revoke_api_client(CommandContext& ctx, const Arguments& args) {
    // These two ids need their own refusal because dots are left as they are by
    // encode_path_segment.
    const std::string& id = args.text("clientId");
    // "." and ".." would be dot segments, which clients and servers collapse into another path.
    if (id == "." || id == "..")
        return std::unexpected("revoke_api_client : l'identifiant de client \"" + id +
                               "\" ne peut pas être un segment de chemin");
    return member_flag(parsed(call(ctx, {"DELETE", "/api/local/authorized-client/" + encode_path_segment(id),
                                         std::nullopt})),
                       "success");
}

}  // namespace shell::commands
