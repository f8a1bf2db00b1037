/*
 * Drives the ZRL commands as the shell would, first against a stub program whose behaviour follows
 * the model text, then against the real tool. The fixture hands the commands one context over fake
 * platform services and a temporary data folder. A test changes that context or the fakes, calls a
 * command, compares the JSON answer or the error text, and often looks at which work folders
 * remain under zrl-runs. Child processes and the HTTP backend are real, so tests of interruption
 * first wait for a file or a promise that proves the run has reached the wanted stage.
 */
#include "shell/commands/zrl_commands.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <future>
#include <thread>

#include "base/atomic_file.h"
#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Json;
using platform::fake::FakeEnvironment;
using platform::fake::FakeKeyValueStore;
using platform::fake::FakeKnownFolders;

// Both program paths are macros that the build has to define; without them this source does not
// compile.
const std::string stub = ZRL_STUB_PROGRAM;
const std::string real_zrl = ZRL_PROGRAM;

// The context is initialised from the members above it, so it has to stay declared after them.
// Changes a test makes later to the fakes, such as clearing the environment, are seen by the next
// command.
struct Commands : ::testing::Test {
    FakeEnvironment env;
    FakeKnownFolders folders;
    FakeKeyValueStore store;
    PinnedPaths pinned;
    RunningRuns runs;
    app::testing::TempDir dir;
    ZrlContext ctx{env, folders, store, pinned, runs, nullptr, std::nullopt, {}, {}};

    void SetUp() override {
        // The stub is found through the variable, while PATH names a folder that is never created,
        // so a zrl installed on the test machine cannot answer in its place.
        env.vars = {{"CORVANE_ZRL_PATH", stub}, {"PATH", (dir.path() / "no-programs").string()}};
        fs::create_directories(dir.path() / "tmp");
        folders.temp = dir.path() / "tmp";
        folders.program = dir.path() / "app" / "corvane";
        ctx.data_folder = dir.path() / "data";
        // Emptied for the same reason: a system-wide install on the machine would otherwise turn
        // up in the tests that expect no tool.
        ctx.system_program_folders = {};
    }
    fs::path runs_base() const { return dir.path() / "data" / "zrl-runs"; }
    // With the error code overload a runs folder that does not exist yet gives an empty list
    // instead of an exception, which lets a test poll before the run has created it. The order of
    // the paths is unspecified.
    std::vector<fs::path> work_folders() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runs_base(), ec)) out.push_back(e.path());
        return out;
    }
    // For runs that must give an answer; a non-zero exit code of the tool still counts as one. An
    // error text fails the test and yields an empty Json, so the caller's own comparisons go on
    // without dereferencing an error.
    Json run(const std::string& source, std::optional<std::string> profil = {},
             std::optional<std::string> moteur = {}, std::optional<bool> conserver = {},
             std::uint64_t jeton = 1) {
        auto r = zrl_executer(ctx, jeton, source, profil, moteur, conserver);
        EXPECT_TRUE(r) << r.error();
        return r ? *r : Json();
    }
};

// Builds the expected answer with the commands' own serializer, so a case states just the exit
// code, standard output, journal and results. No results becomes a JSON null, which differs from
// an empty results text.
Json sortie(std::int32_t code, std::string out, std::string journal, std::optional<std::string> resultats) {
    return serialize_zrl_sortie({code, std::move(out), std::move(journal), std::move(resultats)});
}

