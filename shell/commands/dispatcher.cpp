/*
 * Takes a page's invocation from request to answer. handle finds the row and dispatch reads the
 * arguments; a failure in either step rejects before a body runs. A loop row then runs and answers
 * on the calling thread, while a task row does the same on a TaskRunner worker that shares
 * ownership of the responder. One mutex guards the worker list and the setting of a worker's done
 * flag. At shutdown end_tasks interrupts model runs and waits for a limited time; destruction then
 * joins whatever is left.
 */
#include "shell/commands/dispatcher.h"

#include <exception>
#include <new>

#include "shell/commands/command_table.h"
#include "shell/commands/tool_and_window_commands.h"
#include "shell/commands/zrl_commands.h"

namespace shell::commands {
namespace {

// What a command answers when its body throws, for the rows that do not take the default
// ("Tâche interrompue : {}" for a task, "command {} failed: {}" on the loop). In a text the
// placeholder holds the exception's description.
enum class OnThrow { text, zrl_info_record, zrl_bases_record, pending_record };

struct ThrowRow {
    std::string_view command;
    OnThrow kind;
    std::string_view text;
};

// Names must equal those in COMMANDS; nothing checks this, and a name that differs gets the
// default text instead.
constexpr ThrowRow throw_rows[] = {
    {"read_text_file", OnThrow::text, "Failed to read file: {}"},
    {"write_text_file", OnThrow::text, "Failed to write file: {}"},
    // Commands whose failure is the error's own text.
    {"set_app_language", OnThrow::text, "{}"},
    {"resolve_authorization", OnThrow::text, "{}"},
    {"get_api_access_config", OnThrow::text, "{}"},
    {"set_api_access_mode", OnThrow::text, "{}"},
    {"revoke_api_client", OnThrow::text, "{}"},
    {"set_minimize_to_tray", OnThrow::text, "{}"},
    {"set_close_behavior_asked", OnThrow::text, "{}"},
    {"reset_close_behavior_asked", OnThrow::text, "{}"},
    {"set_close_behavior", OnThrow::text, "{}"},
    {"clear_local_cache", OnThrow::text, "{}"},
    // Commands that never fail answer their empty record.
    {"zrl_info", OnThrow::zrl_info_record, ""},
    {"zrl_bases", OnThrow::zrl_bases_record, ""},
    {"get_pending_authorizations", OnThrow::pending_record, ""},
};

constexpr std::string_view task_failure = "Tâche interrompue : {}";
constexpr std::string_view loop_failure = "command {} failed: {}";

// Replaces the first "{}" alone and does not rescan the inserted value, so braces inside an
// exception's description stay as they are.
std::string fill(std::string_view text, std::string_view value) {
    std::string out(text);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

Answer answer_for_throw(const CommandRow& row, std::string_view why) {
    for (const ThrowRow& t : throw_rows) {
        if (t.command != row.name) continue;
        switch (t.kind) {
            case OnThrow::text:
                return std::unexpected(fill(t.text, why));
            case OnThrow::zrl_info_record:
                return zrl_info_empty();
            case OnThrow::zrl_bases_record:
                return zrl_bases_empty();
            case OnThrow::pending_record: {
                app::Json empty = app::Json::object();
                empty["pending"] = app::Json::array();
                return empty;
            }
        }
    }
    if (row.runs == Runs::task) return std::unexpected(fill(task_failure, why));
    // The inner fill consumes the first placeholder with the name, the outer one the second:
    // "app_version" and "boom" give "command app_version failed: boom".
    return std::unexpected(fill(fill(loop_failure, row.name), why));
}

// Calls exactly one of reject and resolve; a result that cannot be serialized becomes a rejection.
void answer(platform::CommandResponder& responder, const Answer& result) {
    if (!result) return responder.reject(result.error());
    auto json = app::to_compact_json(*result);
    if (!json) return responder.reject(json.error());
    responder.resolve(std::move(*json));
}

}  // namespace

Answer run_body(const CommandRow& row, CommandContext& ctx, const Arguments& args) {
    try {
        return row.body(ctx, args);
    } catch (const std::exception& e) {
        return answer_for_throw(row, e.what());
    } catch (...) {
        return answer_for_throw(row, "unknown exception");
    }
}

TaskRunner::~TaskRunner() {
    std::list<Worker> workers;
    {
        // The lock covers just the splice. Joining under it would deadlock, since a worker takes
        // mutex_ to mark itself done.
        std::lock_guard lock(mutex_);
        workers.splice(workers.end(), workers_);  // the nodes stay where the tasks see them
    }
    for (Worker& w : workers)
        if (w.thread.joinable()) w.thread.join();
}

void TaskRunner::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        // done is set under mutex_, which the caller holds, so a worker seen as done needs the
        // lock no more and the join is brief.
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
    // The thread keeps a reference to this element; a std::list keeps it valid while others are
    // added or erased.
    Worker& w = workers_.emplace_back();
    try {
        w.thread = std::thread([this, &w, task = std::move(task)]() mutable {
            try {
                task();
            } catch (...) {
                // The task answers its page itself; nothing may end the shell from here.
            }
            task = nullptr;  // the task's captures end before the worker counts as done
            {
                std::lock_guard done_lock(mutex_);
                w.done.store(true);
            }
            finished_.notify_all();
        });
    } catch (const std::exception& e) {
        // Without this the slot's done would stay false and wait_idle could not return true.
        // mutex_ is still held, so the last element is this one.
        workers_.pop_back();
        return std::unexpected(std::string("cannot start a task: ") + e.what());
    }
    return {};
}

bool TaskRunner::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so an idle runner returns at once. Finished workers
    // may still be listed until the next spawn, hence the test of done rather than of an empty
    // list.
    return finished_.wait_for(lock, limit, [this] {
        for (const Worker& w : workers_)
            if (!w.done.load()) return false;
        return true;
    });
}

