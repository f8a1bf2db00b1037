// What check accepts, build builds whole: every model of the examples and of the golden cases,
// and every variant of them with one line left out or written twice, is either refused by
// check under a profile, or built under it by the build command, with every statement that
// build reads found again in the model file. (So a build that refuses had a check that did
// not pass.) The one refusal check cannot foresee is a delta whose standard none of the
// databases holds: check does not read databases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/temp_folder.h"
#include "zrl/driver/commands.h"
#include "zrl/ir/model_file_read.h"
#include "zrl/sema/analysis.h"
#include "zrl/sema/text.h"
#include "zrl/syntax/parser.h"

namespace zrl::driver {
namespace {

namespace fs = std::filesystem;
using syntax::Block;
using syntax::Statement;
using syntax::SyntaxValueKind;

// Searches both folders with their subfolders. The order is whatever the file system gives, so
// nothing may depend on which model comes first; a folder that does not exist throws instead of
// giving an empty list.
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

// Standard output silenced and standard error written to `errors` while the build command
// runs.
class Captured {
public:
    // The real descriptors are duplicated first, because `dup2` closes what 1 and 2 referred to.
    // Both flushes must come before the redirection, or text buffered earlier would end up in
    // /dev/null or in the error file.
    explicit Captured(const std::string& errors) : out_(dup(1)), err_(dup(2)) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 1);
        dup2(file, 2);
        close(null);
        close(file);
    }
    // Flushes before putting the descriptors back, so that what the build left in the buffers
    // still goes to the redirected targets and not to the real output.
    ~Captured() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
    }
    // A copy would restore and close the same saved descriptors a second time.
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

private:
    int out_;
    int err_;
};

// Whether every error build printed is ZR106: a delta whose standard none of the named
// databases holds, which only build can tell, since check does not read the databases.
bool only_database_standards_missing(const std::string& errors) {
    size_t count = 0;
    for (size_t at = errors.find("error["); at != std::string::npos; at = errors.find("error[", at + 1)) {
        // Twelve characters take in the closing bracket, so a longer code that merely begins with
        // ZR106 does not match.
        if (errors.compare(at, 12, "error[ZR106]") != 0) return false;
        ++count;
    }
    // No error at all gives false, so a build that fails without printing one is not excused.
    return count > 0;
}

// Searches the expression tree, at any depth, for a constant that is NaN. Nothing is evaluated: a
// division of two zero constants is not found, and node kinds without a branch here count as free
// of NaN.
bool has_nan(const ir::Expr& e) {
    return std::visit(
        [](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ir::ExprConstant>)
                return std::isnan(n.value);
            else if constexpr (std::is_same_v<T, ir::ExprUnary>)
                return has_nan(*n.operand);
            else if constexpr (std::is_same_v<T, ir::ExprBinary>)
                return has_nan(*n.lhs) || has_nan(*n.rhs);
            else if constexpr (std::is_same_v<T, ir::ExprCall>) {
                for (const ir::Expr& a : n.args) {
                    if (has_nan(a)) return true;
                }
                return false;
            } else {
                return false;
            }
        },
        e.node);
}

// Finds the statements of the source that build reads in the graph it wrote; the first one
// missing is the finding.
class Audit {
public:
    Audit(const syntax::SyntaxTree& tree, const sema::Analysis& analysis, const ir::ModelGraph& graph)
        : tree_(tree), analysis_(analysis), g_(graph) {}

