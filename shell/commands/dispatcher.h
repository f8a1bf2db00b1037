// The handler of every invocation: finds the command, reads its arguments, runs it on the
// event loop or on a worker thread, and answers the page once.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/commands/command_context.h"
#include "shell/platform/command_bridge.h"

namespace shell::commands {

// One thread per task; the runner's end waits for the tasks still running.
class TaskRunner {
public:
    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    ~TaskRunner();

    // Starts `task` on a new thread; the error when no thread can be started.
    std::expected<void, std::string> spawn(std::function<void()> task);

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void reap_finished();  // with mutex_ held
    std::mutex mutex_;
    std::list<Worker> workers_;
};

class Dispatcher {
public:
    // `shell` outlives the dispatcher; destroying the dispatcher waits for running tasks.
    Dispatcher(app::Shell& shell, CommandServices services);

    void handle(platform::CommandRequest request, platform::CommandResponder responder);
    // A handler for the window system that calls `handle`.
    platform::CommandHandler handler();

private:
    app::Shell& shell_;
    CommandServices services_;
    TaskRunner tasks_;  // last: its end waits for tasks that use the members above
};

}  // namespace shell::commands
