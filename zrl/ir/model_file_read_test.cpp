/*
 * Tests reading a model file in two ways. Fixed texts go through read_model_graph, mostly by way
 * of failure_text, to pin which versions, references and bytes are refused and with what message.
 * Graphs that GraphMaker draws from a seed are written and read back, either as they are or after
 * rewrite has given the text another JSON form. These random graphs go through
 * model_graph_from_json alone, because their version texts and indices are random and the later
 * stages of read_model_graph would refuse many of them.
 */
#include "zrl/ir/model_file_read.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "base/atomic_file.h"
#include "zrl/diagnostics/number_format.h"
#include "zrl/ir/json_read.h"
#include "zrl/ir/model_file.h"
#include "zrl/ir/model_read.h"

namespace zrl::ir {
namespace {

// Uses EXPECT_TRUE because a fatal GoogleTest assertion returns without a value and so compiles
// only in a void function. A file that cannot be read records a failure, and the caller goes on
// with an empty text.
std::string testdata(const std::string& name) {
    auto text = base::read_whole_file(std::string(PROJECT_SOURCE_ROOT) + "/zrl/ir/testdata/" + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

// The version is put between the quotes as it stands, so it must not hold characters that JSON
// escapes. `rest` follows the closed provenance record and must start with a comma unless it is
// empty.
std::string with_version(std::string_view version, std::string_view rest = "") {
    return std::string(R"({"provenance": {"databases": [], "ir_version": ")") + std::string(version) + "\"}" +
           std::string(rest) + "}";
}

// An empty result means that the graph was read. The default Utf8::unchecked applies, so the UTF-8
// test is part of each of these calls.
std::string failure_text(std::string_view bytes) {
    auto graph = read_model_graph(bytes);
    if (graph) return "";
    return display_text(graph.error());
}

// Only the text before the first dot counts. "1" is its own major part, while "" and ".5" both
// have an empty one, which passes.
TEST(ReadModelGraph, AcceptsTheSameMajorVersion) {
    for (const char* version : {"1.4", "1.0", "1.9", "1", "1.4.2", "", ".5"}) {
        EXPECT_EQ(failure_text(with_version(version)), "") << version;
    }
    EXPECT_EQ(failure_text(with_version("2.0")), "intermediate representation 2.0, expected 1.x");
    EXPECT_EQ(failure_text(with_version("01.4")), "intermediate representation 01.4, expected 1.x");
}

// The third text has members that the graph does not know. They are skipped, and "format_version"
// is not taken for the version.
TEST(ReadModelGraph, ADocumentWithoutProvenanceIsTheDefaultGraph) {
    for (const char* text : {"{}", "[]", R"({"format_version": "1.2", "rows": []})"}) {
        auto graph = read_model_graph(text);
        ASSERT_TRUE(graph) << text;
        EXPECT_EQ(*graph, ModelGraph{}) << text;
    }
    // A record may also be an array with its members by position: the root's second entry is the
    // provenance, and the fifth entry of that is ir_version. Each null stands for an absent
    // optional text.
    EXPECT_EQ(failure_text(R"([{}, [null, null, [], null, "1.4"]])"), "");
}

// The pool in `rest` holds species 7 and there is no species list, so the reference check fails
// under version 1.4. Under 2.0 the same text gives the version message instead, which shows that a
// graph of another major version does not get as far as its references.
TEST(ReadModelGraph, ChecksTheVersionBeforeTheReferences) {
    const std::string rest =
        R"(, "reservoirs": [{"id": 0, "name": "r", "pools": [{"species": 7, "amount": ["molality", 1], "compositions": []}], "parameters": []}])";
    EXPECT_EQ(failure_text(with_version("2.0", rest)), "intermediate representation 2.0, expected 1.x");
    EXPECT_EQ(failure_text(with_version("1.4", rest)),
              "the graph has 1 dangling reference(s):\n  reservoir `r` holds unknown species 7\n");
}

// One record can give several messages: sample 9 is unknown as source and again as product, and
// the equal indices are reported besides, though they name no sample.
TEST(ReadModelGraph, ListsEachDanglingReferenceOnItsOwnLine) {
    const std::string rest =
        R"(, "samples": [{"id": 0, "name": "a", "element": "Cr", "compositions": [], "series": []}],
           "identifications": [{"name": "i", "source": 9, "product": 9, "mode": "single", "candidates": []}])";
    EXPECT_EQ(failure_text(with_version("1.4", rest)),
              "the graph has 3 dangling reference(s):\n  `i` reads unknown source sample 9\n"
              "  `i` reads unknown product sample 9\n  `i` compares a sample with itself\n");
}

// The engine checks the indices of process extents and parameter lists where it follows them.
TEST(ReadModelGraph, LeavesProcessExtentsAndParameterListsToTheEngine) {
    // Parameter 5 of the extent and entry 2 of the parameter list point at nothing, since the text
    // has no parameters, yet the read succeeds. Reactant and sorbent are 0 and species 0 is given,
    // so no other reference is left open.
    const std::string rest =
        R"(, "processes": [{"id": 0, "name": "p", "kind": {"kind": "uptake", "reactant": 0, "sorbent": 0},
             "extent": {"kind": "parameter", "of": 5}, "fractionations": [], "parameters": [2], "open_system": false}],
           "species": [{"id": 0, "formula": "Cr"}])";
    EXPECT_EQ(failure_text(with_version("1.4", rest)), "");
}

