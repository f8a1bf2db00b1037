// What analysis accepts, the lowering builds: every model of the examples and of the golden
// cases, and every variant of them with one line left out or written twice, is either refused
// by parsing or analysis under a profile or lowered without a problem under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "zrl/ir/lower/lower.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace zrl::ir::lower {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> model_sources() {
    const fs::path root(PROJECT_SOURCE_ROOT);
    std::vector<fs::path> out;
    for (const fs::path& folder : {root / "examples", root / "tests" / "golden"}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".zrl") out.push_back(entry.path());
        }
    }
    return out;
}

// The first problem of the lowering under a profile whose analysis is clean, or nothing;
// `lowered` counts the profiles under which the text was lowered.
std::optional<std::string> disagreement(const std::string& text, size_t& lowered_count) {
    syntax::ParseOutput parsed = syntax::parse_source(text, 0);
    if (diagnostics::has_errors(parsed.diagnostics)) return std::nullopt;
    for (sema::Profile profile : {sema::Profile::Core, sema::Profile::Identification, sema::Profile::Extended}) {
        sema::Analysis analysis = sema::analyse(parsed.tree, profile);
        if (diagnostics::has_errors(analysis.diagnostics)) continue;
        LoweredModel lowered = lower_model(parsed.tree, text, block_specs(parsed.tree, analysis), Provenance{});
        ++lowered_count;
        if (!lowered.problems.empty()) {
            const diagnostics::Diagnostic& d = lowered.problems.front();
            return std::string(diagnostics::code_text(d.code)) + " " + d.label.value_or("") + " at byte " +
                   std::to_string(d.span.start);
        }
    }
    return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(Agreement, CleanAnalysisLowersWithoutProblems) {
    const auto sources = model_sources();
    ASSERT_FALSE(sources.empty());
    size_t lowered = 0;
    for (const fs::path& path : sources) {
        auto text = base::read_whole_file(path.string());
        ASSERT_TRUE(text) << path;
        EXPECT_EQ(disagreement(*text, lowered), std::nullopt) << path;
        const auto lines = lines_of(*text);
        for (size_t changed = 0; changed < lines.size(); ++changed) {
            std::string without;
            std::string twice;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i != changed) without += lines[i] + '\n';
                twice += lines[i] + '\n';
                if (i == changed) twice += lines[i] + '\n';
            }
            EXPECT_EQ(disagreement(without, lowered), std::nullopt) << path << " without line " << changed + 1;
            EXPECT_EQ(disagreement(twice, lowered), std::nullopt) << path << " with line " << changed + 1 << " twice";
        }
    }
    // Enough of the variants pass analysis for the property to say something.
    EXPECT_GT(lowered, 100u);
}

}  // namespace
}  // namespace zrl::ir::lower