Dispatcher::Dispatcher(app::Shell& shell, CommandServices services)
    : shell_(shell), services_(std::move(services)) {
    // end_tasks dereferences the state without a test, so it must exist from here on.
    if (!services_.zrl_state) services_.zrl_state = std::make_shared<ZrlState>();
}

// The handler captures this, so it must not be called after the dispatcher is gone.
platform::CommandHandler Dispatcher::handler() {
    return [this](platform::CommandRequest request, platform::CommandResponder responder) {
        handle(std::move(request), std::move(responder));
    };
}

bool Dispatcher::end_tasks(std::chrono::milliseconds limit) {
    // Interrupting comes first so that model runs can end within the limit.
    services_.zrl_state->runs.interrupt_all();
    return tasks_.wait_idle(limit);
}

void Dispatcher::handle(platform::CommandRequest request, platform::CommandResponder responder) {
    const CommandRow* row = find_command(request.name);
    if (!row) return responder.reject("command " + request.name + " not found");
    dispatch(*row, std::move(request), std::move(responder));
}

void Dispatcher::dispatch(const CommandRow& row, platform::CommandRequest request,
                          platform::CommandResponder responder) {
    auto object = parse_argument_object(row.name, request.arguments_json);
    if (!object) return responder.reject(object.error());
    auto arguments = read_arguments(row.name, row.args, *object);
    if (!arguments) return responder.reject(arguments.error());

    if (row.runs == Runs::loop) {
        CommandContext ctx{shell_, services_, row.name, std::move(request.window_label)};
        return answer(responder, run_body(row, ctx, *arguments));
    }
    // The task owns the responder; when no thread starts, the page hears why.
    auto owned = std::make_shared<platform::CommandResponder>(std::move(responder));
    // std::function needs a copyable callable, which the shared_ptr allows. The row is copied, but
    // its names are views whose text must outlive the task, as the table's literals do.
    auto started = tasks_.spawn([this, row, owned, label = std::move(request.window_label),
                                 arguments = std::move(*arguments)]() mutable {
        CommandContext ctx{shell_, services_, row.name, std::move(label)};
        Answer result = run_body(row, ctx, arguments);
        try {
            answer(*owned, result);
        } catch (const std::exception& e) {
            // TaskRunner swallows exceptions, so without this catch one thrown while answering
            // would leave the page without a reply.
            owned->reject(fill(task_failure, e.what()));
        }
    });
    if (!started) owned->reject(started.error());
}

}  // namespace shell::commands