TEST(ReadModelGraph, DecodeFailuresCarryThePosition) {
    // Columns count from one. with_version("1.4") is 54 bytes long and the space is column 55, so
    // the stray x stands in column 56.
    EXPECT_EQ(failure_text(with_version("1.4") + " x"),
              "reading the graph: trailing characters at line 1 column 56");
    EXPECT_EQ(failure_text(with_version("1.4") + " \n\t\r\n"), "");
    // A byte order mark is valid UTF-8 and passes that test, but it is not skipped: the parser
    // finds no value at the first column.
    EXPECT_EQ(failure_text("\xEF\xBB\xBF" + with_version("1.4")),
              "reading the graph: expected value at line 1 column 1");
    // The byte 0xFF cannot occur in UTF-8, so this text is refused before it is parsed and the
    // message has no line and column.
    EXPECT_EQ(failure_text("{\"provenance\": \"\xFF\"}"),
              "reading the graph: stream did not contain valid UTF-8");
}

TEST(ReadModelGraph, ReadsTheWritersFileOfEveryRecord) {
    const std::string text = testdata("every_record.zrlir.json");
    auto graph = read_model_graph(text);
    // The streamed message is evaluated only if the assertion fails, so error() is not called on a
    // result that holds a graph.
    ASSERT_TRUE(graph.has_value()) << display_text(graph.error());
    auto again = model_graph_to_json(*graph);
    ASSERT_TRUE(again.has_value());
    // Comparing bytes also ties down what a comparison of graphs would miss, such as the order of
    // members and the indentation.
    EXPECT_EQ(*again, text);
}

// Cutting a valid file anywhere gives an error, never a crash and never a graph.
TEST(ReadModelGraph, EveryTruncationFails) {
    const std::string text = testdata("every_record.zrlir.json");
    ASSERT_FALSE(text.empty());
    // n stops one short of the full length, so each prefix lacks at least the final brace. With a
    // line break at the end of the file, the last prefix would be a whole document. The parser is
    // called directly because a cut may fall inside a multi-byte character, where read_model_graph
    // would give a UTF-8 error without a position.
    for (size_t n = 0; n < text.size(); ++n) {
        auto graph = model_graph_from_json(std::string_view(text).substr(0, n));
        ASSERT_FALSE(graph.has_value()) << n;
        ASSERT_TRUE(graph.error().placed()) << n;
    }
}

// ---------------------------------------------------------------------------------------
// Random graphs: write, read back, compare, write again.

class GraphMaker {
public:
    // A failing seed gives the same graph again with the same build. Under another compiler or
    // standard library it may differ, because the language fixes neither the algorithm of the
    // distributions nor the order in which function arguments, such as those of Expr::binary, are
    // evaluated. Adding or moving a draw changes what comes after it.
    explicit GraphMaker(uint32_t seed) : rng_(seed) {}

