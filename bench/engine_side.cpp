// One run of the engine benchmark model, or of a plain loop doing the same arithmetic, for
// the side-by-side script: `side_engine engine|loop sparse|dense [results-file]`.
// Prints the seconds of the run (and of writing the results when a file is given).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/engine_model.h"
#include "zrl/engine/run.h"
#include "zrl/ir/results_file.h"

namespace {

using namespace zrl;

using namespace bench;

// The same model as flat arrays: every step moves a first-order fraction of species 0 from
// reservoir k to species 1 of reservoir k + 5, fractionating three isotope systems (Rayleigh
// for even k, closed-system equilibrium for odd k), and a row holds the four outputs.
struct Pool {
    double amount;
    // Per mil deviation from the standard, one value per isotope system.
    double delta[kIsotopes];
};

// Appends four numbers per row to `rows`: time, delta of the source pool, mean delta of reservoir
// 5 and fraction remaining. Returns a final delta, or -1.0 as soon as a delta stops being finite.
double plain_loop(std::optional<double> sampling, std::vector<double>& rows) {
    Pool pools[kReservoirs][kSpecies];
    for (int r = 0; r < kReservoirs; ++r) {
        for (int s = 0; s < kSpecies; ++s) {
            pools[r][s].amount = amount(r);
            for (int i = 0; i < kIsotopes; ++i)
                pools[r][s].delta[i] = (ratio(i) / standard(i) - 1.0) * 1000.0;
        }
    }
    const double initial = pools[0][0].amount;
    double clock = 0.0;
    double last = -INFINITY;
    const double dt = 1.0;
    auto record = [&] {
        double sum = 0.0, weight = 0.0;
        // Averages over both species of reservoir 5, weighted by amount; with nothing in either
        // pool the row gets NAN.
        for (const Pool& p : pools[5]) {
            if (p.amount <= 0.0) continue;
            weight += p.amount;
            sum += p.amount * p.delta[0];
        }
        rows.push_back(clock);
        rows.push_back(pools[0][0].delta[0]);
        rows.push_back(weight > 0.0 ? sum / weight : NAN);
        rows.push_back(pools[0][0].amount / initial);
        last = clock;
    };
    record();
    for (;;) {
        if (clock >= kSteps) {
            // Records the final state only if the last step did not already do so. With sampling
            // at 1000 s the row at 1,000,000 exists by then, which leaves 1001 rows in all.
            if (clock > last) record();
            break;
        }
        for (int k = 0; k < kProcesses; ++k) {
            // The exact fraction lost by first-order decay over one step, about 1e-7 for k = 0.
            const double f = 1.0 - std::exp(-rate(k) * dt);
            if (f <= 0.0) continue;
            Pool& from = pools[k][0];
            // Written as a negation so that NaN is skipped as well.
            if (!(from.amount > 0.0)) continue;
            const double n = from.amount;
            // Keeps the remaining fraction between 1e-12 and just under 1, so that neither the
            // power nor the division by 1 - r below meets a zero. The amount moved still uses the
            // unclamped f.
            double r = std::max(1e-12, 1.0 - f);
            r = std::min(r, 0.999999999999);
            const double dn = f * n;
            double moved[kIsotopes];
            for (int i = 0; i < kIsotopes; ++i) {
                const double d = from.delta[i];
                const double residue = k % 2 == 0 ? std::pow(r, alpha(i) - 1.0) * (d + 1000.0) - 1000.0
                                                  : (d + 1000.0) / (alpha(i) * (1.0 - r) + r) - 1000.0;
                // Isotope balance: the old delta is the mean of residue and moved part, weighted
                // by r and 1 - r. It needs the old delta, so from.delta is overwritten only
                // afterwards.
                moved[i] = (d - r * residue) / (1.0 - r);
                if (!std::isfinite(residue) || !std::isfinite(moved[i])) return -1.0;
                from.delta[i] = residue;
            }
            from.amount = n - dn;
            Pool& into = pools[k + 5][1];
            const double m = into.amount;
            for (int i = 0; i < kIsotopes; ++i) {
                // Mixes by amount, using the target's amount before the addition; into.amount is
                // therefore updated after this loop.
                into.delta[i] = m > 0.0 ? (moved[i] * dn + m * into.delta[i]) / (dn + m) : moved[i];
            }
            into.amount = m + dn;
        }
        clock += dt;
        // The half step of tolerance absorbs rounding in the clock: with 1000 s sampling a
        // difference of 999 is below 999.5 and waits, and 1000 records.
        if (!sampling || clock - last >= *sampling - 0.5 * dt) record();
    }
    return pools[9][1].delta[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: side_engine engine|loop sparse|dense [results-file]\n");
        return 2;
    }
    const bool engine = std::strcmp(argv[1], "engine") == 0;
    // Any word other than "dense" selects sampling every 1000 s; no sampling value means a row at
    // every step.
    const std::optional<double> sampling =
        std::strcmp(argv[2], "dense") == 0 ? std::nullopt : std::optional(1000.0);
    const auto start = std::chrono::steady_clock::now();
    if (engine) {
        // The graph is built inside the timed span, so its small cost is part of the run figure.
        ir::RunResults results = engine::run_model(bench_graph(sampling), std::nullopt);
        const auto ran = std::chrono::steady_clock::now();
        std::printf("run %.6f\n", std::chrono::duration<double>(ran - start).count());
        // Diagnostics go to standard error, which leaves only the timing lines on standard output.
        for (const auto& d : results.diagnostics)
            std::fprintf(stderr, "[%s] %s\n", d.code.c_str(), d.message.c_str());
        if (argc > 3) {
            if (!ir::write_results_file(argv[3], results)) return 1;
            std::printf("write %.6f\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - ran).count());
        }
    } else {
        std::vector<double> rows;
        const double last = plain_loop(sampling, rows);
        std::printf("run %.6f\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Reads the result so that the loop's work counts as used. An ordinary delta, or the -1.0
        // of a failed run, lies far above -1e300 and prints nothing.
        if (last < -1e300) std::printf("%g %zu\n", last, rows.size());
    }
    return 0;
}
