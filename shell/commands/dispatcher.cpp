#include "shell/commands/dispatcher.h"

#include "shell/commands/command_table.h"
#include "shell/commands/tool_and_window_commands.h"

namespace shell::commands {
namespace {

void answer(platform::CommandResponder& responder, const Answer& result) {
    if (!result) return responder.reject(result.error());
    auto json = app::to_compact_json(*result);
    if (!json) return responder.reject(json.error());
    responder.resolve(std::move(*json));
}

}  // namespace

TaskRunner::~TaskRunner() {
    std::lock_guard lock(mutex_);
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
}

void TaskRunner::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

std::expected<void, std::string> TaskRunner::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    reap_finished();
    Worker& w = workers_.emplace_back();
    try {
        w.thread = std::thread([&w, task = std::move(task)]() mutable {
            task();
            task = nullptr;  // the task's captures end before the worker counts as done
            w.done.store(true);
        });
    } catch (const std::exception& e) {
        workers_.pop_back();
        return std::unexpected(std::string("cannot start a task: ") + e.what());
    }
    return {};
}

Dispatcher::Dispatcher(app::Shell& shell, CommandServices services)
    : shell_(shell), services_(std::move(services)) {
    if (!services_.zrl_state) services_.zrl_state = std::make_shared<ZrlState>();
}

platform::CommandHandler Dispatcher::handler() {
    return [this](platform::CommandRequest request, platform::CommandResponder responder) {
        handle(std::move(request), std::move(responder));
    };
}

void Dispatcher::handle(platform::CommandRequest request, platform::CommandResponder responder) {
    const CommandRow* row = find_command(request.name);
    if (!row) return responder.reject("command " + request.name + " not found");
    auto object = parse_argument_object(row->name, request.arguments_json);
    if (!object) return responder.reject(object.error());
    auto arguments = read_arguments(row->name, row->args, *object);
    if (!arguments) return responder.reject(arguments.error());

    if (row->runs == Runs::loop) {
        CommandContext ctx{shell_, services_, row->name, std::move(request.window_label)};
        return answer(responder, row->body(ctx, *arguments));
    }
    // The task owns the responder; when no thread starts, the page hears why.
    auto owned = std::make_shared<platform::CommandResponder>(std::move(responder));
    auto started = tasks_.spawn([this, row, owned, label = std::move(request.window_label),
                                 arguments = std::move(*arguments)]() mutable {
        CommandContext ctx{shell_, services_, row->name, std::move(label)};
        answer(*owned, row->body(ctx, arguments));
    });
    if (!started) owned->reject(started.error());
}

}  // namespace shell::commands