    // Fills each part without regard to the others, so ids can repeat and references can point at
    // nothing. Writing and parsing do not follow them.
    ModelGraph graph() {
        ModelGraph g;
        g.meta.title = opt_text();
        g.meta.author = opt_text();
        g.meta.date = opt_text();
        g.meta.version = opt_text();
        g.meta.language = opt_text();
        g.meta.description = opt_text();
        g.meta.license = opt_text();
        g.meta.reference = opt_text();
        g.provenance.source_path = opt_text();
        g.provenance.source_sha256 = opt_text();
        // The count is drawn once, in the initialiser, and then counted down. A draw in the loop
        // condition would be repeated on each pass.
        for (int i = count(3); i > 0; --i) g.provenance.databases.push_back({text(), opt_text(), opt_text()});
        g.provenance.generator = opt_text();
        g.provenance.ir_version = text();
        g.conditions = {opt_number(), opt_number(), opt_number(), opt_number(), opt_number()};
        for (int i = count(4); i > 0; --i) {
            g.parameters.push_back(
                {index(), text(), opt_text(), coin() ? std::optional<Expr>(expr(4)) : std::nullopt});
        }
        for (int i = count(3); i > 0; --i) g.species.push_back({index(), text(), opt_text()});
        for (int i = count(3); i > 0; --i) {
            IsotopeSystem s{index(), text(), text(), mass(), mass(), std::nullopt, coin()};
            if (coin()) s.standard = Standard{text(), number(), opt_number()};
            g.isotopes.push_back(std::move(s));
        }
        for (int i = count(3); i > 0; --i) {
            Reservoir r{index(), text(), std::nullopt, opt_number(), {}, indices()};
            // Two draws give three outcomes: no extent in half of the cases, a volume or a mass in
            // a quarter each.
            if (coin()) r.extent = coin() ? Extent(ExtentVolume{number()}) : Extent(ExtentMass{number()});
            for (int k = count(3); k > 0; --k) {
                Pool p{index(),
                       {coin() ? AmountKind::molality : AmountKind::mass_concentration, number()},
                       compositions()};
                r.pools.push_back(std::move(p));
            }
            g.reservoirs.push_back(std::move(r));
        }
        for (int i = count(3); i > 0; --i) g.processes.push_back(process());
        for (int i = count(3); i > 0; --i) {
            Sample s{index(),      text(),       text(),       compositions(), numbers(),
                     opt_number(), std::nullopt, opt_number(), opt_text(),     opt_text()};
            if (coin())
                s.uncertainty_kind = coin() ? UncertaintyKind::standard : UncertaintyKind::expanded_k2;
            g.samples.push_back(std::move(s));
        }
        for (int i = count(3); i > 0; --i) {
            Identification id;
            id.name = text();
            id.source = index();
            id.product = index();
            // pick(4) gives 0 to 3, and the cast relies on each of these being a value of the
            // enum. The bounds of this and the similar casts have to follow the enums, or added
            // values are not drawn.
            id.mode = static_cast<IdentificationMode>(pick(4));
            for (int k = count(3); k > 0; --k) id.candidates.push_back(text());
            id.context = opt_text();
            id.regime = opt_text();
            id.product_is = coin() ? ProductIs::product : ProductIs::residue;
            if (coin()) id.max_chain = index();
            id.tolerance_permil = opt_number();
            id.coverage = opt_number();
            if (coin()) id.top = index();
            id.extent = opt_number();
            g.identifications.push_back(std::move(id));
        }
        // The member has an underscore because `requires` is a keyword since C++20; in the file
        // the list is named "requires".
        for (int i = count(3); i > 0; --i) g.requires_.push_back(text());
        for (int i = count(2); i > 0; --i) {
            Backend b{text(),
                      BackendKind::phreeqc,
                      text(),
                      opt_text(),
                      coin() ? BackendMode::oneshot : BackendMode::series,
                      {}};
            for (int k = count(3); k > 0; --k) b.exports.push_back({text(), index()});
            g.backends.push_back(std::move(b));
        }
        // The stop condition lies inside the simulation, so about a quarter of the graphs have
        // one.
        if (coin()) {
            Simulation s{
                text(),      indices(), indices(), opt_number(), coin() ? Progress::time : Progress::extent,
                std::nullopt};
            if (coin()) s.stop = StopCondition{subject(), static_cast<Comparison>(pick(6)), number()};
            g.simulation = std::move(s);
        }
        for (int i = count(3); i > 0; --i) g.outputs.push_back({variable(), text()});
        g.sampling_seconds = opt_number();
        for (int i = count(3); i > 0; --i) g.exports.push_back({static_cast<ExportFormat>(pick(3)), text()});
        return g;
    }

private:
    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap to 4294967295 and any 32-bit value
    // could come out.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    bool coin() { return pick(2) == 0; }
    // Both 0 and `most` can come out; pick leaves out its bound, hence the + 1.
    int count(int most) { return static_cast<int>(pick(static_cast<uint32_t>(most) + 1)); }
    Index index() {
        // The two ends of the 32-bit range come up about a quarter of the time each. 4294967295
        // would not survive a reader that passed indices through a signed 32-bit integer.
        switch (pick(4)) {
            case 0:
                return 0;
            case 1:
                return 0xFFFFFFFFu;
            default:
                return pick(50);
        }
    }
    uint16_t mass() { return static_cast<uint16_t>(pick(65536)); }
    std::vector<Index> indices() {
        std::vector<Index> out;
        for (int i = count(3); i > 0; --i) out.push_back(index());
        return out;
    }
    double number() {
        switch (pick(6)) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                // The cast to int has to come before the subtraction: pick returns an unsigned
                // number, and 0 - 1000 in that type is 4294966296. The results are whole numbers
                // from -1000 to 999.
                return static_cast<double>(static_cast<int>(pick(2000)) - 1000);
            case 3:
                return std::uniform_real_distribution<double>(-1e3, 1e3)(rng_);
            default: {
                // Any finite bit pattern: subnormals, extremes and everything between.
                for (;;) {
                    // Two 32-bit draws form the 64 bits of a double. About one pattern in 2048 has
                    // all exponent bits set and is an infinity or a NaN; it is drawn again,
                    // because the writer refuses it.
                    uint64_t bits = (static_cast<uint64_t>(rng_()) << 32) | rng_();
                    double d = 0;
                    std::memcpy(&d, &bits, sizeof d);
                    if (std::isfinite(d)) return d;
                }
            }
        }
    }
    std::optional<double> opt_number() { return coin() ? std::optional<double>(number()) : std::nullopt; }
    std::vector<double> numbers() {
        std::vector<double> out;
        for (int i = count(3); i > 0; --i) out.push_back(number());
        return out;
    }
    std::string text() {
        // Each piece is complete UTF-8, so they can be joined in any order and stay valid; half a
        // character would make the writer refuse the graph. The pieces cover characters of one to
        // four bytes, those that need escaping, and the format's own member names "kind" and "of"
        // as plain text.
        static const char* const pieces[] = {"a",
                                             "Cr(VI)",
                                             " ",
                                             "\"",
                                             "\\",
                                             "/",
                                             "\n",
                                             "\t",
                                             "\x01",
                                             "\x1f",
                                             "\xC3\xA9",
                                             "\xE2\x80\x94",
                                             "\xF0\x9F\x98\x80",
                                             "\x7f",
                                             "kind",
                                             "of"};
        std::string out;
        for (int i = count(5); i > 0; --i) out += pieces[pick(std::size(pieces))];
        return out;
    }
    // An empty string can come out as a present value, which has to stay distinct from null
    // through the file.
    std::optional<std::string> opt_text() {
        return coin() ? std::optional<std::string>(text()) : std::nullopt;
    }
    std::vector<Composition> compositions() {
        std::vector<Composition> out;
        for (int i = count(2); i > 0; --i) out.push_back({index(), number()});
        return out;
    }
    Expr expr(int depth) {
        // At depth 0 only the four kinds without operands can be drawn. Each operand gets depth -
        // 1, so the recursion ends: expr(4) gives a tree of at most five levels.
        const uint32_t kind = depth <= 0 ? pick(4) : pick(7);
        switch (kind) {
            case 0:
                return Expr::constant(number());
            case 1:
                return Expr::parameter(index());
            case 2:
                return Expr::temperature();
            case 3:
                return Expr::time();
            case 4:
                return Expr::unary(UnaryOp::negate, expr(depth - 1));
            case 5:
                return Expr::binary(static_cast<BinaryOp>(pick(5)), expr(depth - 1), expr(depth - 1));
            default: {
                std::vector<Expr> args;
                // The number of arguments is not matched to the function, so a call with none
                // occurs too.
                for (int i = count(3); i > 0; --i) args.push_back(expr(depth - 1));
                return Expr::call(static_cast<MathFunction>(pick(8)), std::move(args));
            }
        }
    }
    Subject subject() {
        switch (pick(6)) {
            case 0:
                return SubjectTime{};
            case 1:
                return SubjectAmount{index(), index()};
            case 2:
                return SubjectComposition{index(), index()};
            case 3:
                return SubjectPoolComposition{index(), index(), index()};
            case 4:
                return SubjectFractionRemaining{index(), index()};
            default:
                return SubjectFractionReacted{index(), index()};
        }
    }
    // Has the six forms of subject() and a parameter besides.
    Variable variable() {
        switch (pick(7)) {
            case 0:
                return VariableTime{};
            case 1:
                return VariableAmount{index(), index()};
            case 2:
                return VariableComposition{index(), index()};
            case 3:
                return VariablePoolComposition{index(), index(), index()};
            case 4:
                return VariableFractionRemaining{index(), index()};
            case 5:
                return VariableFractionReacted{index(), index()};
            default:
                return VariableParameter{index()};
        }
    }
    // The optional parts are drawn independently, so combinations such as a rate law beside the
    // equilibrium regime occur.
    Process process() {
        Process p;
        p.id = index();
        p.name = text();
        switch (pick(5)) {
            case 0:
                p.kind = ProcessTransfer{index(), index(), static_cast<TransferMode>(pick(7))};
                break;
            case 1: {
                ProcessMixing m;
                for (int i = count(3); i > 0; --i) m.sources.push_back({index(), number()});
                m.product = index();
                p.kind = std::move(m);
                break;
            }
            case 2:
                p.kind = ProcessAdsorption{index(), index()};
                break;
            case 3:
                p.kind = ProcessUptake{index(), index()};
                break;
            default:
                p.kind = ProcessExchange{index(), index()};
                break;
        }
        if (coin()) p.location = index();
        if (coin()) p.from = index();
        if (coin()) p.into = index();
        if (coin()) p.extent = expr(3);
        if (coin()) p.context = static_cast<ProcessContext>(pick(4));
        if (coin()) p.regime = coin() ? Regime::equilibrium : Regime::kinetic;
        for (int i = count(3); i > 0; --i) {
            Fractionation f;
            f.isotope = index();
            switch (pick(3)) {
                case 0:
                    f.factor = FactorConstant{number()};
                    break;
                case 1:
                    f.factor = FactorLaw{expr(3)};
                    break;
                default:
                    f.factor = FactorTable{text()};
                    break;
            }
            f.phase_permil = opt_number();
            p.fractionations.push_back(std::move(f));
        }
        if (coin()) {
            // emplace builds the value inside the optional and returns a reference to it, so what
            // is set through k is already part of p. The references from k.rate.emplace work the
            // same way and hold only until another alternative is put in.
            Kinetics& k = p.kinetics.emplace();
            switch (pick(4)) {
                case 0:
                    k.rate.emplace<RateZeroOrder>().constant = expr(3);
                    break;
                case 1:
                    k.rate.emplace<RateFirstOrder>().constant = expr(3);
                    break;
                case 2:
                    k.rate.emplace<RateSecondOrder>().constant = expr(3);
                    break;
                default: {
                    RateMonod& m = k.rate.emplace<RateMonod>();
                    m.constant = expr(3);
                    m.half_saturation = expr(3);
                    break;
                }
            }
        }
        p.parameters = indices();
        p.open_system = coin();
        return p;
    }

    std::mt19937 rng_;
};

