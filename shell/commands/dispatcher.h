// The handler of every invocation: finds the command, reads its arguments, runs it on the
// event loop or on a worker thread, and answers the page once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/commands/command_context.h"
#include "shell/commands/command_table.h"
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
    // Waits up to `limit` for the running tasks to end; true once none runs.
    bool wait_idle(std::chrono::milliseconds limit);

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void reap_finished();  // with mutex_ held
    std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Worker> workers_;
};

// Runs a command's body and turns an exception it throws into the command's answer for a
// body that did not complete: "Tâche interrompue : {}" for a task, the empty record of
// `zrl_info` and `zrl_bases`, a loop command's own failure text, else a text naming the
// command.
Answer run_body(const CommandRow& row, CommandContext& ctx, const Arguments& args);

class Dispatcher {
public:
    // `shell` outlives the dispatcher; destroying the dispatcher waits for running tasks.
    Dispatcher(app::Shell& shell, CommandServices services);

    void handle(platform::CommandRequest request, platform::CommandResponder responder);
    // Runs `row` for a request whose name it matches: arguments, then the body on the loop
    // or as a task.
    void dispatch(const CommandRow& row, platform::CommandRequest request,
                  platform::CommandResponder responder);
    // A handler for the window system that calls `handle`.
    platform::CommandHandler handler();
    // For the shell's end: interrupts every model run (and refuses new ones), then waits up
    // to `limit` for the tasks; true once none runs.
    bool end_tasks(std::chrono::milliseconds limit);

private:
    app::Shell& shell_;
    CommandServices services_;
    TaskRunner tasks_;  // last: its end waits for tasks that use the members above
};

}  // namespace shell::commands
