// Every example of the repository lowers cleanly into a consistent graph that serialises.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/atomic_file.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/lower/lower.h"
#include "zrl/ir/model_file.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace zrl::ir::lower {
namespace {

TEST(Examples, EachBuildsIntoAConsistentGraph) {
    const std::filesystem::path folder = std::filesystem::path(PROJECT_SOURCE_ROOT) / "examples";
    size_t count = 0;
    // Subfolders are not entered, and files with other extensions are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".zrl") continue;
        ++count;
        const std::string name = entry.path().filename().string();
        auto text = base::read_whole_file(entry.path().string());
        ASSERT_TRUE(text) << name;
        syntax::ParseOutput parsed = syntax::parse_source(*text, 0);
        // An assertion, since lowering a tree with parse errors would say nothing about the
        // example.
        ASSERT_FALSE(diagnostics::has_errors(parsed.diagnostics)) << name;
        // An example is written for one profile; the first under which it is clean counts.
        std::optional<sema::Analysis> clean;
        for (sema::Profile profile :
             {sema::Profile::Core, sema::Profile::Identification, sema::Profile::Extended}) {
            sema::Analysis analysis = sema::analyse(parsed.tree, profile);
            if (!diagnostics::has_errors(analysis.diagnostics)) {
                clean = std::move(analysis);
                break;
            }
        }
        // Must stop the test here: the next line dereferences the optional.
        ASSERT_TRUE(clean) << name << " has errors under every profile";
        const sema::Analysis& analysis = *clean;
        // Kept in a named variable because lower_model takes a span over it. The text passed along
        // must be the one the tree was parsed from.
        const auto specs = block_specs(parsed.tree, analysis);
        LoweredModel lowered = lower_model(parsed.tree, *text, specs, Provenance{});
        EXPECT_TRUE(lowered.problems.empty()) << name;
        // Comparing with an empty list, rather than testing empty(), makes a failure print the
        // messages.
        EXPECT_EQ(check_graph(lowered.graph), std::vector<std::string>{}) << name;
        EXPECT_TRUE(model_graph_to_json(lowered.graph).has_value()) << name;
        EXPECT_FALSE(lowered.graph.reservoirs.empty()) << name;
    }
    // Without this, a folder holding no .zrl file would pass with nothing tested.
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace zrl::ir::lower