TEST(ModelRoundTrip, RandomGraphsReadBackUnchanged) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const ModelGraph graph = GraphMaker(seed).graph();
        auto text = model_graph_to_json(graph);
        ASSERT_TRUE(text.has_value()) << seed;
        auto back = model_graph_from_json(*text);
        ASSERT_TRUE(back.has_value()) << seed << ": " << back.error().text() << "\n" << *text;
        ASSERT_TRUE(*back == graph) << seed << "\n" << *text;
        auto again = model_graph_to_json(*back);
        ASSERT_TRUE(again.has_value());
        // The text is compared as well as the graph because -0.0 == 0.0: a lost sign would pass
        // the comparison above, but the writer gives "-0.0" for the one and "0.0" for the other.
        ASSERT_EQ(*again, *text) << seed;
    }
}

// ---------------------------------------------------------------------------------------
// Form equivalence: the writer's text rewritten with members reordered, "of" before "kind",
// unknown members, records as arrays and extra white space reads as the same graph.

struct Rewrite {
    // Writes the members last to first at each level, which puts "of" before the "kind" that tells
    // how to read it.
    bool reverse_members = false;
    // Puts one unknown member at the front of each object except "meta" and "conditions".
    bool add_unknown = false;
    // Concerns the root alone; the records below it stay objects.
    bool root_as_array = false;
    std::string space;  // put around every token
};

