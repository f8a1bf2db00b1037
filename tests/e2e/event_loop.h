// Runs a window system's event loop from an end-to-end test until a condition holds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "shell/platform/window_system.h"

namespace e2e {

// Runs the loop until `done` holds (checked on the loop every 20 ms) or `limit` passes;
// whether `done` held.
inline bool pump_until(shell::platform::WindowSystem& ws, std::function<bool()> done,
                       std::chrono::milliseconds limit) {
    struct State {
        std::function<bool()> done;
        std::atomic<bool> stop{false};
        bool ok = false;
        std::chrono::steady_clock::time_point deadline;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->deadline = std::chrono::steady_clock::now() + limit;
    std::thread ticker([state, &ws] {
        while (!state->stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ws.post([state, &ws] {
                if (state->stop) return;
                const bool ok = state->done();
                if (ok || std::chrono::steady_clock::now() > state->deadline) {
                    state->ok = ok;
                    state->stop = true;
                    ws.quit(0);
                }
            });
        }
    });
    ws.run();
    state->stop = true;
    ticker.join();
    return state->ok;
}

}  // namespace e2e
