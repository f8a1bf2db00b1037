// Commands that pages invoke on the shell: a name, named JSON arguments and one answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace shell::platform {

// Where an answer goes; implemented by each window system.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // `json` is one JSON value; the page's promise resolves with it.
    virtual void resolve(std::string json) = 0;
    // The page's promise rejects with `text`.
    virtual void reject(std::string text) = 0;
};

// Answers one invocation exactly once, from any thread. An invocation dropped without an
// answer is rejected, so no page waits forever.
class CommandResponder {
public:
    explicit CommandResponder(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
    CommandResponder(CommandResponder&&) noexcept = default;
    CommandResponder& operator=(CommandResponder&& other) noexcept {
        if (this != &other) {
            drop();
            sink_ = std::move(other.sink_);
        }
        return *this;
    }
    CommandResponder(const CommandResponder&) = delete;
    CommandResponder& operator=(const CommandResponder&) = delete;
    ~CommandResponder() { drop(); }

    void resolve(std::string json) {
        if (auto sink = std::exchange(sink_, nullptr)) sink->resolve(std::move(json));
    }
    void reject(std::string text) {
        if (auto sink = std::exchange(sink_, nullptr)) sink->reject(std::move(text));
    }
    bool answered() const { return sink_ == nullptr; }

private:
    void drop() {
        if (auto sink = std::exchange(sink_, nullptr)) sink->reject("the command ended without an answer");
    }
    std::shared_ptr<ReplySink> sink_;
};

struct CommandRequest {
    std::string window_label;
    std::string origin;  // origin of the invoking document, e.g. "corvane://app"
    std::string name;
    std::string arguments_json;  // a JSON object
};

// Called on the event-loop thread for every invocation that the bridge policy lets through.
using CommandHandler = std::function<void(CommandRequest request, CommandResponder responder)>;

}  // namespace shell::platform
