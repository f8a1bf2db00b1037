/*
 * Tests two path helpers of the run command: the default results path and the refusal to write
 * over an input. The first is a table of strings and touches no files. The second builds a small
 * folder of real files, because the answer depends on what exists on disk and on links, not on
 * spelling alone.
 */
#include "zrl/driver/run_command.h"

#include <gtest/gtest.h>

namespace zrl::driver {
namespace {

// In "dir/" the trailing slash is dropped, so "dir" is the final component and there is no folder.
// In "x.zrlirfoo.json" the marker is removed from the middle of the stem, which leaves "xfoo".
TEST(RunCommand, ResultsPath) {
    struct Case {
        std::string_view model;
        std::string_view results;
    } cases[] = {
        {"m.zrlir.json", "m.results.json"},
        {"out/m.zrlir.json", "out/m.results.json"},
        {"/abs/dir/run.zrlir.json", "/abs/dir/run.results.json"},
        {"/m.json", "/m.results.json"},
        {"model.json", "model.results.json"},
        {"a.zrlir.zrlir.json", "a.results.json"},
        {"noext", "noext.results.json"},
        {".hidden", ".hidden.results.json"},
        {"dir/", "dir.results.json"},
        {"", "model.results.json"},
        {"/", "/model.results.json"},
        {"out/..", "out/model.results.json"},
        {"x.zrlirfoo.json", "xfoo.results.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(results_path(c.model), c.results) << c.model;
}

}  // namespace
}  // namespace zrl::driver

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zrl::driver {
namespace {

TEST(RunCommand, RefusesToWriteOverItsInputs) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("run-guard-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "models");
    for (const char* name : {"models/m.zrlir.json", "models/m.zrl", "other.json"})
        std::ofstream(dir / name) << "x";
    // The link's target is relative to the link's own folder, so it leads to models/m.zrlir.json.
    fs::create_symlink("m.zrlir.json", dir / "models/link.json");
    const std::string model = (dir / "models/m.zrlir.json").string();
    const fs::path folder = dir / "models";
    constexpr std::string_view kModel = "this is the model file itself";
    constexpr std::string_view kSource = "this is the model's source file";
    struct Case {
        std::string out;
        std::optional<std::string> source;
        std::string_view refusal;  // empty: allowed
    } cases[] = {
        {model, std::nullopt, kModel},
        {(dir / "models/./m.zrlir.json").string(), std::nullopt, kModel},
        {(dir / "models/link.json").string(), std::nullopt, kModel},
        {(dir / "models/m.zrl").string(), (dir / "models/m.zrl").string(), kSource},
        {(dir / "models/m.zrl").string(), "m.zrl", kSource},  // relative to the model's folder
        {(dir / "models/m.zrl").string(), "elsewhere/m.zrl", ""},
        {(dir / "other.json").string(), (dir / "models/m.zrl").string(), ""},
        {(dir / "new.json").string(), (dir / "new.json").string(), ""},  // a source that is gone
    };
    for (const auto& c : cases) {
        const auto r = refuse_own_input(c.out, model, c.source, folder);
        if (c.refusal.empty()) {
            // The message is built only when the expectation fails, and then r holds a value to
            // read.
            EXPECT_FALSE(r.has_value()) << c.out << ": " << *r;
        } else {
            // An assertion rather than an expectation, since the next line reads through r.
            ASSERT_TRUE(r.has_value()) << c.out;
            EXPECT_TRUE(r->starts_with(c.refusal)) << *r;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zrl::driver
