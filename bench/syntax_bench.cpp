// Lexing and parsing speed on a generated 100,000-line model, in source lines per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zrl/syntax/lexer.h"
#include "zrl/syntax/parser.h"

namespace {

constexpr size_t kLines = 100000;

// Blocks of twelve lines mixing every statement form.
std::string generated_model() {
    std::string src;
    size_t lines = 0;
    for (size_t i = 0; lines < kLines; ++i) {
        const std::string n = std::to_string(i);
        const std::string block = "RESERVOIR Ocean" + n +
                                  "\n"
                                  "    volume 1000 L\n"
                                  "    temperature 25.5 C\n"
                                  "    isotope 53Cr/52Cr\n"
                                  "    composition\n"
                                  "        Cr(VI) 0.5 mg/L\n"
                                  "        delta53Cr -0.12 permil\n"
                                  "    rate = k" +
                                  n +
                                  " * exp(-Ea/(R*T)) mol/L/d\n"
                                  "    tracked [Ca, Mg, Sr]\n"
                                  "    # reference sample " +
                                  n +
                                  "\n"
                                  "    stop Ocean" +
                                  n +
                                  ".Cr(VI) < 1e-3 mg/L\n"
                                  "    description \"Reservoir number " +
                                  n + "\"\n";
        src += block;
        lines += 12;
    }
    return src;
}

const std::string& model() {
    static const std::string text = generated_model();
    return text;
}

int g_runs = 40;

template <class F>
void measure(const char* name, F&& run) {
    using clock = std::chrono::steady_clock;
    std::vector<double> seconds;
    for (int i = 0; i < g_runs; ++i) {
        const auto t0 = clock::now();
        run();
        seconds.push_back(std::chrono::duration<double>(clock::now() - t0).count());
    }
    // The first run also pays for fresh memory pages, as a one-shot command does.
    const double first = seconds.front();
    std::sort(seconds.begin(), seconds.end());
    const double best = seconds.front();
    const double median = seconds[seconds.size() / 2];
    std::printf(
        "%-10s lines/s: best %5.2f M (%6.2f ms), median %5.2f M (%6.2f ms), first run %5.2f M (%6.2f ms)\n",
        name, kLines / best / 1e6, best * 1e3, kLines / median / 1e6, median * 1e3, kLines / first / 1e6,
        first * 1e3);
}

}  // namespace

// Best and median of 40 runs (or of the count given as the argument): the machine may be
// shared, and the best run shows the code's own speed. The goal is 5 million lines per
// second for lexing and parsing on one core.
int main(int argc, char** argv) {
    if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
    const std::string& src = model();
    std::printf("model: %zu lines, %zu bytes\n", kLines, src.size());
    measure("lex", [&] {
        zrl::syntax::LexOutput out = zrl::syntax::lex_source(src, 0);
        if (out.tokens.empty()) std::abort();
    });
    measure("lex+parse", [&] {
        zrl::syntax::ParseOutput out = zrl::syntax::parse_source(src, 0);
        if (!out.diagnostics.empty() || out.tree.blocks.empty()) {
            std::fprintf(stderr, "the generated model does not parse cleanly\n");
            std::exit(1);
        }
    });
    return 0;
}