void emit_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// Writes a value and its contents by recursion. `refuses_unknown` concerns this value alone and is
// worked out anew from the name of each member.
void emit(std::string& out, const BufferedValue& v, const Rewrite& how, bool refuses_unknown) {
    const std::string& sp = how.space;
    switch (v.kind) {
        case BufferedValue::Kind::null:
            out += "null";
            break;
        case BufferedValue::Kind::boolean:
            out += v.boolean ? "true" : "false";
            break;
        // Integers have their own kinds, so an index is written back without a decimal point.
        case BufferedValue::Kind::unsigned_integer:
            out += std::to_string(v.unsigned_value);
            break;
        case BufferedValue::Kind::signed_integer:
            out += std::to_string(v.signed_value);
            break;
        case BufferedValue::Kind::floating:
            out += zrl::diagnostics::format_file_number(v.float_value);
            break;
        case BufferedValue::Kind::string:
            emit_string(out, v.text);
            break;
        case BufferedValue::Kind::array:
            out += "[" + sp;
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) out += sp + "," + sp;
                emit(out, v.items[i], how, false);
            }
            out += sp + "]";
            break;
        case BufferedValue::Kind::object: {
            out += "{" + sp;
            bool first = true;
            if (how.add_unknown && !refuses_unknown) {
                // The unknown value nests "kind" and "of" and has commas and braces inside, so the
                // reader must step over a whole value to get past it. The raw string keeps the
                // surrogate escapes as text; in an ordinary literal they would not compile.
                out +=
                    R"("zz_unknown")" + sp + ":" + sp + R"({"kind": [1, {"of": null}], "x": "\ud83d\ude00"})";
                first = false;
            }
            for (size_t k = 0; k < v.items.size(); ++k) {
                // `names` and `items` run in parallel, so one i serves both. With three members
                // reversed, k = 0, 1, 2 gives i = 2, 1, 0.
                const size_t i = how.reverse_members ? v.items.size() - 1 - k : k;
                if (!first) out += sp + "," + sp;
                first = false;
                emit_string(out, v.names[i]);
                out += sp + ":" + sp;
                emit(out, v.items[i], how, v.names[i] == "meta" || v.names[i] == "conditions");
            }
            out += sp + "}";
            break;
        }
    }
}