TEST_F(Commands, ChecksComeInOrderBeforeAnyWork) {
    struct Case {
        bool module;
        std::optional<std::string> profil, moteur;
        std::string error;
    };
    // The first case is wrong in three ways and reports the module; the second has the module but
    // a bad profile and engine and reports the profile; the others reach the engine check. Names
    // are matched with their case, since "core" and "vesk" are accepted elsewhere in these tests.
    // An empty engine is a wrong name, not an absent one.
    const Case cases[] = {
        {false, "bad", "bad", "ZRL n'est pas embarqué dans cette édition."},
        {true, "Core", "bad", "Profil inconnu : Core"},
        {true, "core", "Vesk", "Moteur inconnu : Vesk"},
        {true, std::nullopt, "", "Moteur inconnu : "},
    };
    env.vars.clear();  // no tool anywhere: only the checks can answer
    for (const auto& c : cases) {
        // The predicate refers to the loop variable, so it is set again for each case and replaced
        // once the loop is over.
        ctx.module_allowed = [&](std::string_view id) { return c.module && id == "zrl"; };
        auto r = zrl_executer(ctx, 1, "x", c.profil, c.moteur, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    ctx.module_allowed = [](std::string_view) { return false; };
    // "nope" is no valid diagnostic code, yet the module message comes back, so the module check
    // also precedes the check of the code's form.
    for (auto r : {zrl_verifier(ctx, "x", std::nullopt), zrl_formater(ctx, "x"), zrl_expliquer(ctx, "nope")})
        EXPECT_EQ(r.error(), "ZRL n'est pas embarqué dans cette édition.");
    // Without a predicate the module counts as allowed, which is why the profile check answers
    // next.
    ctx.module_allowed = nullptr;
    EXPECT_EQ(zrl_verifier(ctx, "x", "Extended").error(), "Profil inconnu : Extended");
}

// A code is trimmed, then must be "ZR" in capitals with three digits. " ZR101 \n" reaches the tool
// as ZR101, while " ZR0011 " is refused for its fourth digit and quoted in its trimmed form.
TEST_F(Commands, DiagnosticCodeForm) {
    const std::pair<const char*, const char*> cases[] = {
        {" ZR101 \n", "explained ZR101\n"},
        {"zr101", "Code de diagnostic invalide : zr101"},
        {" ZR0011 ", "Code de diagnostic invalide : ZR0011"},
        {"ZR1a1", "Code de diagnostic invalide : ZR1a1"},
        {"ZR999", "ZR999 is not a known diagnostic code\n"},  // the tool's own message, as an answer
    };
    for (const auto& [code, answer] : cases) {
        // Answer and error text are folded into one string so that the table can hold either kind.
        auto r = zrl_expliquer(ctx, code);
        EXPECT_EQ(r ? r->get<std::string>() : r.error(), answer) << code;
    }
}

// Running, checking, formatting and explaining fail without a tool, whereas the two commands that
// describe the installation succeed with an empty description.
TEST_F(Commands, ToolNowhere) {
    env.vars = {{"PATH", (dir.path() / "no-programs").string()}};
    EXPECT_EQ(zrl_executer(ctx, 1, "x", {}, {}, {}).error(), "ZRL est introuvable.");
    EXPECT_EQ(zrl_verifier(ctx, "x", {}).error(), "ZRL est introuvable.");
    EXPECT_EQ(zrl_formater(ctx, "x").error(), "ZRL est introuvable.");
    EXPECT_EQ(zrl_expliquer(ctx, "ZR001").error(), "ZRL est introuvable.");
    EXPECT_EQ(*zrl_info(ctx), zrl_info_empty());
    // Comparing the dumped text also fixes the key names, their order and the explicit nulls.
    EXPECT_EQ(zrl_info_empty().dump(), R"({"present":false,"chemin":null,"origine":null,"version":null})");
    EXPECT_EQ(zrl_bases(ctx)->dump(), R"({"dossier":null,"bases":[]})");
}

// A model run has a build stage and a run stage, whose standard outputs and journals are joined in
// that order.
TEST_F(Commands, ModelRunComposition) {
    struct Case {
        const char* source;
        std::optional<std::string> profil;
        Json expected;
    };
    const std::string results = R"({"format_version": "stub"})";
    // "build-fail" stops after the build, so no "r-" text appears and the code is the build's.
    // "run-exit1" goes through both stages: the code 1 comes from the run, and the results file is
    // still handed back. A run that writes no results keeps its code 0 and answers null for them.
    // Without a profile the stub's "b-out " line ends in a space.
    const Case cases[] = {
        {"build-fail", {}, sortie(1, "b-out \n", "b-err\n", std::nullopt)},
        {"run-exit1", "extended", sortie(1, "b-out extended\nr-out\n", "b-err\nr-err\n", results)},
        {"run-noresults", {}, sortie(0, "b-out \nr-out\n", "b-err\nr-err\n", std::nullopt)},
        {"fine", "core", sortie(0, "b-out core\nr-out\n", "b-err\nr-err\n", results)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.source, c.profil, "vesk"), c.expected) << c.source;
        // Unless asked to keep it, a run removes its work folder even when a stage ended with an
        // error code.
        EXPECT_TRUE(work_folders().empty()) << c.source;
    }
}

TEST_F(Commands, KeptFilesAreNamedInTheJournal) {
    // The failed build keeps its folder too; it is the folder that the second run of token 3
    // replaces below.
    Json failed = run("build-fail", {}, {}, true, 3);
    EXPECT_EQ(failed, sortie(1, "b-out \n", "b-err\n", std::nullopt));  // no keep line after a failed build
    ASSERT_EQ(work_folders().size(), 1u);

    Json kept = run("fine", {}, {}, true, 3);
    auto left = work_folders();
    ASSERT_EQ(left.size(), 1u);  // the earlier folder of the token was replaced
    // The keep line follows the joined journals after an empty line and gives the full path of the
    // folder.
    EXPECT_EQ(kept["journal"], "b-err\nr-err\n\n[ZRL] Fichiers conservés : " + left[0].string());
    for (const char* name : {"modele.zrl", "modele.zrlir.json", "resultats.json"})
        EXPECT_TRUE(fs::exists(left[0] / name)) << name;
    // The folder name carries the token, here 3, before a part that this test leaves open;
    // searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(left[0].filename().string().rfind("corvane-zrl-3-", 0), 0u);
}

TEST_F(Commands, InterruptedModelRunAnswersTheKilledRunWithoutResults) {
    auto answer =
        std::async(std::launch::async, [&] { return zrl_executer(ctx, 77, "run-tree", {}, {}, {}); });
    // The run stage writes its pids once it and its own child exist.
    bool started = false;
    // Polls for at least ten seconds, 1000 rounds of 10 ms, since interrupting earlier could hit
    // the build stage or find nothing registered and change the expected answer.
    for (int i = 0; i < 1000 && !started; ++i) {
        for (const auto& f : work_folders()) started = started || fs::exists(f / "run.pids");
        if (!started) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(started);
    // A second run of the same token meanwhile leaves the first one's folder alone.
    EXPECT_EQ(run("fine", {}, {}, {}, 77)["code"], 0);
    ASSERT_EQ(work_folders().size(), 1u);
    EXPECT_TRUE(fs::exists(work_folders()[0] / "run.pids"));
    EXPECT_TRUE(*zrl_interrompre(runs, 77));
    auto r = answer.get();
    ASSERT_TRUE(r) << r.error();
    // 137 is the usual code for a process ended by signal 9. The build's texts are kept, and the
    // interruption counts as an answer rather than an error.
    EXPECT_EQ(*r, sortie(128 + 9, "b-out \n", "b-err\n", std::nullopt));
    // The token is no longer registered once the run has answered, so a late interruption reports
    // that it stopped nothing.
    EXPECT_FALSE(*zrl_interrompre(runs, 77));
}

// A stand-in backend on an ephemeral loopback port.
struct Backend {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    int status = 200;
    std::string body;
    std::string received;
    std::string content_type;
    // The handler runs on a thread of the server, so it reads the reply and records the request
    // under this lock, and the test takes the lock to read what was recorded.
    std::mutex mutex;
    // Runs before each answer, outside the lock.
    std::function<void()> before_answer;

    Backend() {
        server.Post("/api/plexor/zrl/run", [this](const httplib::Request& req, httplib::Response& res) {
            if (before_answer) before_answer();
            std::lock_guard lock(mutex);
            received = req.body;
            content_type = req.get_header_value("Content-Type");
            res.status = status;
            res.set_content(body, "application/json");
        });
        // Binding before the thread starts makes the port known to the test at once; the system
        // picks a free one.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Stopping a server that has not started its loop yet would leave the loop running.
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    // Stopping ends the listening call, which lets the join return; destroying a thread that is
    // still joinable would end the whole test program.
    ~Backend() {
        server.stop();
        thread.join();
    }
};

TEST_F(Commands, BackendEngineAnswers) {
    Backend backend;
    ctx.backend.port = backend.port;
    // Low enough that the 65-byte body in the last case is one byte over the limit.
    ctx.backend.max_body_bytes = 64;
    struct Case {
        int status;
        std::string body;
        std::expected<Json, std::string> expected;
    };
    // The build runs locally first, so its texts open each answer. A 200 body becomes the results
    // as it is, even when empty. 404 gives code 1 and 503 gives code 3, with the status and body
    // in the journal; the byte 0xff is not valid UTF-8 and leaves that body blank there, but in a
    // 200 reply it makes the command fail.
    const Case cases[] = {
        {200, R"({"rows":[]})", sortie(0, "b-out \n", "b-err\n", R"({"rows":[]})")},
        {200, "", sortie(0, "b-out \n", "b-err\n", "")},
        {404, "absent", sortie(1, "b-out \n", "b-err\nPlexor a répondu 404 :\nabsent", std::nullopt)},
        {503, "\xff", sortie(3, "b-out \n", "b-err\nPlexor a répondu 503 :\n", std::nullopt)},
        {200, "\xff", std::unexpected("Réponse de Plexor illisible : stream did not contain valid UTF-8")},
        {200, std::string(65, 'x'),
         std::unexpected("Réponse de Plexor illisible : body larger than 64 bytes")},
    };
    for (const auto& c : cases) {
        backend.status = c.status;
        backend.body = c.body;
        auto r = zrl_executer(ctx, 5, "RESERVOIR plexor", {}, "plexor", {});
        // Has to stop the test on a mismatch, because the branches below read the value or the
        // error of both sides.
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.status << (r ? r->dump() : r.error());
        if (r)
            EXPECT_EQ(*r, *c.expected);
        else
            EXPECT_EQ(r.error(), c.expected.error());
        // Codes 1 and 3 are answers and clean up. The two failing cases share token 5, so the
        // second folder replaces the first and the count stays at one.
        EXPECT_EQ(work_folders().size(), r ? 0u : 1u) << "a failure text leaves the folder";
        std::lock_guard lock(backend.mutex);
        EXPECT_EQ(backend.received, "RESERVOIR plexor");  // the lowered model, as written by the build
        EXPECT_EQ(backend.content_type, "application/json");
    }
}

// During the backend request nothing is registered and the request is not cancelled: an
// interruption then stops nothing and says so, and the run answers as usual.
TEST_F(Commands, InterruptionDuringTheBackendRequestStopsNothing) {
    Backend backend;
    ctx.backend.port = backend.port;
    backend.body = "{}";
    std::promise<void> asked;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The hook tells the test that the request has arrived, then holds the reply until it is
    // released, so the interruption falls while the request is open. It can serve one request
    // only, as setting a promise twice throws.
    backend.before_answer = [&] {
        asked.set_value();
        released.wait();
    };
    auto answer =
        std::async(std::launch::async, [&] { return zrl_executer(ctx, 8, "RESERVOIR", {}, "plexor", {}); });
    ASSERT_EQ(asked.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(*zrl_interrompre(runs, 8));
    release.set_value();
    auto r = answer.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, sortie(0, "b-out \n", "b-err\n", "{}"));
}

// A folder kept on purpose names no owner and has no temporary folder left; one left by a
// failure names this shell, so only a start after this shell has gone removes it.
TEST_F(Commands, WorkFoldersNameTheirShellUnlessKept) {
    // Held by pointer so that the test can end the owner halfway, which stands for the shell
    // having gone.
    auto owner = std::make_unique<WorkFolderOwner>();
    ctx.owner = owner.get();
    const Json kept = run("fine", {}, {}, true, 21);
    EXPECT_EQ(kept["code"], 0);
    ASSERT_EQ(work_folders().size(), 1u);
    const fs::path kept_folder = work_folders()[0];
    EXPECT_FALSE(fs::exists(kept_folder / "owner"));
    EXPECT_FALSE(fs::exists(kept_folder / "tmp"));

    int port;
    {
        // Opening and closing a server yields a port on which nothing listens any more, so the
        // request fails and leaves its folder.
        Backend gone;
        port = gone.port;
    }
    ctx.backend.port = port;
    ASSERT_FALSE(zrl_executer(ctx, 22, "x", {}, "plexor", {}));
    fs::path left;
    for (const auto& f : work_folders())
        if (f != kept_folder && f.filename().string().starts_with("corvane-zrl-")) left = f;
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(fs::exists(left / "owner"));
    // While the owner lives, the cleaning removes nothing; after its end the same call removes the
    // left folder and returns its path. The kept folder survives both.
    EXPECT_TRUE(remove_left_work_dirs(runs_base().string()).empty());
    owner.reset();
    // The context must not go on pointing to the destroyed owner.
    ctx.owner = nullptr;
    EXPECT_EQ(remove_left_work_dirs(runs_base().string()), std::vector<std::string>{left.string()});
    EXPECT_TRUE(fs::exists(kept_folder));
}

TEST_F(Commands, BackendThatIsNotListening) {
    int port;
    {
        Backend gone;
        port = gone.port;
    }
    ctx.backend.port = port;
    auto r = zrl_executer(ctx, 6, "x", {}, "plexor", {});
    ASSERT_FALSE(r);
    // The rest of the text gives the cause of the failed connection, so just the fixed beginning
    // is compared.
    EXPECT_TRUE(r.error().starts_with("Plexor est injoignable : ")) << r.error();
    EXPECT_EQ(work_folders().size(), 1u);
}

TEST_F(Commands, CheckFormatAndVersionWithTheStub) {
    // Errors found by a check are an answer with code 1, while a formatter that fails turns into
    // an error text below.
    EXPECT_EQ(*zrl_verifier(ctx, "check-errors", "identification"),
              sortie(1, "checked identification\n", "check-err\n", std::nullopt));
    EXPECT_EQ(*zrl_formater(ctx, "a messy model\n"), Json("a tidy model\n"));
    auto failed = zrl_formater(ctx, "fmt-fail");
    ASSERT_FALSE(failed);
    // The text starts with the path of a temporary folder, so the comparison covers its end.
    EXPECT_TRUE(failed.error().ends_with("/modele.zrl: cannot format")) << failed.error();
    EXPECT_TRUE(work_folders().empty());

    EXPECT_EQ(*zrl_info(ctx), to_json(ZrlInfo{true, stub, "chemin épinglé", "zrl-stub 9.9.9"}));
    // The stub's version call now fails: the tool still counts as present, with its path and
    // origin, but the version becomes null.
    env.vars.emplace_back("ZRL_STUB_VERSION_EXIT", "2");
    EXPECT_EQ(*zrl_info(ctx), to_json(ZrlInfo{true, stub, "chemin épinglé", std::nullopt}));
}

TEST_F(Commands, DatabaseListing) {
    const fs::path root = dir.path() / "root";
    // The suffix must match in lower case and follow a name, so "x.ZRDB" and ".zrdb" are left out,
    // while a folder with the suffix is listed. The expected order puts capitals first, as a
    // comparison by bytes does. Both branches are cast to void because their results have
    // different types and are not used.
    for (const char* name :
         {"b.zrdb", "abc.zrdb", "Abc.zrdb", "x.ZRDB", ".zrdb", "notes.txt", "folder.zrdb/"})
        std::string(name).ends_with("/") ? (void)fs::create_directories(root / "databases" / name)
                                         : (void)dir.write(root / "databases" / name, "");
    const fs::path tool = dir.write("tool/zrl", "");
    dir.write("tool/databases/t.zrdb", "");
    env.vars = {{"CORVANE_ZRL_PATH", tool.string()}, {"ZRL_HOME", root.string()}};
    EXPECT_EQ(*zrl_bases(ctx), to_json(ZrlBases{(root / "databases").string(),
                                                {"Abc.zrdb", "abc.zrdb", "b.zrdb", "folder.zrdb"}}));
    // The pinned root hides ZRL_HOME, so the databases there are out of reach. As the pinned
    // root's own folder is empty, the listing falls back to the one beside the tool.
    pin_path(pinned.root, (dir.path() / "empty-root").string());
    fs::create_directories(dir.path() / "empty-root" / "databases");
    EXPECT_EQ(*zrl_bases(ctx), to_json(ZrlBases{(dir.path() / "tool" / "databases").string(), {"t.zrdb"}}));
}

struct RealZrl : Commands {
    void SetUp() override {
        Commands::SetUp();
        // ZRL_ENGINE is set although zrl_child_environment drops it, so the model run below, which
        // names no engine, must give its results whatever this variable holds.
        env.vars = {{"CORVANE_ZRL_PATH", real_zrl}, {"PATH", "/usr/bin:/bin"}, {"ZRL_ENGINE", "plexor"}};
    }
};

// An unreadable example throws here and fails the test that asked for it.
std::string example(const char* name) {
    return base::read_whole_file(std::string(PROJECT_SOURCE_ROOT) + "/examples/" + name).value();
}

TEST_F(RealZrl, CheckReportsErrorsOnItsStandardOutput) {
    // The tool reports the faults of a model on standard output, so they are looked for in
    // "sortie" and not in the journal; the command itself succeeds.
    auto r = zrl_verifier(ctx, "RESERVOIR\n    volume abc L\n", std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["code"], 1);
    EXPECT_NE((*r)["sortie"].get<std::string>().find("error[ZR009]"), std::string::npos) << *r;
    EXPECT_NE((*r)["sortie"].get<std::string>().find("2 error(s)"), std::string::npos) << *r;
    EXPECT_TRUE((*r)["resultats"].is_null());
}

TEST_F(RealZrl, CanonicalSourceIsFormattedUnchanged) {
    const std::string source = example("chromium_reduction.zrl");
    auto r = zrl_formater(ctx, source);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(source));
}

TEST_F(RealZrl, ModelRunGivesTheResultsFile) {
    auto r = zrl_executer(ctx, 2026, example("chromium_reduction.zrl"), "core", std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["code"], 0) << *r;
    // The results arrive as the text of the file inside the answer, so they need parsing a second
    // time.
    auto results = app::parse_lenient_json((*r)["resultats"].get<std::string>());
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ((*results)["format_version"], "1.2");
    EXPECT_FALSE((*results)["rows"].empty());
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(RealZrl, ExplainAndVersion) {
    EXPECT_NE(zrl_expliquer(ctx, "ZR009")->get<std::string>().find("ZR009"), std::string::npos);
    EXPECT_EQ(*zrl_expliquer(ctx, "ZR999"), Json("ZR999 is not a known diagnostic code\n"));
    EXPECT_EQ(zrl_version_info(ctx).version, "zrl 0.1.0");
}

}  // namespace
}  // namespace shell::commands
