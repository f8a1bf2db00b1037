// What a command body may use: the running shell, the services wired in by the program, and
// the invocation's window and name.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app/strict_json.h"

namespace shell::app {
class Shell;
}

namespace shell::commands {

struct ZrlState;

// A command's one answer: a JSON value, or a failure text.
using Answer = std::expected<app::Json, std::string>;

// Limits of one HTTP request; `total` bounds the whole exchange, connection included.
struct HttpLimits {
    std::chrono::milliseconds connect{30'000};
    std::chrono::milliseconds read{30'000};
    std::chrono::milliseconds write{30'000};
    std::chrono::milliseconds total{30'000};
};

// Parts of the shell reached through hooks, set by the program once they exist. An empty
// hook leaves its command answering that it is not available yet.
struct CommandServices {
    std::function<bool()> set_quitting;          // sets the quitting flag by exchange; the old value
    std::function<void()> stop_backend;          // waits until the tracked backend has stopped
    std::function<void()> relancer_application;  // restarts the shell; does not return
    // The native menu's label of `item_id` in `language`.
    std::function<std::string(std::string_view language, std::string_view item_id)> menu_label;

    // The backend's local API.
    std::string backend_host = "127.0.0.1";
    int backend_port = 8001;
    HttpLimits pending_limits{std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(2),
                              std::chrono::seconds(5)};
    HttpLimits relay_limits{};

    // Pinned locations and running model runs of the language tool; made by the dispatcher
    // when not given.
    std::shared_ptr<ZrlState> zrl_state;
};

struct CommandContext {
    app::Shell& shell;
    const CommandServices& services;
    std::string_view command;  // the invoked name
    std::string window_label;  // the invoking window
};

// The failure of a command whose body is not in the shell yet.
Answer not_yet_available(const CommandContext& ctx);

}  // namespace shell::commands