    // Walks the blocks in source order, counting what the graph should hold, and then compares the
    // totals. Reservoirs, samples and processes are also paired by position: the third named
    // RESERVOIR block is checked against `reservoirs[2]`, so the graph has to keep the source
    // order within each list.
    std::optional<std::string> run() {
        size_t reservoir = 0, sample = 0, process = 0, identification = 0, isotopes = 0, outputs = 0;
        size_t backends = 0, exports = 0, global_parameters = 0;
        for (size_t i = 0; i < tree_.blocks.size(); ++i) {
            const sema::BlockSpec* spec = analysis_.resolution.block_links[i].spec();
            // A block linked to no spec has no keyword to judge it by and is passed over.
            if (!spec) continue;
            const Block& b = tree_.blocks[i];
            const std::string_view kw = spec->keyword;
            const bool named = b.name.has_value();
            if (kw == "RESERVOIR" && named) {
                if (reservoir >= g_.reservoirs.size()) return fail(b, "no reservoir");
                reservoir_block(b, g_.reservoirs[reservoir++]);
            } else if (kw == "SAMPLE" && named) {
                if (sample >= g_.samples.size()) return fail(b, "no sample");
                sample_block(b, g_.samples[sample++]);
            } else if ((kw == "PROCESS" || spec->desugars_to == "PROCESS") && named) {
                // Keywords that desugar to PROCESS share this counter, since their blocks stand in
                // the same graph list as the PROCESS blocks and in one common order.
                if (process >= g_.processes.size()) return fail(b, "no process");
                process_block(b, kw, g_.processes[process++]);
            } else if (kw == "FRACTIONATION" && named) {
                // Fractionation and kinetics blocks are not counted. What they say is looked up
                // inside the process they name.
                fractionation_block(b);
            } else if (kw == "KINETICS" && named) {
                kinetics_block(b);
            } else if (kw == "IDENTIFY" && named) {
                ++identification;
            } else if (kw == "ISOTOPES") {
                for (const Statement& st : statements(b)) {
                    // A statement counts as an isotope system only if its first value is a ratio.
                    if (const auto* v = first(st); v && v->kind == SyntaxValueKind::Ratio) ++isotopes;
                }
            } else if (kw == "OUTPUT") {
                for (const Statement& st : statements(b)) {
                    // Each `variable` line with a value is one expected output. `every` adds to no
                    // count and only needs the graph to have some sampling interval.
                    if (key(st, "variable") && first(st)) ++outputs;
                    if (key(st, "every") && first(st) && !g_.sampling_seconds)
                        note(st, "sampling interval dropped");
                }
            } else if (kw == "PHREEQC" && named) {
                for (const Statement& st : statements(b)) {
                    if ((key(st, "input") || key(st, "input_file")) && first(st)) {
                        ++backends;
                        // One backend per block, even if it has both `input` and `input_file` or
                        // one of them twice.
                        break;
                    }
                }
            } else if (kw == "EXPORT") {
                bool file = false, format = false;
                for (const Statement& st : statements(b)) {
                    file = file || (key(st, "file") && first(st));
                    format = format || (key(st, "format") && first(st));
                }
                // The two lines may come in either order, and may be repeated, but a block with
                // only one of them expects no export.
                if (file && format) ++exports;
            } else if (kw == "MODEL") {
                model_block(b);
            } else if (kw == "CONDITIONS") {
                conditions_block(b);
            } else if (kw == "PARAMETERS") {
                for (const Statement& st : statements(b)) {
                    if (st.as<syntax::AssignmentBody>()) ++global_parameters;
                }
            }
            // Stops at the first block with a finding, so the totals below are compared only when
            // every block passed.
            if (finding_) return finding_;
        }
        // Where the graph had too few entries the loop has already returned, so a difference here
        // means that it holds more than the source names. The same goes for samples and processes.
        if (g_.reservoirs.size() != reservoir) return "reservoirs: " + std::to_string(g_.reservoirs.size());
        if (g_.samples.size() != sample) return "samples: " + std::to_string(g_.samples.size());
        if (g_.processes.size() != process) return "processes: " + std::to_string(g_.processes.size());
        if (g_.identifications.size() != identification) return "identifications dropped";
        if (g_.isotopes.size() != isotopes) return "isotope systems dropped";
        if (g_.outputs.size() != outputs) return "outputs dropped";
        if (g_.backends.size() != backends) return "backends dropped";
        if (g_.exports.size() != exports) return "exports dropped";
        size_t valued = 0;
        for (const ir::Parameter& p : g_.parameters) {
            // Only parameters with a value and no owner are set against the PARAMETERS blocks. The
            // NaN check on the next line takes in the owned ones as well.
            if (!p.owner && p.value) ++valued;
            if (p.value && has_nan(*p.value)) return "parameter `" + p.name + "` reads something undeclared";
        }
        // Only a shortfall is a finding; the graph may hold more such parameters than the
        // PARAMETERS blocks assign.
        if (valued < global_parameters) return "parameters dropped";
        for (const ir::Process& p : g_.processes) {
            if (p.extent && has_nan(*p.extent)) return "extent of `" + p.name + "` is not a number";
        }
        return std::nullopt;
    }

private:
    std::span<const Statement> statements(const Block& b) const { return tree_.get(b.statements); }
    std::string_view text(syntax::Text t) const { return tree_.text(t); }
    bool key(const Statement& st, std::string_view k) const {
        return sema::equals_ignore_ascii_case(text(st.key.text), k);
    }
    // Null covers both a body that is not a list of values and a list that is empty. Callers use
    // it as the test for whether a line gives a value at all.
    const syntax::Value* first(const Statement& st) const {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty()) return nullptr;
        return &tree_.get(body->values).front();
    }
    // Looks through all the values, so a number counts even when it is not the first.
    bool has_number(const Statement& st) const {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body) return false;
        for (const syntax::Value& v : tree_.get(body->values)) {
            if (v.kind == SyntaxValueKind::Number) return true;
        }
        return false;
    }
    // Makes a result for `run` to return at once: without a graph entry the block's own checks
    // would have nothing to compare with. `finding_` is left alone.
    std::optional<std::string> fail(const Block& b, std::string what) {
        return what + " for the block at byte " + std::to_string(b.span.start);
    }
    // Keeps the first finding and ignores later ones, so the block checks can simply go on after
    // calling it.
    void note(const Statement& st, std::string what) {
        if (!finding_) finding_ = what + " at byte " + std::to_string(st.span().start);
    }
    // The first isotope system of a delta symbol's element and heavy mass.
    std::optional<ir::Index> system_of(std::string_view delta) const {
        // The symbol is read as five bytes of prefix, then digits for the mass, then the element:
        // `34S` after the prefix gives mass 34 and element `S`. Under six bytes, nothing follows
        // the prefix.
        if (delta.size() < 6) return std::nullopt;
        size_t i = 5;
        uint32_t mass = 0;
        while (i < delta.size() && delta[i] >= '0' && delta[i] <= '9') mass = mass * 10 + (delta[i++] - '0');
        const std::string_view element = delta.substr(i);
        for (const ir::IsotopeSystem& s : g_.isotopes) {
            if (s.element == element && s.heavy_mass == mass) return s.id;
        }
        return std::nullopt;
    }

    void reservoir_block(const Block& b, const ir::Reservoir& r) {
        size_t pools = 0, parameters = 0;
        // Each isotope system that a delta line names, with the number of lines naming it.
        std::vector<std::pair<ir::Index, size_t>> deltas;
        for (const Statement& st : statements(b)) {
            // A species line without a number is not expected to give a pool.
            if (st.key.kind == syntax::StatementKeyKind::Species && has_number(st)) ++pools;
            if (st.key.kind == syntax::StatementKeyKind::Delta && has_number(st)) {
                const auto system = system_of(text(st.key.text));
                if (!system) {
                    note(st, "delta of no isotope system");
                    continue;
                }
                auto it = std::ranges::find(deltas, *system, &std::pair<ir::Index, size_t>::first);
                if (it == deltas.end())
                    deltas.emplace_back(*system, 1);
                else
                    ++it->second;
            }
            // `volume` and `mass` both fill the one extent, so either is satisfied by its
            // presence.
            if ((key(st, "volume") || key(st, "mass")) && first(st) && !r.extent) note(st, "extent dropped");
            if (key(st, "temperature") && first(st) && !r.temperature_k) note(st, "temperature dropped");
            if (key(st, "parameter") && st.as<syntax::AssignmentBody>()) ++parameters;
        }
        if (r.pools.size() != pools) note(statements(b).front(), "pools dropped");
        if (r.parameters.size() != parameters) note(statements(b).front(), "reservoir parameters dropped");
        for (const auto& [system, count] : deltas) {
            // The pool with the most compositions of the system decides. With two delta lines for
            // a system, pools holding 1 and 2 pass, as the maximum is 2; pools holding 1 and 1 are
            // a finding, although they make two in all.
            size_t most = 0;
            for (const ir::Pool& pool : r.pools) {
                most = std::max<size_t>(
                    most, std::ranges::count(pool.compositions, system, &ir::Composition::isotope));
            }
            if (most < count) note(statements(b).front(), "compositions dropped");
        }
    }

    void sample_block(const Block& b, const ir::Sample& s) {
        size_t deltas = 0;
        for (const Statement& st : statements(b)) {
            if (st.key.kind == syntax::StatementKeyKind::Delta && has_number(st)) ++deltas;
            if (key(st, "uncertainty") && first(st) && !s.uncertainty_permil) note(st, "uncertainty dropped");
            if (key(st, "dispersion") && first(st) && !s.dispersion_permil) note(st, "dispersion dropped");
        }
        // The sample must have exactly as many compositions as there are delta lines with a
        // number. The finding is placed at the block's first statement, so an empty block yields
        // none.
        if (s.compositions.size() != deltas && !statements(b).empty())
            note(statements(b).front(), "sample compositions dropped");
    }

    // The loop does not stop at a match, so the last LAW block of that name is returned, or null
    // if there is none.
    const Block* law_block(std::string_view name) const {
        const Block* found = nullptr;
        for (size_t i = 0; i < tree_.blocks.size(); ++i) {
            const sema::BlockSpec* spec = analysis_.resolution.block_links[i].spec();
            const Block& b = tree_.blocks[i];
            if (spec && spec->keyword == "LAW" && b.name && text(*b.name) == name) found = &b;
        }
        return found;
    }

    // Takes the block's own keyword because the checks differ: the law and the number of
    // parameters are checked only for PROCESS, the isotope factor only for keywords that desugar
    // to it. The extent is checked for both.
    void process_block(const Block& b, std::string_view keyword, const ir::Process& p) {
        bool ratio = false;
        bool factor = false;
        size_t parameters = 0;
        for (const Statement& st : statements(b)) {
            if (key(st, "extent") && first(st) && !p.extent) note(st, "extent dropped");
            if (key(st, "parameter") && st.as<syntax::AssignmentBody>()) ++parameters;
            if (key(st, "isotope")) {
                const auto* v = first(st);
                // Assigned and not or-ed, so the last `isotope` line decides: one without a ratio
                // cancels an earlier one that had it.
                ratio = v && v->kind == SyntaxValueKind::Ratio;
            }
            // Every factor line sets the factor: one without a number would clear it.
            if (key(st, "alpha") || key(st, "epsilon")) factor = true;
            if (keyword == "PROCESS" && key(st, "law") && first(st) && !g_.isotopes.empty()) {
                const Block* law = law_block(text(first(st)->text()));
                // A law that opens with an assignment must give one fractionation for each isotope
                // system: with three systems, two or four are both a finding. A law that is not
                // found, is empty or opens otherwise is passed over.
                if (law && !statements(*law).empty() &&
                    statements(*law).front().as<syntax::AssignmentBody>() &&
                    p.fractionations.size() != g_.isotopes.size()) {
                    note(st, "law dropped");
                }
            }
        }
        // One fractionation is enough here, whatever its isotope system.
        if (keyword != "PROCESS" && ratio && factor && p.fractionations.empty())
            note(statements(b).front(), "factor dropped");
        if (keyword == "PROCESS" && p.parameters.size() != parameters)
            note(statements(b).front(), "process parameters dropped");
    }

    const ir::Process* process_named(std::string_view name) const {
        for (const ir::Process& p : g_.processes) {
            if (p.name == name) return &p;
        }
        return nullptr;
    }

    void fractionation_block(const Block& b) {
        const ir::Process* p = process_named(text(*b.name));
        if (!p) return;  // a process the source lacks is check's to report
        std::optional<std::string_view> notation;
        bool factor = false;
        for (const Statement& st : statements(b)) {
            if (key(st, "isotope")) {
                // Only a line with a ratio replaces the notation, so here a later `isotope` line
                // without one leaves the earlier in force.
                if (const auto* v = first(st); v && v->kind == SyntaxValueKind::Ratio)
                    notation = text(v->text());
            } else if (key(st, "alpha") || key(st, "epsilon")) {
                // Every factor line sets the factor: one without a number would clear it.
                factor = true;
            } else if (key(st, "law") || key(st, "law_file")) {
                // A law line without a value leaves the factor as it was.
                factor = factor || first(st) || st.as<syntax::NestedBody>();
            }
        }
        // Without both an isotope ratio and a factor the block gives no fractionation to look for.
        if (!notation || !factor) return;
        for (const ir::Fractionation& f : p->fractionations) {
            // The range test comes first, so an index outside the isotope list is a mismatch and
            // not a read past its end.
            if (f.isotope < g_.isotopes.size() && g_.isotopes[f.isotope].notation == *notation) return;
        }
        note(statements(b).front(), "fractionation dropped");
    }

    void kinetics_block(const Block& b) {
        const ir::Process* p = process_named(text(*b.name));
        if (!p) return;
        bool rate = false, constant = false;
        for (const Statement& st : statements(b)) {
            rate = rate || (key(st, "rate") && first(st));
            constant = constant || (key(st, "constant") && first(st));
        }
        // A missing rate law is a finding only if the block gave both lines, in either order.
        if (rate && constant && !p->kinetics) note(statements(b).front(), "kinetics dropped");
        if (p->kinetics) {
            // A rate type added to the variant needs a `constant` member to compile here, and a
            // branch of its own for any further expression, as the half saturation has.
            const bool nan = std::visit(
                [](const auto& law) {
                    using T = std::decay_t<decltype(law)>;
                    if constexpr (std::is_same_v<T, ir::RateMonod>)
                        return has_nan(law.constant) || has_nan(law.half_saturation);
                    else
                        return has_nan(law.constant);
                },
                p->kinetics->rate);
            if (nan) note(statements(b).front(), "rate constant is not a number");
        }
    }

    void model_block(const Block& b) {
        for (const Statement& st : statements(b)) {
            // The two lines are judged differently when the graph has no simulation: a stopping
            // condition then counts as dropped, while `step` is a finding only if there is a
            // simulation without a step.
            if (key(st, "until") && st.as<syntax::ConditionId>() && !(g_.simulation && g_.simulation->stop))
                note(st, "stopping condition dropped");
            if (key(st, "step") && first(st) && !(g_.simulation && g_.simulation->step_seconds) &&
                g_.simulation)
                note(st, "step dropped");
        }
    }

    void conditions_block(const Block& b) {
        const ir::Conditions& c = g_.conditions;
        // Pairs each key with whether the graph holds its value, so another condition needs just a
        // row here. Keys are compared without regard to ASCII case, so `ph` finds the row `pH`.
        const std::pair<std::string_view, bool> members[] = {
            {"temperature", c.temperature_k.has_value()},
            {"pressure", c.pressure_bar.has_value()},
            {"pH", c.ph.has_value()},
            {"Eh", c.eh_mv.has_value()},
            {"ionic_strength", c.ionic_strength.has_value()}};
        for (const Statement& st : statements(b)) {
            for (const auto& [name, present] : members) {
                if (key(st, name) && first(st) && !present) note(st, std::string(name) + " dropped");
            }
        }
    }

    // References, not copies: the tree, the analysis and the graph must outlive the audit.
    const syntax::SyntaxTree& tree_;
    const sema::Analysis& analysis_;
    const ir::ModelGraph& g_;
    std::optional<std::string> finding_;
};

