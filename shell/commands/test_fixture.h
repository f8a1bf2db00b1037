// A shell on the fake platform with the dispatcher installed, for the commands' tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "shell/app/shell.h"
#include "shell/app/test_support.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::commands::testing {

// Records the one answer and the thread it came from.
class WaitingSink final : public platform::ReplySink {
public:
    struct Reply {
        bool ok = false;
        std::string value;
        std::thread::id thread;
    };
    void resolve(std::string json) override {
        promise_.set_value({true, std::move(json), std::this_thread::get_id()});
    }
    void reject(std::string text) override {
        promise_.set_value({false, std::move(text), std::this_thread::get_id()});
    }
    std::future<Reply> future() { return promise_.get_future(); }

private:
    std::promise<Reply> promise_;
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.folders.local = dir.path() / "local";
        fake.folders.program = dir.path() / "app" / "corvane";
        fake.windows.policy = app::bridge_policy();
        fake.windows.monitor_list = {platform::Monitor{"DP-1", 0, 0, 1920, 1080, 1.0}};
        fake.windows.primary_index = 0;
    }
    // Starts the shell once the test has set its services.
    void start() {
        shell.emplace(fake.platform());
        dispatcher.emplace(*shell, services);
        shell->set_command_handler(dispatcher->handler());
        ASSERT_EQ(shell->shell_main(), 0);
    }
    // A new dispatcher with the current services, for a shell already started.
    void renew_dispatcher() {
        dispatcher.reset();
        dispatcher.emplace(*shell, services);
        fake.windows.command_handler = dispatcher->handler();
    }
    // An invocation from the main window's embedded page, through the bridge.
    platform::fake::FakeWindowSystem::Answer invoke(std::string name, std::string args = "{}") {
        return fake.windows.invoke("main", "corvane://app/index.html", std::move(name), std::move(args));
    }
    // Straight to the dispatcher, waiting for the answer from whichever thread gives it.
    WaitingSink::Reply invoke_and_wait(std::string name, std::string args = "{}") {
        auto sink = std::make_shared<WaitingSink>();
        auto future = sink->future();
        dispatcher->handle(
            platform::CommandRequest{"main", "corvane://app", std::move(name), std::move(args)},
            platform::CommandResponder(sink));
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return {false, "no answer", {}};
        return future.get();
    }
    bool has_out(const std::string& line) {
        const auto& l = fake.console.out_lines;
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    app::testing::TempDir dir;
    platform::fake::FakePlatform fake;
    CommandServices services;
    std::optional<app::Shell> shell;
    std::optional<Dispatcher> dispatcher;  // after the shell: ends first
};

}  // namespace shell::commands::testing
