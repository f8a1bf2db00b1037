// End-to-end speed of the build command on a generated model of about 100,000 lines, and the
// share of each stage (parse, analyse, lower, check, serialise). Prints figures; never fails.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "zrl/diagnostics/span.h"
#include "zrl/driver/commands.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/lower/lower.h"
#include "zrl/ir/model_file.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace {

using Clock = std::chrono::steady_clock;

// A model of reservoirs, processes with kinetics and fractionation, parameters and outputs;
// `lines` is the number of source lines generated.
std::string generate_model(size_t target_lines, size_t& lines) {
    std::string s;
    lines = 0;
    auto line = [&](const std::string& text) {
        s += text;
        s += '\n';
        ++lines;
    };
    line("TITLE");
    line("    Generated benchmark model");
    line("UNITS");
    line("    concentration umol/kgw");
    line("    time d");
    line("ISOTOPES");
    line("    ratio 53Cr/52Cr standard SRM979");
    line("STANDARD");
    line("    standard SRM979 0.113459 ratio 53Cr/52Cr");
    line("CONDITIONS");
    line("    temperature 15 C");
    line("    pH 7.2");
    line("SPECIES");
    line("    species Cr(VI)");
    line("    species Cr(III)");
    line("PARAMETERS");
    line("    base = 0.003");
    // The header above takes 17 lines, each group 23 and the closing blocks 8, so the total ends
    // close to the target rather than exactly on it. For 100000 the loop makes 4347 groups,
    // reaching 99998 lines, and the closing blocks bring the model to 100006.
    for (size_t i = 0; lines + 24 < target_lines; ++i) {
        const std::string n = std::to_string(i);
        line("");
        line("RESERVOIR Tank" + n);
        // The remainders vary the numbers from group to group within small ranges: volumes run
        // from 1 to 50 and Cr(VI) amounts from 10 to 16.
        line("    volume " + std::to_string(1 + i % 50) + " L");
        line("    temperature 15 C");
        line("    Cr(VI) " + std::to_string(10 + i % 7) + " umol/kgw");
        line("    Cr(III) 0.5");
        line("    delta53Cr 0." + std::to_string(i % 10));
        // Refers to the global parameter declared in the header, so each reservoir adds an
        // expression with a name to resolve.
        line("    parameter k = base * " + std::to_string(1 + i % 3) + " / 86400");
        line("");
        line("PROCESS Reduction" + n);
        line("    type reduction");
        line("    from Tank" + n);
        line("    reactant Cr(VI)");
        line("    product Cr(III)");
        line("    extent 0.5");
        line("");
        line("FRACTIONATION Reduction" + n);
        line("    isotope 53Cr/52Cr");
        line("    epsilon -3." + std::to_string(i % 10));
        line("");
        line("KINETICS Reduction" + n);
        line("    rate first_order");
        line("    constant 0.003 1/d");
    }
    line("");
    line("MODEL Run");
    line("    step 1 d");
    line("    until time > 365 d");
    line("OUTPUT");
    line("    variable time");
    // Names the reservoir of the first group, so the target must be at least 42 for the loop to
    // have produced it.
    line("    variable Tank0.Cr(VI)");
    line("    every 10 d");
    return s;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. With
// seven runs the index is 3, the fourth smallest value; an even count would give the upper of the
// two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    size_t lines = 0;
    const std::string source = generate_model(100000, lines);
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zrl-build-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string src_path = (dir / "generated.zrl").string();
    const std::string out_path = (dir / "generated.zrlir.json").string();
    if (!base::write_file_atomically(src_path, source)) {
        std::fprintf(stderr, "cannot write %s\n", src_path.c_str());
        return 1;
    }

    constexpr int kRuns = 7;
    std::vector<double> total;
    for (int r = 0; r < kRuns; ++r) {
        // Times the whole command, which is given the source by its path; the stage loop further
        // down starts from the text already in memory.
        const auto start = Clock::now();
        // Prints the output path once per run on standard output.
        const int code = zrl::driver::cmd_build({src_path}, out_path, zrl::sema::Profile::Extended);
        total.push_back(seconds_since(start));
        if (code != 0) {
            std::fprintf(stderr, "build exited with %d\n", code);
            return 1;
        }
    }

    // One vector per stage, each receiving one value per run, so that a median can be taken for
    // every stage separately.
    std::vector<double> parse_s, analyse_s, lower_s, check_s, json_s;
    size_t model_bytes = 0;
    for (int r = 0; r < kRuns; ++r) {
        // The clock is read afresh before each stage, so storing the previous figure is not
        // counted. The results live until the end of the iteration, which keeps their destruction
        // outside the timed parts.
        auto t = Clock::now();
        zrl::syntax::ParseOutput parsed = zrl::syntax::parse_source(source, 0);
        parse_s.push_back(seconds_since(t));
        t = Clock::now();
        const zrl::sema::Analysis analysis = zrl::sema::analyse(parsed.tree, zrl::sema::Profile::Extended);
        analyse_s.push_back(seconds_since(t));
        t = Clock::now();
        // Building the block specs is counted as part of lowering.
        const auto specs = zrl::ir::lower::block_specs(parsed.tree, analysis);
        zrl::ir::lower::LoweredModel lowered =
            zrl::ir::lower::lower_model(parsed.tree, source, specs, zrl::ir::Provenance{});
        lower_s.push_back(seconds_since(t));
        t = Clock::now();
        const auto messages = zrl::ir::check_graph(lowered.graph);
        check_s.push_back(seconds_since(t));
        t = Clock::now();
        auto json = zrl::ir::model_graph_to_json(lowered.graph);
        json_s.push_back(seconds_since(t));
        // A message from the graph check or a failed serialisation ends the program before any
        // figures are printed, since timings of a rejected model would mean little.
        if (!messages.empty() || !json) return 1;
        model_bytes = json->size();
    }
    std::filesystem::remove_all(dir);

    // Times are in seconds: a best run of 0.25 s prints as 250.0 ms and, with 100006 lines, as
    // 400024 lines/s.
    const double best = *std::min_element(total.begin(), total.end());
    const double med = median(total);
    std::printf("\nbuild of a generated model: %zu lines, %zu bytes, model file %zu bytes\n", lines,
                source.size(), model_bytes);
    std::printf(
        "end to end (cmd_build, %d runs): best %.1f ms (%.0f lines/s), median %.1f ms (%.0f lines/s); "
        "goal 300000 lines/s\n",
        kRuns, best * 1e3, static_cast<double>(lines) / best, med * 1e3, static_cast<double>(lines) / med);
    // Each median is chosen on its own, so the five figures can come from different runs and need
    // not add up to the time of one run.
    std::printf(
        "stages (median): parse %.1f ms, analyse %.1f ms, lower %.1f ms, check %.1f ms, serialise %.1f ms\n",
        median(parse_s) * 1e3, median(analyse_s) * 1e3, median(lower_s) * 1e3, median(check_s) * 1e3,
        median(json_s) * 1e3);
    return 0;
}
