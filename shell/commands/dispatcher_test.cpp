/*
 * Sends named requests with JSON argument text through the command dispatcher and compares the
 * answer text, the success flag and the answering thread with expected ones. The table check
 * stands alone; the other tests share the fixture, and those that need their own environment or
 * services set them before start(). Requests normally go by name through invoke, invoke_and_wait
 * or handle, while a test that needs a special body copies a row and gives it to dispatch. A task
 * answers from another thread into a WaitingSink, so its future has to be waited on before the
 * reply is read.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <set>
#include <stdexcept>

#include "shell/commands/command_table.h"
#include "shell/commands/test_fixture.h"

namespace shell::commands {
namespace {

using testing::CommandsTest;
namespace fs = std::filesystem;

// Cross-checks of the table's transcription: numbers in order, names distinct.
TEST(CommandTable, RowsInMatchingOrder) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        // Numbers start at 1 while indexes start at 0, so the row at index 0 must carry number 1.
        // A row inserted in the middle without renumbering fails here for each row whose number no
        // longer fits its place.
        EXPECT_EQ(COMMANDS[i].number, static_cast<int>(i) + 1) << COMMANDS[i].name;
        // insert().second is false when the name is already in the set, so of two equal names the
        // later row is the one reported.
        EXPECT_TRUE(names.insert(COMMANDS[i].name).second) << COMMANDS[i].name;
        EXPECT_NE(COMMANDS[i].body, nullptr) << COMMANDS[i].name;
    }
    // Total of the rows marked to run as tasks. Moving one row between the loop and the tasks
    // changes it, but swapping two rows' modes does not, so the count alone does not prove which
    // rows are tasks.
    int tasks = 0;
    for (const CommandRow& r : COMMANDS) tasks += r.runs == Runs::task;
    EXPECT_EQ(tasks, 11);
}

// A name has to match byte for byte: a different case, a trailing space or an empty name all count
// as unknown. Once the name is found, empty text, null and unknown keys are accepted by a command
// without arguments, while an array or broken JSON is refused.
TEST_F(CommandsTest, NamesMatchExactly) {
    start();
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* answer;
    };
    // The refused name is put into the message unchanged, which explains the double spaces: the
    // trailing space of "get_app_language " comes before the separator, and the empty name leaves
    // nothing between its two separators. Trimming either side would break these comparisons.
    const Case cases[] = {
        {"get_app_language", "{}", true, "\"fr\""},
        {"Get_App_Language", "{}", false, "command Get_App_Language not found"},
        {"get_app_language ", "{}", false, "command get_app_language  not found"},
        {"", "{}", false, "command  not found"},
        {"nope", "[1]", false, "command nope not found"},  // the name is looked up first
        {"is_dev_mode", "", true, "false"},
        {"is_dev_mode", "null", true, "false"},
        {"is_dev_mode", "{\"extra\": 1}", true, "false"},
        {"is_dev_mode", "[]", false,
         "invalid args for command `is_dev_mode`: invalid type: sequence, expected a map"},
        {"is_dev_mode", "{", false,
         "invalid args for command `is_dev_mode`: parse error at line 1, column 2: syntax error while "
         "parsing object key - unexpected end of input; "
         "expected string literal"},
    };
    for (const Case& c : cases) {
        const auto a = invoke(c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args;
        EXPECT_EQ(a.value, c.answer) << c.name << " " << c.args;
    }
}

// Every kind of argument, through a command that takes it; each error names the key and the
// command, and comes before any work.
TEST_F(CommandsTest, ArgumentErrors) {
    start();
    struct Case {
        const char* name;
        const char* args;
        // The whole answer, compared character by character, so the wording, the quoting of the
        // offending value and the spelling of the key are all part of what callers receive.
        const char* error;
    };
    // The wording separates a wrong type from a value out of range. For i32, 1.5 is an invalid
    // type, while 2147483648 and -2147483649, each one step outside the range, are invalid values.
    // For u64, 7.0 is refused as floating point although it is whole, and 9007199254740993 is 2^53
    // + 1, the first integer above the accepted limit. 18446744073709551616 is 2^64, which fits no
    // 64-bit integer, so it reaches the check as a floating point number and is reported as a
    // wrong type.
    const Case cases[] = {
        // text
        {"read_text_file", "{}",
         "invalid args `path` for command `read_text_file`: command read_text_file missing required key "
         "path"},
        {"read_text_file", R"({"path": null})",
         "invalid args `path` for command `read_text_file`: invalid type: null, expected a string"},
        {"read_text_file", R"({"path": 3})",
         "invalid args `path` for command `read_text_file`: invalid type: integer `3`, expected a string"},
        {"read_text_file", R"({"Path": "/x"})",
         "invalid args `path` for command `read_text_file`: command read_text_file missing required key "
         "path"},
        {"switch_edition", "{}",
         "invalid args `editionId` for command `switch_edition`: command switch_edition missing required key "
         "editionId"},
        // the first missing argument in the table's order
        {"write_text_file", "{}",
         "invalid args `path` for command `write_text_file`: command write_text_file missing required key "
         "path"},
        {"write_text_file", R"({"path": "/tmp/x"})",
         "invalid args `content` for command `write_text_file`: command write_text_file missing required key "
         "content"},
        // list of text
        {"menu_conditions", R"({"modules": []})",
         "invalid args `features` for command `menu_conditions`: command menu_conditions missing required "
         "key features"},
        {"menu_conditions", R"({"modules": null, "features": []})",
         "invalid args `modules` for command `menu_conditions`: invalid type: null, expected a sequence"},
        {"menu_conditions", R"({"modules": "zrl", "features": []})",
         "invalid args `modules` for command `menu_conditions`: invalid type: string \"zrl\", expected a "
         "sequence"},
        {"menu_conditions", R"({"modules": ["a", 1], "features": []})",
         "invalid args `modules` for command `menu_conditions`: invalid type: integer `1`, expected a "
         "string"},
        // boolean
        {"set_minimize_to_tray", "{}",
         "invalid args `enabled` for command `set_minimize_to_tray`: command set_minimize_to_tray missing "
         "required key enabled"},
        {"set_minimize_to_tray", R"({"enabled": null})",
         "invalid args `enabled` for command `set_minimize_to_tray`: invalid type: null, expected a boolean"},
        {"set_minimize_to_tray", R"({"enabled": "true"})",
         "invalid args `enabled` for command `set_minimize_to_tray`: invalid type: string \"true\", expected "
         "a boolean"},
        {"resolve_authorization", R"({"clientId": "a", "authorized": 1, "remember": false})",
         "invalid args `authorized` for command `resolve_authorization`: invalid type: integer `1`, expected "
         "a boolean"},
        // optional text
        {"phreeqc_chemin", R"({"epingle": 5})",
         "invalid args `epingle` for command `phreeqc_chemin`: invalid type: integer `5`, expected a string"},
        // optional number
        {"echelle_definir", R"({"facteur": "1.5"})",
         "invalid args `facteur` for command `echelle_definir`: invalid type: string \"1.5\", expected f64"},
        // optional boolean
        {"zrl_executer", R"({"jeton": 1, "source": "", "conserver": "oui"})",
         "invalid args `conserver` for command `zrl_executer`: invalid type: string \"oui\", expected a "
         "boolean"},
        // 32-bit signed integer
        {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "y": 0})",
         "invalid args `x` for command `fenetre_panneau_deplacer`: command fenetre_panneau_deplacer missing "
         "required key x"},
        {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": null, "y": 0})",
         "invalid args `x` for command `fenetre_panneau_deplacer`: invalid type: null, expected i32"},
        {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 1.5, "y": 0})",
         "invalid args `x` for command `fenetre_panneau_deplacer`: invalid type: floating point `1.5`, "
         "expected i32"},
        {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 2147483648, "y": 0})",
         "invalid args `x` for command `fenetre_panneau_deplacer`: invalid value: integer `2147483648`, "
         "expected i32"},
        {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 0, "y": -2147483649})",
         "invalid args `y` for command `fenetre_panneau_deplacer`: invalid value: integer `-2147483649`, "
         "expected i32"},
        // unsigned 64-bit integer
        {"zrl_interrompre", "{}",
         "invalid args `jeton` for command `zrl_interrompre`: command zrl_interrompre missing required key "
         "jeton"},
        {"zrl_interrompre", R"({"jeton": null})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid type: null, expected u64"},
        {"zrl_interrompre", R"({"jeton": "7"})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid type: string \"7\", expected u64"},
        {"zrl_interrompre", R"({"jeton": 7.0})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid type: floating point `7.0`, expected "
         "u64"},
        {"zrl_interrompre", R"({"jeton": -1})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `-1`, expected u64"},
        {"zrl_interrompre", R"({"jeton": 9007199254740993})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `9007199254740993`, "
         "expected u64 no greater than 2^53 (9007199254740992)"},
        {"zrl_interrompre", R"({"jeton": 18446744073709551615})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `18446744073709551615`, "
         "expected u64 no greater than 2^53 (9007199254740992)"},
        {"zrl_interrompre", R"({"jeton": 18446744073709551616})",
         "invalid args `jeton` for command `zrl_interrompre`: invalid type: floating point "
         "`1.8446744073709552e+19`, expected u64"},
        // optional array of four 32-bit signed integers
        {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": [1, 2, 3]})",
         "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid length 3, expected an array "
         "of four i32"},
        {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": {"x": 1}})",
         "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid type: map, expected an "
         "array of four i32"},
        {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": [1, 2, 3, 4294967296]})",
         "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid value: integer "
         "`4294967296`, expected i32"},
    };
    // The failures are checked with EXPECT, so one wrong message does not hide the cases after it;
    // the name and arguments are printed because several cases share a command.
    for (const Case& c : cases) {
        const auto a = invoke(c.name, c.args);
        EXPECT_FALSE(a.ok) << c.name << " " << c.args;
        EXPECT_EQ(a.value, c.error) << c.name << " " << c.args;
    }
    // No work was done: nothing was logged or read.
    EXPECT_FALSE(has_out("[Command] read_text_file: /x"));
}

// Rows of commands not built yet answer their interim failure after reading their arguments;
// task rows answer from another thread.
TEST_F(CommandsTest, RowsRunOnTheLoopOrAsTasks) {
    start();
    struct Case {
        const char* name;
        const char* args;
        // True when the answer must come from a thread other than the one running the test.
        bool task;
        // Null where the success flag and value are left unchecked and the case is about the
        // answering thread alone.
        const char* answer;
    };
    // 9007199254740992 is exactly 2^53, the largest token accepted, and completes the refusal of
    // the next integer in ArgumentErrors. The answer is false rather than an error, so
    // interrupting a token with no run under way is an ordinary outcome.
    const Case cases[] = {
        {"zrl_interrompre", R"({"jeton": 9007199254740992})", true, "false"},
        {"zrl_epingler", "{}", false, "null"},
        {"fenetres_panneaux_lister", "{}", false, "[]"},
        {"fenetre_panneau_fermer", R"({"label": "inconnu"})", true, "null"},
        {"fenetre_panneau_geometrie", R"({"label": "inconnu"})", false, nullptr},
        {"echelle_definir", "{}", true, nullptr},
        {"ecrans_lister", "{}", false, nullptr},
    };
    for (const Case& c : cases) {
        // Waiting is needed here because a task's answer may arrive after the request call has
        // returned; the reply also records the thread that gave it.
        const auto reply = invoke_and_wait(c.name, c.args);
        if (c.answer) {
            EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value;
            EXPECT_EQ(reply.value, c.answer) << c.name;
        }
        // Both directions are checked: a task answered on the test's thread fails, and so does a
        // loop command answered from elsewhere.
        EXPECT_EQ(reply.thread != std::this_thread::get_id(), c.task) << c.name;
    }
}

// Several tasks run at once, and the dispatcher's end waits for those still running.
TEST_F(CommandsTest, TasksRunTogether) {
    start();
    std::vector<std::future<testing::WaitingSink::Reply>> futures;
    // The requests are started one after the other without waiting, so several can be pending when
    // the dispatcher goes away. Each has its own sink, since a future delivers a single reply, and
    // the futures are kept in the vector after the local sink pointers are gone.
    for (int i = 0; i < 8; ++i) {
        auto sink = std::make_shared<testing::WaitingSink>();
        futures.push_back(sink->future());
        dispatcher->handle(
            platform::CommandRequest{"main", "corvane://app", "zrl_interrompre", R"({"jeton": 7})"},
            platform::CommandResponder(sink));
    }
    // Destroying the dispatcher has to block until the pending tasks have answered. The pointer is
    // empty from here on, so nothing later in this test may use it.
    dispatcher.reset();
    for (auto& f : futures) {
        // A wait of zero seconds asks whether the answer is there already. A longer wait would
        // also pass if the destructor returned early and the tasks finished afterwards, which is
        // the very case to catch. ASSERT keeps get() from blocking on an answer that is not ready.
        ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(f.get().value, "false");
    }
}

// A body that throws: the command answers the failure of a body that did not complete, and
// the shell goes on answering.
TEST_F(CommandsTest, BodiesThatThrow) {
    start();
    using Body = Answer (*)(CommandContext&, const Arguments&);
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // type Body.
    const Body runtime = [](CommandContext&, const Arguments&) -> Answer {
        throw std::runtime_error("boom");
    };
    const Body no_memory = [](CommandContext&, const Arguments&) -> Answer { throw std::bad_alloc(); };
    // An int is not a std::exception and has no what(), so this body reaches the handling that
    // answers "unknown exception".
    const Body odd = [](CommandContext&, const Arguments&) -> Answer { throw 42; };
    struct Case {
        const char* name;
        const char* args;
        Body body;
        bool ok;
        const char* answer;
    };
    // What a throw becomes depends on the command. Some fail with the exception's text alone or
    // behind a prefix, as read_text_file gives "Failed to read file: " followed by "boom". Others
    // succeed with an empty result, as zrl_bases answers a null folder and no bases. The ok column
    // therefore stays true for a few rows although their body threw.
    const Case cases[] = {
        {"zrl_executer", R"({"jeton": 1, "source": "x"})", runtime, false, "Tâche interrompue : boom"},
        {"zrl_verifier", R"({"source": "x"})", no_memory, false, "Tâche interrompue : std::bad_alloc"},
        {"zrl_formater", R"({"source": "x"})", odd, false, "Tâche interrompue : unknown exception"},
        {"zrl_info", "{}", runtime, true, R"({"present":false,"chemin":null,"origine":null,"version":null})"},
        {"zrl_bases", "{}", no_memory, true, R"({"dossier":null,"bases":[]})"},
        {"fenetre_panneau_fermer", R"({"label": "panneau-1"})", runtime, false, "Tâche interrompue : boom"},
        {"read_text_file", R"({"path": "/x"})", runtime, false, "Failed to read file: boom"},
        {"write_text_file", R"({"path": "/x", "content": ""})", no_memory, false,
         "Failed to write file: std::bad_alloc"},
        {"set_app_language", R"({"language": "en"})", runtime, false, "boom"},
        {"get_pending_authorizations", "{}", runtime, true, R"({"pending":[]})"},
        {"get_app_language", "{}", odd, false, "command get_app_language failed: unknown exception"},
    };
    for (const Case& c : cases) {
        // The row is copied so that the shared table stays as it is. Replacing the body alone
        // keeps the name and the run mode, so the failure answer and the thread are those of the
        // real command. find_command's result is dereferenced unchecked, so every name listed
        // above must exist in the table.
        CommandRow row = *find_command(c.name);
        row.body = c.body;
        auto sink = std::make_shared<testing::WaitingSink>();
        auto future = sink->future();
        // dispatch receives the row itself; going through handle with the name would not use the
        // altered copy.
        dispatcher->dispatch(row, platform::CommandRequest{"main", "corvane://app", c.name, c.args},
                             platform::CommandResponder(sink));
        // The bound turns an answer that never comes into a failure naming the command instead of
        // a test that hangs.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        const auto reply = future.get();
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.value, c.answer) << c.name;
        EXPECT_EQ(reply.thread != std::this_thread::get_id(), row.runs == Runs::task) << c.name;
    }
    // An ordinary request after all the throwing ones shows that the dispatcher still answers. The
    // value is JSON text, so its quotes are part of the comparison.
    EXPECT_EQ(invoke_and_wait("app_version").value, "\"2.1.0\"");
}

// The end of the shell: model runs are interrupted, and the wait for tasks has a bound.
TEST_F(CommandsTest, EndOfTasksIsBounded) {
    // The environment is set before start(), and names the stub program that the run below is
    // meant to launch.
    fake.environment.vars = {{"CORVANE_ZRL_PATH", ZRL_STUB_PROGRAM}, {"PATH", "/usr/bin:/bin"}};
    start();
    auto run = std::make_shared<testing::WaitingSink>();
    auto run_answer = run->future();
    dispatcher->handle(platform::CommandRequest{"main", "corvane://app", "zrl_executer",
                                                R"({"jeton": 3, "source": "run-tree"})"},
                       platform::CommandResponder(run));
    // A task that only its own end releases.
    static std::promise<void> gate;
    // The gate is static because the body is a plain function pointer and cannot capture locals.
    // It gets a new promise on entry, since a promise can be fulfilled once and a repeated test in
    // the same process would otherwise find it already used.
    gate = std::promise<void>();
    static std::shared_future<void> opened;
    opened = gate.get_future().share();
    // zrl_info is borrowed for its place among the task rows; its own body is replaced by one that
    // waits for the gate, so the task cannot end while end_tasks is first called.
    CommandRow held = *find_command("zrl_info");
    held.body = [](CommandContext&, const Arguments&) -> Answer {
        opened.wait();
        return app::Json(nullptr);
    };
    auto sink = std::make_shared<testing::WaitingSink>();
    auto held_answer = sink->future();
    dispatcher->dispatch(held, platform::CommandRequest{"main", "corvane://app", "zrl_info", "{}"},
                         platform::CommandResponder(sink));
    // Once the run's second stage is under way, end the tasks: the run is ended, the held
    // task outlasts the bound.
    const fs::path base = dir.path() / "local" / "Corvane" / "zrl-runs";
    bool running = false;
    // Polls up to 1000 times with 10 ms between tries, about 10 seconds in all. A run counts as
    // under way when a folder below the base holds run.pids. The base may not exist yet, and with
    // the error code the iterator is then simply empty instead of throwing.
    for (int i = 0; i < 1000 && !running; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base, ec))
            running = running || fs::exists(e.path() / "run.pids");
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ending the tasks before the run is under way would not show that a running model is
    // interrupted, so the test stops here if the file never appeared.
    ASSERT_TRUE(running);
    const auto t0 = std::chrono::steady_clock::now();
    // False means that the limit passed with a task still running, here the one held by the gate.
    // The elapsed time is checked as well, since returning false at once would look the same.
    EXPECT_FALSE(dispatcher->end_tasks(std::chrono::milliseconds(300)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    // The interrupted run still has to deliver an answer, although the first end_tasks gave up
    // waiting for the held task.
    ASSERT_EQ(run_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THAT(run_answer.get().value, ::testing::HasSubstr("\"code\":137"));
    // The gate must open before the second end_tasks, which can return true only when the held
    // task has finished. The second call also shows that ending the tasks may be repeated after a
    // wait that ran out.
    gate.set_value();
    EXPECT_TRUE(dispatcher->end_tasks(std::chrono::seconds(10)));
    EXPECT_EQ(held_answer.get().value, "null");
}

// Every row reaches a body of its own: invoked with valid arguments, none answers the
// interim text of a command not built yet. The services are all given, as the program gives
// them once the shell is wired; the backend's port refuses connections, so the relay rows
// answer their connection failure.
TEST_F(CommandsTest, EveryRowIsBuilt) {
    // This socket keeps a loopback port reserved for the whole test. As long as it stays open
    // without listening, connections to the port are refused.
    int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(refusing, 0);
    // Zero initialisation leaves the port at 0, which asks the system to choose a free one at
    // bind; getsockname then reads back the number chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    services.backend_port = ntohs(address.sin_port);  // bound, never listening
    // Returning the id as the label keeps the menu free of any translation source.
    services.menu_label = [](std::string_view, std::string_view id) { return std::string(id); };
    // Records the hooks in the order they are called, for the comparison at the end.
    std::vector<std::string> hooks;
    services.set_quitting = [&hooks] {
        hooks.push_back("set_quitting");
        return false;
    };
    services.stop_backend = [&hooks] { hooks.push_back("stop_backend"); };
    services.relancer_application = [&hooks] { hooks.push_back("relancer_application"); };
    fake.environment.vars = {{"CORVANE_ZRL_PATH", ZRL_STUB_PROGRAM}, {"PATH", "/usr/bin:/bin"}};
    const std::string text_file = dir.write("notes.txt", "texte").string();
    start();

    struct Case {
        const char* name;
        std::string args;
        bool ok;
    };
    // dump() adds the quotes and escapes what JSON requires, so the path can be joined into the
    // argument texts below as it is.
    const std::string path = app::Json(text_file).dump();
    // ok is false for rows that are built but cannot succeed here, such as the relay rows that
    // need the backend. The cases run in this order against one shell and share its state:
    // notes.txt is read before it is overwritten, and the run with token 3 has been answered
    // before zrl_interrompre names that token.
    const Case cases[] = {
        {"menu_conditions", R"({"modules": ["zrl"], "features": []})", true},
        {"sync_panel_checks", R"({"ouverts": []})", true},
        {"read_text_file", R"({"path": )" + path + "}", true},
        {"write_text_file", R"({"path": )" + path + R"(, "content": "écrit"})", true},
        {"set_app_language", R"({"language": "en"})", true},
        {"get_app_language", "{}", true},
        {"relaunch_app", "{}", false},  // the fake restart returns
        {"get_security_token", "{}", true},
        {"get_pending_authorizations", "{}", true},  // an empty list when the backend is away
        {"resolve_authorization", R"({"clientId": "outil", "authorized": true, "remember": false})", false},
        {"get_api_access_config", "{}", false},
        {"set_api_access_mode", R"({"mode": "standard"})", false},
        {"revoke_api_client", R"({"clientId": "outil"})", false},
        {"is_dev_mode", "{}", true},
        {"list_known_editions", "{}", true},
        {"switch_edition", R"({"editionId": "durmel"})", false},  // refused in release builds
        {"current_edition_info", "{}", true},
        {"zrl_info", "{}", true},
        {"zrl_verifier", R"({"source": "RESERVOIR\n"})", true},
        {"zrl_executer", R"({"jeton": 3, "source": "RESERVOIR\n"})", true},
        {"zrl_interrompre", R"({"jeton": 3})", true},
        {"zrl_formater", R"({"source": "RESERVOIR\n"})", true},
        {"zrl_expliquer", R"({"code": "ZR009"})", true},
        {"zrl_epingler", R"({"chemin": null})", true},
        {"zrl_bases", "{}", true},
        {"phreeqc_chemin", "{}", true},
        {"app_version", "{}", true},
        {"get_minimize_to_tray", "{}", true},
        {"set_minimize_to_tray", R"({"enabled": true})", true},
        {"get_close_behavior_asked", "{}", true},
        {"set_close_behavior_asked", R"({"asked": true})", true},
        {"reset_close_behavior_asked", "{}", true},
        {"get_close_behavior", "{}", true},
        {"set_close_behavior", R"({"mode": "quit"})", true},
        {"get_network_mode", "{}", true},
        {"clear_local_cache", "{}", true},
        {"fenetre_panneau_ouvrir", R"({"panneaux": ["journal"], "geometrie": [10, 20, 300, 200]})", true},
        {"fenetre_panneau_fermer", R"({"label": "panneau-1"})", true},
        {"fenetres_panneaux_lister", "{}", true},
        {"fenetre_panneau_deplacer", R"({"label": "main", "x": 5, "y": 6})", true},
        {"fenetre_panneau_geometrie", R"({"label": "main"})", true},
        {"ecrans_lister", "{}", true},
        {"echelle_info", "{}", true},
        {"echelle_definir", R"({"facteur": 1.25})", true},
    };
    std::set<std::string_view> covered;
    for (const Case& c : cases) {
        covered.insert(c.name);
        const auto reply = invoke_and_wait(c.name, c.args);
        // The fragment belongs to the interim text, so finding it in a success or a failure means
        // the row still has no body of its own. This check is separate from ok because an expected
        // failure could otherwise hide an interim answer.
        EXPECT_EQ(reply.value.find("n'est pas encore disponible"), std::string::npos)
            << c.name << ": " << reply.value;
        EXPECT_EQ(reply.ok, c.ok) << c.name << ": " << reply.value;
    }
    std::set<std::string_view> rows;
    for (const CommandRow& r : COMMANDS) rows.insert(r.name);
    // Comparing the two sets catches a row added to the table without a case here, as well as a
    // case whose row is gone. Order plays no part.
    EXPECT_EQ(covered, rows);
    // The vectors compare order and repeats: each hook ran exactly once, with the quitting mark
    // set before the backend is stopped and the restart asked for last.
    EXPECT_EQ(hooks, (std::vector<std::string>{"set_quitting", "stop_backend", "relancer_application"}));
    ::close(refusing);
}

}  // namespace
}  // namespace shell::commands
