#include "zrl/driver/run_command.h"

#include <gtest/gtest.h>

namespace zrl::driver {
namespace {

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