// Counts outcomes per text and profile, so a single text can add up to three. Texts that do not
// parse are counted nowhere.
struct Tally {
    size_t built = 0;
    size_t refused_by_check = 0;
    size_t database_standard_missing = 0;
};

// The first disagreement between check and build for one text, written in `folder` beside
// the model's own files, or nothing.
std::optional<std::string> disagreement(const base::TempFolder& folder, const std::string& text,
                                        Tally& tally) {
    syntax::ParseOutput parsed = syntax::parse_source(text, 0);
    // Parsing does not depend on the profile, so a text with syntax errors leaves before any file
    // is written.
    if (diagnostics::has_errors(parsed.diagnostics)) return std::nullopt;
    const std::string source = folder.file("variant.zrl");
    const std::string model = folder.file("variant.zrlir.json");
    if (!base::write_file_atomically(source, text)) return "cannot write " + source;
    struct Named {
        sema::Profile profile;
        const char* name;
    };
    // A refusal under one profile does not end the loop, since another may still accept the same
    // text.
    for (const Named& p :
         {Named{sema::Profile::Core, "core"}, Named{sema::Profile::Identification, "identification"},
          Named{sema::Profile::Extended, "extended"}}) {
        const sema::Analysis analysis = sema::analyse(parsed.tree, p.profile, text);
        if (diagnostics::has_errors(analysis.diagnostics)) {
            ++tally.refused_by_check;
            continue;
        }
        std::error_code ignored;
        // The file name is the same for each profile and variant. Without the removal, a build
        // that exits 0 but writes nothing would be judged by the model of an earlier run.
        fs::remove(model, ignored);
        const std::string errors_path = folder.file("variant.stderr");
        int exit = 0;
        {
            // The inner scope ends the redirection before the error file is read and before the
            // test framework prints again.
            Captured captured(errors_path);
            exit = cmd_build({source}, model, p.profile);
        }
        if (exit != 0) {
            const auto errors = base::read_whole_file(errors_path);
            // Excused only with exit code 1 and a readable error file that names nothing but
            // missing standards. Any other failure is a disagreement, reported with the build's
            // own errors where they can be read.
            if (exit == 1 && errors && only_database_standards_missing(*errors)) {
                ++tally.database_standard_missing;
                continue;
            }
            return std::string("check is clean under ") + p.name + " but build exits " +
                   std::to_string(exit) + (errors ? ":\n" + *errors : "");
        }
        auto written = base::read_whole_file(model);
        if (!written) return "no model file: " + written.error();
        // The graph comes from the file on disk, so the audit also covers what writing and reading
        // back might lose.
        auto graph = ir::read_model_graph(*written);
        if (!graph) return "the model file does not read back";
        // Counted before the audit, so a build with a finding is among the built ones too.
        ++tally.built;
        if (auto finding = Audit(parsed.tree, analysis, *graph).run()) {
            return std::string("under ") + p.name + ": " + *finding;
        }
    }
    return std::nullopt;
}