std::string rewrite(const std::string& text, const Rewrite& how) {
    JsonReader r(text);
    BufferedValue doc;
    EXPECT_TRUE(r.buffer_value(doc)) << r.error().text();
    std::string out;
    if (!how.root_as_array) {
        emit(out, doc, how, false);
        return out;
    }
    // An array has no names, so this order must be the one in which the reader takes the root's
    // members.
    static const char* const members[] = {"meta",       "provenance",      "conditions",       "parameters",
                                          "species",    "isotopes",        "reservoirs",       "processes",
                                          "samples",    "identifications", "requires",         "backends",
                                          "simulation", "outputs",         "sampling_seconds", "exports"};
    out += "[" + how.space;
    for (size_t m = 0; m < std::size(members); ++m) {
        if (m > 0) out += ",\n";
        bool found = false;
        for (size_t i = 0; i < doc.names.size(); ++i) {
            if (doc.names[i] == members[m]) {
                // Places 0 and 2 are "meta" and "conditions", which accept no unknown members.
                emit(out, doc.items[i], how, m == 0 || m == 2);
                found = true;
                break;
            }
        }
        // The null keeps the place of an absent member; without it the later ones would move up by
        // one.
        if (!found) out += "null";
    }
    out += how.space + "]";
    return out;
}

TEST(ModelFormEquivalence, RewrittenFilesReadAsTheSameGraph) {
    // The values are in the order of Rewrite's fields. Three rewrites change one thing alone and
    // two combine several. `space` may hold only characters that JSON counts as white space.
    const Rewrite rewrites[] = {
        {true, false, false, ""}, {false, true, false, ""}, {true, true, false, " \n\t\r "},
        {false, false, true, ""}, {true, true, true, "\n"},
    };
    std::vector<std::string> texts{testdata("every_record.zrlir.json")};
    for (uint32_t seed = 1; seed <= 300; ++seed)
        texts.push_back(model_graph_to_json(GraphMaker(seed).graph()).value().str());
    for (const std::string& text : texts) {
        // The graph read from the unchanged text is the measure for its five rewrites, which makes
        // 1505 comparisons for the 301 texts.
        auto original = model_graph_from_json(text);
        ASSERT_TRUE(original.has_value());
        for (const Rewrite& how : rewrites) {
            const std::string changed = rewrite(text, how);
            auto graph = model_graph_from_json(changed);
            ASSERT_TRUE(graph.has_value()) << graph.error().text() << "\n" << changed;
            ASSERT_TRUE(*graph == *original) << changed;
        }
    }
}

}  // namespace
}  // namespace zrl::ir