// Splits at LF and drops it, while a CR stays with its line. A final LF adds no empty line:
// "a\nb\n" and "a\nb" both give two lines, and an empty text gives none.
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

// Each line adds two variants to the unchanged text, so a model of 50 lines is tried 101 times,
// each time under up to three profiles. Failed expectations do not stop the run, but a folder that
// cannot be made or copied does.
TEST(BuildAgreement, WhatCheckAcceptsBuildBuildsWhole) {
    const auto sources = model_sources();
    ASSERT_FALSE(sources.empty());
    Tally tally;
    for (const fs::path& path : sources) {
        auto text = base::read_whole_file(path.string());
        ASSERT_TRUE(text) << path;
        // The model's own folder, so that the databases it names are found as build finds them.
        auto folder = base::TempFolder::create("zrl-agreement-");
        ASSERT_TRUE(folder) << folder.error();
        std::error_code error;
        // One copy serves the model and all its variants, and the variant files are written into
        // it, so the source folders stay as they were.
        fs::copy(path.parent_path(), folder->path(), fs::copy_options::recursive, error);
        ASSERT_FALSE(error) << path << ": " << error.message();
        // The text is tried as it stands before any variant, since the variants are put together
        // from lines and end in LF even where the model does not.
        EXPECT_EQ(disagreement(*folder, *text, tally), std::nullopt) << path;
        const auto lines = lines_of(*text);
        for (size_t changed = 0; changed < lines.size(); ++changed) {
            // From lines a, b, c with `changed` at 1, `without` becomes a, c and `twice` becomes
            // a, b, b, c.
            std::string without;
            std::string twice;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i != changed) without += lines[i] + '\n';
                twice += lines[i] + '\n';
                if (i == changed) twice += lines[i] + '\n';
            }
            EXPECT_EQ(disagreement(*folder, without, tally), std::nullopt)
                << path << " without line " << changed + 1;
            EXPECT_EQ(disagreement(*folder, twice, tally), std::nullopt)
                << path << " with line " << changed + 1 << " twice";
        }
    }
    // Enough variants reach build, and enough are refused, for the property to say something.
    EXPECT_GT(tally.built, 100u);
    EXPECT_GT(tally.refused_by_check, 100u);
}

}  // namespace
}  // namespace zrl::driver
