/*
 * Feeds small JSON documents to the model reader and compares the error, or its absence, with an
 * expected text. A `Case` goes through `wrap`, which sets its snippet into a document at the place
 * its `At` names, and then through `message_of`, so its position is not compared. `Placed`
 * documents go to the reader verbatim, so their line and column are checked too. Two plain tests
 * at the end cover the nesting limit and the values stored in the graph, which the tables do not
 * look at. `At` and `kAtNames` have to stay in the same order, because the enum value is the index
 * of the name.
 */
#include "zrl/ir/model_read.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

namespace zrl::ir {
namespace {

// Each case places a snippet into a document at the point its context names and gives the
// expected message without its position ("" when the document reads).
enum class At {
    root,        // the snippet is the whole document
    expr,        // the value of a parameter (read from the text)
    // The same `Expr` follows slightly different rules here than at `expr`. An array may name its
    // variant by index, so `[0, 1.5]` reads as a constant, while at `expr` it is refused with
    // "expected variant identifier". Messages for the same snippet differ as well: `["constant",
    // 1, 2]` gives "invalid length 3, expected 2 elements in sequence" here and "trailing
    // characters" there. A case moved from one context to the other therefore often needs another
    // message.
    rate,        // the constant of a zero-order rate law (a buffered Expr)
    variable,    // the variable of an output
    factor,      // the factor of a fractionation
    amount,      // the amount of a pool
    extent,      // the extent of a reservoir
    // A subject shares most of its variant names with an output's variable but not its layout: its
    // fields stand beside `kind`, where a variable keeps them in an object under `of`. `{"kind":
    // "amount", "reservoir": 0, "species": 1}` fits here and `{"kind": "amount", "of":
    // {"reservoir": 0, "species": 1}}` fits `variable`.
    subject,     // the subject of a stop condition
    kind,        // the kind of a process
    meta,        // the meta member
    conditions,  // the conditions member
    provenance,  // the provenance member
    // The snippet is one element of the `databases` list, so a `null` here is a wrong element and
    // is refused, whereas at `provenance` the whole object is replaced.
    database,    // one database of the provenance
    parameter,   // one parameter record
    species,     // one species record
    isotope,     // one isotope system record
    standard,    // the standard of an isotope system
    reservoir,   // one reservoir record
    pool,        // one pool record
    process,     // one process record
    // The whole object that holds `rate`, or `null`, which reads as a process without kinetics. To
    // test only the expression within a rate law, use `rate`.
    kinetics,    // the kinetics of a process
    fractionation,
    simulation,
    stop,
    output,
    sample,
    identification,
    backend,
    backend_export,
    // `export` is a C++ keyword, hence the trailing underscore; the name shown for the cases is
    // plain "export". This enumerator has to stay last, because the check on the size of
    // `kAtNames` takes its value plus one as the number of contexts.
    export_,
};

// The contexts by name, in the order of At; they open the names of the cases.
constexpr const char* kAtNames[] = {
    "root",     "expr",      "rate",           "variable",      "factor",         "amount",
    "extent",   "subject",   "kind",           "meta",          "conditions",     "provenance",
    "database", "parameter", "species",        "isotope",       "standard",       "reservoir",
    "pool",     "process",   "kinetics",       "fractionation", "simulation",     "stop",
    "output",   "sample",    "identification", "backend",       "backend_export", "export",
};
// With `export_` at 29 the table needs 30 names. A context added without a name stops the build
// here instead of leading to a read past the end of the table in `context_and_snippet`. Only the
// count is compared: two names in swapped order would still compile and label the cases wrongly.
static_assert(std::size(kAtNames) == static_cast<std::size_t>(At::export_) + 1);

// Builds the smallest document in which the snippet is the only thing that can go wrong. One root
// member is enough, because the reader accepts `{}` and so needs no other member at the root. The
// records around the snippet do carry their required fields, or a snippet expected to read would
// fail with a "missing field" of its surroundings. For example `{}` at `species` becomes
// `{"species": [{}]}`, and the expected "missing field `id`" can then only come from the species
// record.
std::string wrap(At at, const std::string& s) {
    // Opens a process record and leaves it open after a comma, so the caller has to add at least
    // one member before the tail. The ids 0 point to no species or sorbent in these documents;
    // that does no harm, because reading does not look references up.
    const std::string process_head =
        R"({"id": 0, "name": "p", "kind": {"kind": "uptake", "reactant": 0, "sorbent": 0}, )";
    // Ends the record that `process_head` or the `kind` context opened, including its closing
    // brace. Both members are required in a process, and keeping them after the snippet means that
    // the reader has to find its place again once the snippet has been read.
    const std::string process_tail = R"("parameters": [], "open_system": false})";
    // There is no default label, so that a compiler which warns about unhandled enumerators can
    // point out a context without a document.
    switch (at) {
        case At::root:
            return s;
        // A parameter may lack a value, and a `null` value reads as absent. A bare `null` is
        // therefore no test of how an `Expr` treats null at this place; the tables do that through
        // the argument list of a call, `"args": [null]`.
        case At::expr:
            return R"({"parameters": [{"id": 0, "name": "k", "value": )" + s + "}]}";
        // The snippet sits four levels down, in `processes`, the process, `kinetics` and `rate`.
        // The tag `zero_order` comes before it and needs just the one field `constant`, so no
        // other field of the rate law can be reported as missing. The two braces after the snippet
        // close the rate law and the kinetics; the process itself is closed by the tail.
        case At::rate:
            return R"({"processes": [)" + process_head +
                   R"("fractionations": [], "kinetics": {"rate": {"kind": "zero_order", "constant": )" + s +
                   "}}, " + process_tail + "]}";
        // The label follows the snippet because an output without one fails with "missing field
        // `label`". Cases about the output record itself use `output`.
        case At::variable:
            return R"({"outputs": [{"variable": )" + s + R"(, "label": "t"}]})";
        // Only `isotope` and `factor` are given. The third field of a fractionation may be left
        // out in the object form, though the array form insists on an element for it.
        case At::factor:
            return R"({"processes": [)" + process_head + R"("fractionations": [{"isotope": 0, "factor": )" +
                   s + "}], " + process_tail + "]}";
        // `compositions` is required in a pool and is given empty; `species` comes first, so the
        // amount is read in the middle of a record with members on both sides.
        case At::amount:
            return R"({"reservoirs": [{"id": 0, "name": "r", "pools": [{"species": 0, "amount": )" + s +
                   R"(, "compositions": []}], "parameters": []}]})";
        // The extent is an optional field of the reservoir, which is why a snippet of `null` reads
        // without an error here. The tagged values at `subject` and `kind` are required, and there
        // the same snippet is refused as a wrong type.
        case At::extent:
            return R"({"reservoirs": [{"id": 0, "name": "r", "extent": )" + s +
                   R"(, "pools": [], "parameters": []}]})";
        // The simulation is complete up to `stop`, and the stop condition is complete but for its
        // subject. `progress` has to be there as well: it is a required field, and its absence
        // would be reported at the end of the simulation for each snippet that reads.
        case At::subject:
            return R"({"simulation": {"name": "s", "reservoirs": [], "processes": [], "progress": "time", "stop": {"subject": )" +
                   s + R"(, "comparison": "less", "value": 1}}})";
        // This context writes out the start of the record instead of using `process_head`, which
        // already holds a `kind`. A second `kind` key would end the reading as a duplicate before
        // the snippet was reached.
        case At::kind:
            return R"({"processes": [{"id": 0, "name": "p", "kind": )" + s + R"(, "fractionations": [], )" +
                   process_tail + "]}";
        case At::meta:
            return R"({"meta": )" + s + "}";
        case At::conditions:
            return R"({"conditions": )" + s + "}";
        case At::provenance:
            return R"({"provenance": )" + s + "}";
        // `ir_version` follows the list because a provenance needs both it and `databases`. The
        // value is an ordinary string to the reader: other cases read with "x" or with an empty
        // string in its place.
        case At::database:
            return R"({"provenance": {"databases": [)" + s + R"(], "ir_version": "1.4"}})";
        // In this and the other record contexts the snippet becomes the single element of a list,
        // so a record can be tried as an object or as an array of its fields. `[0, "k", null,
        // null]` gives `{"parameters": [[0, "k", null, null]]}`, where the outer bracket is the
        // list and the inner one the record.
        case At::parameter:
            return R"({"parameters": [)" + s + "]}";
        case At::species:
            return R"({"species": [)" + s + "]}";
        case At::isotope:
            return R"({"isotopes": [)" + s + "]}";
        // All fields of the isotope system other than the standard are filled in and stand before
        // it, so an error can come only from the standard or, with a malformed snippet, from what
        // follows it.
        case At::standard:
            return R"({"isotopes": [{"id": 0, "notation": "d", "element": "Cr", "heavy_mass": 53, "light_mass": 52, "relative": true, "standard": )" +
                   s + "}]}";
        case At::reservoir:
            return R"({"reservoirs": [)" + s + "]}";
        // `pools` and `parameters` are both required in a reservoir, hence the empty list after
        // the snippet. For a snippet that lacks a field, as `{"species": 0, "amount": ["molality",
        // 1]}` does, the pool's own "missing field `compositions`" comes first, since the pool
        // ends before the reservoir does.
        case At::pool:
            return R"({"reservoirs": [{"id": 0, "name": "r", "pools": [)" + s + R"(], "parameters": []}]})";
        case At::process:
            return R"({"processes": [)" + s + "]}";
        // The comma after the snippet leads into the process tail. With `null` as the snippet the
        // process is still complete, because kinetics are optional.
        case At::kinetics:
            return R"({"processes": [)" + process_head + R"("fractionations": [], "kinetics": )" + s + ", " +
                   process_tail + "]}";
        case At::fractionation:
            return R"({"processes": [)" + process_head + R"("fractionations": [)" + s + "], " + process_tail +
                   "]}";
        case At::simulation:
            return R"({"simulation": )" + s + "}";
        // `stop` comes last in the simulation, so the required members have been read by the time
        // the snippet is reached and cannot be reported in its place.
        case At::stop:
            return R"({"simulation": {"name": "s", "reservoirs": [], "processes": [], "progress": "time", "stop": )" +
                   s + "}}";
        case At::output:
            return R"({"outputs": [)" + s + "]}";
        case At::sample:
            return R"({"samples": [)" + s + "]}";
        case At::identification:
            return R"({"identifications": [)" + s + "]}";
        case At::backend:
            return R"({"backends": [)" + s + "]}";
        // The backend is complete before its list of exports begins. These exports map a column to
        // a parameter id and are a different record from the root's `exports`, which hold a format
        // and a path.
        case At::backend_export:
            return R"({"backends": [{"name": "b", "kind": "phreeqc", "input_path": "in", "mode": "oneshot", "exports": [)" +
                   s + "]}]}";
        case At::export_:
            return R"({"exports": [)" + s + "]}";
    }
    // Each enumerator returns inside the switch, so this line is reached only by a value outside
    // the enum. It keeps the function from running off its end without a result, which a compiler
    // cannot rule out for an enum.
    return s;
}

// Folds both outcomes into one string so that a table needs a single column for them: a document
// that reads gives "", any other gives the message without its position. The graph is dropped, so
// a case with "" shows that a form is accepted and not that it was stored correctly;
// `ReadsValuesOfEveryForm` looks at stored values.
std::string message_of(const std::string& text) {
    auto result = model_graph_from_json(text);
    if (result) return "";
    return result.error().message;
}

struct Case {
    // Chooses both the document built by `wrap` and the first word of the test's name, so the same
    // snippet can appear under several contexts.
    At at;
    // Need not be valid JSON on its own. Several cases rely on that, such as `nul` for `null` or a
    // missing colon, and `wrap` copies the text in unchanged.
    const char* snippet;
    // Compared in full, not as a part of the message, so the list of allowed names in an "unknown
    // variant" text and the order of that list are fixed by the tables too.
    const char* message;
};

// googletest finds this overload through the namespace of `Case`, so it has to stay in the same
// namespace as the struct. Without it a failing parameter would be printed as raw bytes, because
// the struct has no stream operator.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.snippet;
}

// What a case is named after: its context, then the words of its snippet without the "kind" and
// "of" keys that every tagged value repeats.
std::string context_and_snippet(const Case& c) {
    // Works on a copy, since the loop below cuts pieces out of the text while the table's literal
    // has to stay as it is.
    std::string snippet = c.snippet;
    // Each search resumes at the place of the last cut, where the following text has moved up, so
    // repeated and nested keys are all found in one pass. The patterns include the colon, so a
    // string value `"kind"` stays. `{"kind": "constant", "of": 2.5}` becomes `{ "constant",
    // 2.5}`, and only what is left feeds the name.
    for (const std::string_view key : {R"("kind":)", R"("of":)"})
        for (std::size_t at = snippet.find(key); at != std::string::npos; at = snippet.find(key, at))
            snippet.erase(at, key.size());
    // The context has to be part of the name because the tables repeat snippets across contexts:
    // `{"kind": "time"}`, for one, stands under both `expr` and `rate`.
    return std::string(kAtNames[static_cast<std::size_t>(c.at)]) + " " +
           test_support::words_of(snippet, std::string::npos);
}

// One fixture serves all five tables of messages. Each instantiation therefore needs its own
// prefix, such as `Expressions` or `Records`, to keep the test names apart.
class ReaderMessages : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderMessages, GivesExpectedMessage) {
    const Case& c = GetParam();
    const std::string text = wrap(c.at, c.snippet);
    // A failure prints the assembled document, because the printed parameter shows only the
    // snippet, and neither the surroundings nor the place of the error could be seen from that.
    // The left side is a `std::string`, so the texts are compared and not the pointers.
    EXPECT_EQ(message_of(text), c.message) << text;
}

// Shared by three cases: the tag before its payload, the tag after it, and the buffered form.
// Variant names are matched with their case, which is what the capital in `Constant` tests. The
// list has the seven variants in index order, from `constant` at 0 to `call` at 6, and that
// matches the range "0 <= i < 7" that a buffered `[7, 1]` is answered with.
constexpr const char* kUnknownExpr =
    "unknown variant `Constant`, expected one of `constant`, `parameter`, `temperature`, `time`, `unary`, "
    "`binary`, "
    "`call`";
// The variants of `Variable` in their order. A subject's list is the same except that it ends
// before `parameter`, so a new kind of quantity may have to be added to both texts.
constexpr const char* kUnknownVariable =
    "unknown variant `Amount`, expected one of `time`, `amount`, `composition`, `pool_composition`, "
    "`fraction_remaining`, `fraction_reacted`, `parameter`";
// Meta does not skip members it does not know, unlike the root, the parameter and most other
// records in the tables. The name is refused as soon as it has been read: `{"name": {"x": [}}`
// gives the "unknown field" text for `name` although the value after it is malformed.
constexpr const char* kMetaUnknown =
    "unknown field `subtitle`, expected one of `title`, `author`, `date`, `version`, `language`, "
    "`description`, "
    "`license`, `reference`";
// Conditions are as strict about names as meta is. Each field may be left out, so a misspelt one
// would otherwise vanish without a trace; here it is answered with the names that exist.
constexpr const char* kConditionsUnknown =
    "unknown field `salinity`, expected one of `temperature_k`, `pressure_bar`, `ph`, `eh_mv`, "
    "`ionic_strength`";

// A negation of a constant: {"kind": "unary", "of": {"op": "negate", "operand": X}}.
constexpr const char* kNeg1 =
    R"({"kind": "unary", "of": {"op": "negate", "operand": {"kind": "constant", "of": 1}}})";

// Many cases come in pairs, with the tag before and after its payload, because `of` may arrive
// before the reader knows its type; `{"of": -1, "kind": "parameter"}` has to give the same message
// as the usual order. A variant without payload takes `null` or no `of` at all in an object, but
// an array needs both elements: `["time", null]` reads and `["time"]` has invalid length 1.
// Unknown members are skipped. A repeated `kind` or `of` is an error even when both values agree.
// Parameter ids must fit u32, so 4294967295 reads and 4294967296 does not, and 3.0 is no integer.
const std::vector<Case> kExpressionsReaderMessages = {
    Case{At::expr, R"({"kind": "constant", "of": 2.5})", ""},
    Case{At::expr, R"({"of": 2.5, "kind": "constant"})", ""},
    Case{At::expr, R"({"kind": {"constant": null}, "of": 2.5})", ""},
    Case{At::expr, R"(["constant", 2.5])", ""},
    Case{At::expr, R"({"note": [1, {}], "kind": "constant", "of": 2.5})", ""},
    Case{At::expr, R"({"kind": "time"})", ""}, Case{At::expr, R"({"kind": "time", "of": null})", ""},
    Case{At::expr, R"({"kind": "time", "of": 0})",
         "invalid type: integer `0`, expected unit variant Expr::Time"},
    Case{At::expr, R"({"kind": "temperature", "of": true})",
         "invalid type: boolean `true`, expected unit variant Expr::Temperature"},
    Case{At::expr, R"(["time", null])", ""},
    Case{At::expr, R"(["time"])", "invalid length 1, expected adjacently tagged enum Expr"},
    Case{At::expr, R"([])", "invalid length 0, expected adjacently tagged enum Expr"},
    Case{At::expr, R"({"kind": "constant"})", "missing field `of`"},
    Case{At::expr, R"({"kind": "parameter"})", "missing field `of`"},
    Case{At::expr, R"({})", "missing field `kind`"}, Case{At::expr, R"({"of": 1})", "missing field `kind`"},
    Case{At::expr, R"({"value": 1})", "missing field `kind`"},
    Case{At::expr, R"({"of": 1, "of": 2})", "duplicate field `of`"},
    Case{At::expr, R"({"kind": "parameter", "kind": "parameter", "of": 3})", "duplicate field `kind`"},
    Case{At::expr, R"({"of": 3, "of": 3, "kind": "parameter"})", "duplicate field `of`"},
    Case{At::expr, R"({"kind": "parameter", "of": 3, "of": 4})", "duplicate field `of`"},
    Case{At::expr, R"({"kind": "parameter", "of": 3, "kind": "time"})", "duplicate field `kind`"},
    Case{At::expr, R"({"kind": "Constant", "of": 1})", kUnknownExpr},
    Case{At::expr, R"({"of": 1, "kind": "Constant"})", kUnknownExpr},
    Case{At::expr, R"({"kind": 4, "of": 1})", "expected value"},
    Case{At::expr, R"([0, 1.5])", "invalid type: integer `0`, expected variant identifier"},
    Case{At::expr, R"([{"constant": null}, 1.5])", "invalid type: map, expected variant identifier"},
    Case{At::expr, R"(["constant", 1, 2])", "trailing characters"},
    Case{At::expr, R"(["constant", 1,])", "trailing comma"},
    Case{At::expr, R"({"kind": "parameter", "of": -1})", "invalid value: integer `-1`, expected u32"},
    Case{At::expr, R"({"kind": "parameter", "of": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
    Case{At::expr, R"({"kind": "parameter", "of": 3.0})", "invalid type: floating point `3.0`, expected u32"},
    Case{At::expr, R"({"of": 3.0, "kind": "parameter"})", "invalid type: floating point `3.0`, expected u32"},
    Case{At::expr, R"({"of": -1, "kind": "parameter"})", "invalid value: integer `-1`, expected u32"},
    Case{At::expr, R"({"kind": "constant", "of": "1"})", "invalid type: string \"1\", expected f64"},
    Case{At::expr, R"({"kind": "unary", "of": {"operand": {"kind": "time"}, "op": "negate"}})", ""},
    Case{At::expr, R"({"kind": "unary", "of": {"op": "negate"}})", "missing field `operand`"},
    Case{At::expr, R"({"kind": "unary", "of": {}})", "missing field `op`"},
    Case{At::expr, R"({"kind": "unary", "of": {"op": "negate", "op": "negate"}})", "duplicate field `op`"},
    Case{At::expr, R"({"kind": "unary", "of": ["negate", {"kind": "time"}]})",
         "invalid type: sequence, expected struct variant Expr::Unary"},
    Case{At::expr, R"({"kind": "unary", "of": 5})",
         "invalid type: integer `5`, expected struct variant Expr::Unary"},
    Case{At::expr, R"({"kind": "unary", "of": {"op": "neg", "operand": {"kind": "time"}}})",
         "unknown variant `neg`, expected `negate`"},
    Case{At::expr, R"({"kind": "binary", "of": {"op": "add"}})", "missing field `lhs`"},
    Case{At::expr, R"({"kind": "binary", "of": {"op": "add", "lhs": {"kind": "time"}}})",
         "missing field `rhs`"},
    Case{At::expr, R"({"kind": "binary", "of": {"op": "Add"}})",
         "unknown variant `Add`, expected one of `add`, `subtract`, `multiply`, `divide`, `power`"},
    Case{
        At::expr,
        R"({"kind": "binary", "of": {"op": {"add": null}, "lhs": {"kind": "time"}, "rhs": {"kind": "time"}}})",
        ""},
    Case{At::expr,
         R"({"kind": "binary", "of": {"op": {"add": {}}, "lhs": {"kind": "time"}, "rhs": {"kind": "time"}}})",
         "invalid type: map, expected unit"},
    Case{At::expr, R"({"kind": "binary", "of": ["add", 1, 2]})",
         "invalid type: sequence, expected struct variant Expr::Binary"},
    Case{
        At::expr,
        R"({"kind": {"binary": null}, "of": {"op": "add", "lhs": {"kind": "time"}, "rhs": {"kind": "time"}}})",
        ""},
    Case{At::expr, R"({"kind": "call", "of": {"function": "min", "args": []}})", ""},
    Case{At::expr, R"({"kind": "call", "of": {"function": "min"}})", "missing field `args`"},
    Case{At::expr, R"({"kind": "call", "of": {"function": "min", "args": null}})",
         "invalid type: null, expected a sequence"},
    Case{At::expr, R"({"kind": "call", "of": {"function": "min", "args": [null]}})",
         "invalid type: null, expected adjacently tagged enum Expr"},
    Case{At::expr, R"({"kind": "call", "of": {"function": "mean", "args": []}})",
         "unknown variant `mean`, expected one of `exp`, `ln`, `log10`, `sqrt`, `abs`, `pow`, `min`, "
         "`max`"},
    Case{At::expr, R"({"kind": "binary", "of": {"op": "add", "lhs": 2, "rhs": {"kind": "time"}}})",
         "invalid type: integer `2`, expected adjacently tagged enum Expr"},
    Case{At::expr, R"({"kind": {}, "of": 1})", "expected value"},
    Case{At::expr, R"({"kind": {"constant": 0}, "of": 1})", "invalid type: integer `0`, expected unit"},
    Case{At::expr, R"({"kind": {"constant": null, "x": 1}, "of": 1})", "expected value"},
    Case{At::expr, R"({"kind": {"constant": nul}, "of": 1})", "expected ident"},
    Case{At::expr, R"({"kind": {1: null}, "of": 1})", "key must be a string"},
    Case{At::expr, R"({"kind": {"constant" null}, "of": 1})", "expected `:`"},
    Case{At::expr, "\"time\"", "invalid type: string \"time\", expected adjacently tagged enum Expr"},
    // Buffered expressions: the constant of a rate law, and payloads whose "of" came first.
    Case{At::rate, R"({"kind": "constant", "of": 0.5})", ""}, Case{At::rate, R"(["constant", 0.5])", ""},
    Case{At::rate, R"([0, 1.5])", ""},
    Case{At::rate, R"([7, 1])", "invalid value: integer `7`, expected variant index 0 <= i < 7"},
    Case{At::rate, R"([-1, 1])", "invalid type: integer `-1`, expected variant identifier"},
    Case{At::rate, R"(["constant", 1, 2])", "invalid length 3, expected 2 elements in sequence"},
    Case{At::rate, R"(["constant"])", "invalid length 1, expected adjacently tagged enum Expr"},
    Case{At::rate, R"([])", "invalid length 0, expected adjacently tagged enum Expr"},
    Case{At::rate, R"([4, {"op": "negate", "operand": {"kind": "time"}}])", ""},
    Case{At::rate, R"({"kind": 4, "of": 1})", "invalid type: integer `4`, expected string or map"},
    Case{At::rate, R"({"kind": {}, "of": 1})", "invalid value: map, expected map with a single key"},
    Case{At::rate, R"({"kind": {"constant": {}}, "of": 1})", ""},
    Case{At::rate, R"({"kind": {"constant": 1}, "of": 1})", "invalid type: integer `1`, expected unit"},
    Case{At::rate, R"({"kind": "Constant", "of": 1})", kUnknownExpr},
    Case{At::rate, R"({"of": 1})", "missing field `kind`"},
    Case{At::rate, R"({"kind": "constant"})", "missing field `of`"},
    Case{At::rate, R"({"kind": "time"})", ""},
    Case{At::rate, R"({"kind": "constant", "of": 1, "kind": "constant"})", "duplicate field `kind`"},
    Case{At::rate, R"({"of": 1, "of": 1, "kind": "constant"})", "duplicate field `of`"},
    Case{At::rate, R"({"kind": "unary", "of": {"op": {"negate": {}}, "operand": ["time", null]}})", ""},
    Case{At::rate, R"({"kind": "unary", "of": {"op": {}, "operand": ["time", null]}})",
         "invalid value: map, expected map with a single key"},
    Case{At::rate, R"({"kind": "unary", "of": {"op": 3, "operand": ["time", null]}})",
         "invalid type: integer `3`, expected string or map"},
    Case{At::rate, R"({"kind": "unary", "of": ["negate", ["time", null]]})",
         "invalid type: sequence, expected struct variant Expr::Unary"},
    Case{At::rate, R"({"kind": "call", "of": {"function": "min", "args": 1}})",
         "invalid type: integer `1`, expected a sequence"},
    Case{At::rate, R"({"kind": "parameter", "of": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
    Case{At::rate, R"({"kind": "parameter", "of": 4294967295})", ""},
    Case{At::rate, R"({"kind": "constant", "of": true})", "invalid type: boolean `true`, expected f64"},
    Case{At::rate, R"({"kind": "time", "of": 0})",
         "invalid type: integer `0`, expected unit variant Expr::Time"},
    Case{At::rate, "0.5", "invalid type: floating point `0.5`, expected adjacently tagged enum Expr"}};

// googletest evaluates these expressions during its initialisation, after the vectors at namespace
// scope have been built. The same table is given twice, once for the values and once for the
// names, and the two have to agree.
INSTANTIATE_TEST_SUITE_P(Expressions, ReaderMessages, ::testing::ValuesIn(kExpressionsReaderMessages),
                         test_support::named_by(kExpressionsReaderMessages, context_and_snippet));

// A variable with fields accepts them only as an object under `of`; `[0, 1]` is refused there,
// although a record such as `Output` may be written as an array. Unknown members, like `unit`, are
// skipped both beside the tag and inside the payload. Missing fields are reported in declared
// order, so `{}` as an output names `variable` and not `label`. A field counts as seen once its
// key has appeared: the second `reservoir` is an error whichever side of `of` the tag stands on.
const std::vector<Case> kVariablesReaderMessages = {
    Case{At::variable, R"({"kind": "time"})", ""},
    Case{At::variable, R"({"of": null, "kind": "time"})", ""},
    Case{At::variable, R"(["time", null])", ""},
    Case{At::variable,
         R"({"kind": "amount", "of": {"reservoir": 0, "species": 1, "unit": "mol"}, "unit": 1})", ""},
    Case{At::variable, R"({"of": {"reservoir": 0, "species": 1}, "kind": "amount"})", ""},
    Case{At::variable, R"(["amount", {"reservoir": 0, "species": 1}])", ""},
    Case{At::variable, R"({"kind": "amount", "of": [0, 1]})",
         "invalid type: sequence, expected struct variant Variable::Amount"},
    Case{At::variable, R"({"of": [0, 1], "kind": "amount"})",
         "invalid type: sequence, expected struct variant Variable::Amount"},
    Case{At::variable, R"({"of": {"reservoir": 0}, "kind": "amount"})", "missing field `species`"},
    Case{At::variable, R"({"of": {"species": 1}, "kind": "amount"})", "missing field `reservoir`"},
    Case{At::variable, R"({"of": {"reservoir": 0, "species": 1}, "kind": "composition"})",
         "missing field `isotope`"},
    Case{At::variable, R"({"of": {"reservoir": 0, "reservoir": 1, "species": 2}, "kind": "amount"})",
         "duplicate field `reservoir`"},
    Case{At::variable, R"({"kind": "amount", "of": {"reservoir": 0, "reservoir": 1, "species": 2}})",
         "duplicate field `reservoir`"},
    Case{At::variable, R"({"of": {"reservoir": -1, "species": 1}, "kind": "amount"})",
         "invalid value: integer `-1`, expected u32"},
    Case{At::variable, R"({"of": {"reservoir": 1.0, "species": 1}, "kind": "amount"})",
         "invalid type: floating point `1.0`, expected u32"},
    Case{At::variable, R"({"of": {"reservoir": 4294967295, "species": 1}, "kind": "amount"})", ""},
    Case{At::variable, R"({"of": null, "kind": "amount"})",
         "invalid type: null, expected struct variant Variable::Amount"},
    Case{At::variable, R"({"of": 3, "kind": "pool_composition"})",
         "invalid type: integer `3`, expected struct variant Variable::PoolComposition"},
    Case{At::variable, R"({"kind": "pool_composition", "of": {"isotope": 2, "species": 1, "reservoir": 0}})",
         ""},
    Case{At::variable, R"({"kind": "pool_composition", "of": {"species": 1, "reservoir": 0}})",
         "missing field `isotope`"},
    Case{At::variable, R"({"kind": "parameter", "of": 3})", ""},
    Case{At::variable, R"({"of": 3, "kind": "parameter"})", ""},
    Case{At::variable, R"({"kind": "parameter"})", "missing field `of`"},
    Case{At::variable, R"({"kind": "time", "of": 0})",
         "invalid type: integer `0`, expected unit variant Variable::Time"},
    Case{At::variable, R"({"of": 0, "kind": "time"})",
         "invalid type: integer `0`, expected unit variant Variable::Time"},
    Case{At::variable, R"([])", "invalid length 0, expected adjacently tagged enum Variable"},
    Case{At::variable, R"(["time"])", "invalid length 1, expected adjacently tagged enum Variable"},
    Case{At::variable, R"(["time", null, 1])", "trailing characters"},
    Case{At::variable, R"({})", "missing field `kind`"},
    Case{At::variable, R"({"of": 1})", "missing field `kind`"},
    Case{At::variable, R"({"kind": "time", "kind": "time"})", "duplicate field `kind`"},
    Case{At::variable, R"({"kind": "Amount", "of": 1})", kUnknownVariable},
    Case{At::variable, "5", "invalid type: integer `5`, expected adjacently tagged enum Variable"},
    Case{At::variable, "\"amount\"",
         "invalid type: string \"amount\", expected adjacently tagged enum Variable"},
    Case{At::variable, "null", "invalid type: null, expected adjacently tagged enum Variable"},
    Case{At::output, R"({"variable": {"kind": "time"}})", "missing field `label`"},
    Case{At::output, R"({})", "missing field `variable`"},
    Case{At::output, R"([{"kind": "time"}])", "invalid length 1, expected struct Output with 2 elements"},
    Case{At::output, R"([])", "invalid length 0, expected struct Output with 2 elements"},
    Case{At::output, R"({"variable": {"kind": "time"}, "label": null})",
         "invalid type: null, expected a string"},
    Case{At::output, R"({"variable": {"kind": "time"}, "label": "t", "extra": [1]})", ""},
    Case{At::output, R"({"variable": {"kind": "time"}, "label": "t", "label": "u"})",
         "duplicate field `label`"},
    Case{At::output, "3", "invalid type: integer `3`, expected struct Output"}};

INSTANTIATE_TEST_SUITE_P(Variables, ReaderMessages, ::testing::ValuesIn(kVariablesReaderMessages),
                         test_support::named_by(kVariablesReaderMessages, context_and_snippet));

// In an object the tag may be a string or a map with one null member, `{"constant": null}`, but as
// the first element of an array only the string is accepted. `law` holds a complete `Expr` with
// its own tag, so a payload that came early may contain another payload that came early, as in
// `{"of": {"of": 1, "kind": "constant"}, "kind": "law"}`. The wording of an "unknown variant"
// message depends on the number of choices: "`a` or `b`" for the two amounts, "one of" for the
// three factors.
const std::vector<Case> kFactorsAndAmountsReaderMessages = {
    Case{At::factor, R"({"kind": "constant", "of": 1.5})", ""},
    Case{At::factor, R"({"of": 1.5, "kind": "constant"})", ""},
    Case{At::factor, R"({"kind": {"constant": null}, "of": 1.5, "note": 1})", ""},
    Case{At::factor, R"(["constant", 1.5])", ""},
    Case{At::factor, R"([{"constant": null}, 1.5])", "invalid type: map, expected variant identifier"},
    Case{At::factor, "1.5",
         "invalid type: floating point `1.5`, expected adjacently tagged enum FractionationFactor"},
    Case{At::factor, R"(["constant"])",
         "invalid length 1, expected adjacently tagged enum FractionationFactor"},
    Case{At::factor, R"([])", "invalid length 0, expected adjacently tagged enum FractionationFactor"},
    Case{At::factor, R"({"kind": 1, "of": 1.5})", "expected value"},
    Case{At::factor, R"({"kind": "constant"})", "missing field `of`"},
    Case{At::factor, R"({"of": 1.5})", "missing field `kind`"},
    Case{At::factor, R"({"kind": "CONSTANT", "of": 1.5})",
         "unknown variant `CONSTANT`, expected one of `constant`, `law`, `table`"},
    Case{At::factor, R"({"kind": "table", "of": {"path": "t.csv", "sep": ";"}})", ""},
    Case{At::factor, R"({"of": {"path": "t.csv", "sep": ";"}, "kind": "table"})", ""},
    Case{At::factor, R"({"kind": "table", "of": ["t.csv"]})",
         "invalid type: sequence, expected struct variant FractionationFactor::Table"},
    Case{At::factor, R"({"of": ["t.csv"], "kind": "table"})",
         "invalid type: sequence, expected struct variant FractionationFactor::Table"},
    Case{At::factor, R"({"kind": "table", "of": {}})", "missing field `path`"},
    Case{At::factor, R"({"of": {}, "kind": "table"})", "missing field `path`"},
    Case{At::factor, R"({"kind": "table", "of": {"path": 5}})",
         "invalid type: integer `5`, expected a string"},
    Case{At::factor, R"({"of": {"path": 5}, "kind": "table"})",
         "invalid type: integer `5`, expected a string"},
    Case{At::factor, R"({"kind": "table", "of": {"path": "a", "path": "b"}})", "duplicate field `path`"},
    Case{At::factor, R"({"of": {"path": "a", "path": "b"}, "kind": "table"})", "duplicate field `path`"},
    Case{At::factor, R"({"kind": "table", "of": "t.csv"})",
         "invalid type: string \"t.csv\", expected struct variant FractionationFactor::Table"},
    Case{At::factor, R"({"kind": "law", "of": {"kind": "temperature"}})", ""},
    Case{At::factor, R"({"of": {"of": 1, "kind": "constant"}, "kind": "law"})", ""},
    Case{At::factor, R"({"of": 2, "kind": "law"})",
         "invalid type: integer `2`, expected adjacently tagged enum Expr"},
    Case{At::fractionation, R"([0, {"kind": "constant", "of": 1}])",
         "invalid length 2, expected struct Fractionation with 3 elements"},
    Case{At::fractionation, R"([0, {"kind": "constant", "of": 1}, null])", ""},
    Case{At::fractionation, R"({"isotope": 0})", "missing field `factor`"},
    Case{At::fractionation, R"({"isotope": 0, "factor": null})",
         "invalid type: null, expected adjacently tagged enum FractionationFactor"},
    Case{At::amount, R"({"of": 0.1, "kind": "molality", "unit": "mol/kg"})", ""},
    Case{At::amount, R"(["mass_concentration", 3])", ""},
    Case{At::amount, R"({"kind": "molality"})", "missing field `of`"},
    Case{At::amount, R"({"of": 0.1})", "missing field `kind`"},
    Case{At::amount, R"(["molality"])", "invalid length 1, expected adjacently tagged enum Amount"},
    Case{At::amount, R"(["molality", 1, 2])", "trailing characters"},
    Case{At::amount, "1", "invalid type: integer `1`, expected adjacently tagged enum Amount"},
    Case{At::amount, R"({"kind": "molality", "of": {"value": 1}})", "invalid type: map, expected f64"},
    Case{At::amount, R"({"of": {"value": 1}, "kind": "molality"})", "invalid type: map, expected f64"},
    Case{At::amount, R"({"kind": "mol", "of": 1})",
         "unknown variant `mol`, expected `molality` or `mass_concentration`"},
    Case{At::amount, R"([1, 1])", "invalid type: integer `1`, expected variant identifier"}};

// The factor contexts and the amount share one instantiation; the context at the start of each
// name still tells them apart.
INSTANTIATE_TEST_SUITE_P(FactorsAndAmounts, ReaderMessages,
                         ::testing::ValuesIn(kFactorsAndAmountsReaderMessages),
                         test_support::named_by(kFactorsAndAmountsReaderMessages, context_and_snippet));

// The fields stand beside `kind`, in any order, or follow it in an array in declared order.
// Lengths in the messages leave the tag out: `["amount", 0]` has invalid length 1 of 2, and
// `["amount", 0, 1, 2]` invalid length 3. Elements are checked before the length, so `["volume",
// "1", 2]` complains of the string. An empty array is a missing `kind`, not a length of 0. The
// subject `time` skips further members in an object, yet `["time", 0]` is one element too many.
const std::vector<Case> kInternallyTaggedReaderMessages = {
    Case{At::extent, R"({"kind": "volume", "litres": 2.5})", ""},
    Case{At::extent, R"({"litres": 2.5, "unit": "l", "kind": "volume"})", ""},
    Case{At::extent, R"(["mass", 3])", ""},
    Case{At::extent, R"(["volume"])",
         "invalid length 0, expected struct variant Extent::Volume with 1 element"},
    Case{At::extent, R"(["volume", 1, 2])", "invalid length 2, expected 1 element in sequence"},
    Case{At::extent, R"(["volume", "1", 2])", "invalid type: string \"1\", expected f64"},
    Case{At::extent, R"({"kind": "volume"})", "missing field `litres`"},
    Case{At::extent, R"({"kind": "mass", "litres": 3})", "missing field `kilograms`"},
    Case{At::extent, R"({"litres": 3})", "missing field `kind`"},
    Case{At::extent, R"([])", "missing field `kind`"},
    Case{At::extent, R"({"kind": "area", "litres": 3})",
         "unknown variant `area`, expected `volume` or `mass`"},
    Case{At::extent, R"({"kind": 1, "litres": 3})", "invalid type: integer `1`, expected variant identifier"},
    Case{At::extent, R"([1, 3])", "invalid type: integer `1`, expected variant identifier"},
    Case{At::extent, R"({"kind": "volume", "kind": "volume"})", "duplicate field `kind`"},
    Case{At::extent, R"({"kind": "volume", "litres": 1, "litres": 2})", "duplicate field `litres`"},
    Case{At::extent, R"({"kind": "volume", "litres": "2"})", "invalid type: string \"2\", expected f64"},
    Case{At::extent, "3", "invalid type: integer `3`, expected internally tagged enum Extent"},
    Case{At::extent, "null", ""},
    Case{At::subject, R"({"kind": "amount", "reservoir": 0, "species": 1})", ""},
    Case{At::subject, R"({"reservoir": 0, "species": 1, "unit": "mol", "kind": "amount"})", ""},
    Case{At::subject, R"(["amount", 0, 1])", ""},
    Case{At::subject, R"(["amount"])",
         "invalid length 0, expected struct variant Subject::Amount with 2 elements"},
    Case{At::subject, R"(["amount", 0])",
         "invalid length 1, expected struct variant Subject::Amount with 2 elements"},
    Case{At::subject, R"(["amount", 0, 1, 2])", "invalid length 3, expected 2 elements in sequence"},
    Case{At::subject, R"(["pool_composition", 0, 1])",
         "invalid length 2, expected struct variant Subject::PoolComposition with 3 elements"},
    Case{At::subject, R"(["pool_composition", 0, 1, 2, 3])",
         "invalid length 4, expected 3 elements in sequence"},
    Case{At::subject, R"({"kind": "composition", "reservoir": 0, "species": 1})", "missing field `isotope`"},
    Case{At::subject, R"({"kind": "amount", "species": 1})", "missing field `reservoir`"},
    Case{At::subject, R"({"kind": "amount", "reservoir": 0, "reservoir": 1, "species": 2})",
         "duplicate field `reservoir`"},
    Case{At::subject, R"({"reservoir": 0, "kind": "amount", "reservoir": 1, "species": 2})",
         "duplicate field `reservoir`"},
    Case{At::subject, R"({"kind": "amount", "reservoir": -1, "species": 1})",
         "invalid value: integer `-1`, expected u32"},
    Case{At::subject, R"({"kind": "amount", "reservoir": "0", "species": 1})",
         "invalid type: string \"0\", expected u32"},
    Case{At::subject, R"({"kind": "amount", "reservoir": null, "species": 1})",
         "invalid type: null, expected u32"},
    Case{At::subject, R"({"kind": "time", "reservoir": 0})", ""},
    Case{At::subject, R"(["time"])", ""},
    Case{At::subject, R"(["time", 0])", "invalid length 1, expected 0 elements in sequence"},
    Case{At::subject, "null", "invalid type: null, expected internally tagged enum Subject"},
    Case{At::subject, R"({"kind": "level"})",
         "unknown variant `level`, expected one of `time`, `amount`, `composition`, `pool_composition`, "
         "`fraction_remaining`, `fraction_reacted`"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": "reduction"})", ""},
    Case{At::kind, R"({"mode": "reduction", "product": 1, "reactant": 0, "kind": "transfer"})", ""},
    Case{At::kind, R"({"reactant": 0, "kind": "transfer", "mode": {"reduction": null}, "product": 1})", ""},
    Case{At::kind, R"(["transfer", 0, 1, "reduction"])", ""},
    Case{At::kind, R"(["transfer", 0, 1])",
         "invalid length 2, expected struct variant ProcessKind::Transfer with 3 elements"},
    Case{At::kind, R"(["transfer"])",
         "invalid length 0, expected struct variant ProcessKind::Transfer with 3 elements"},
    Case{At::kind, R"(["transfer", 0, 1, "reduction", 5])",
         "invalid length 4, expected 3 elements in sequence"},
    Case{At::kind, R"(["uptake", 0])",
         "invalid length 1, expected struct variant ProcessKind::Uptake with 2 elements"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0})", "missing field `product`"},
    Case{At::kind, R"({"kind": "transfer"})", "missing field `reactant`"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "reactant": "x"})", "duplicate field `reactant`"},
    Case{At::kind, R"({"kind": "transfer", "reactant": "x", "reactant": 0})",
         "invalid type: string \"x\", expected u32"},
    Case{At::kind, R"({"kind": "adsorption", "reactant": 0, "sorbent": 1, "x": [{"a": null}, "s"]})", ""},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": {"reduction": {}}})", ""},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": {"reduction": 1}})",
         "invalid type: integer `1`, expected unit"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": {}})",
         "invalid value: map, expected map with a single key"},
    Case{
        At::kind,
        R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": {"reduction": null, "oxidation": null}})",
        "invalid value: map, expected map with a single key"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": 2})",
         "invalid type: integer `2`, expected string or map"},
    Case{At::kind, R"({"kind": "transfer", "reactant": 0, "product": 1, "mode": "Reduction"})",
         "unknown variant `Reduction`, expected one of `reduction`, `oxidation`, `dissolution`, "
         "`precipitation`, "
         "`evaporation`, `diffusion`, `ligand_exchange`"},
    Case{At::kind, R"({"kind": "mixing", "sources": [], "product": 0})", ""},
    Case{At::kind, R"({"kind": "mixing", "sources": null, "product": 0})",
         "invalid type: null, expected a sequence"},
    Case{At::kind,
         R"({"kind": "mixing", "sources": [{"reservoir": 0, "fraction": 1}, [1, 0.5]], "product": 0})", ""},
    Case{At::kind, R"({"kind": "mixing", "sources": [3], "product": 0})",
         "invalid type: integer `3`, expected struct MixingSource"},
    Case{At::kind, R"({"kind": "mixing", "sources": [[1]], "product": 0})",
         "invalid length 1, expected struct MixingSource with 2 elements"},
    Case{At::kind, "null", "invalid type: null, expected internally tagged enum ProcessKind"},
    Case{At::kinetics, R"({"rate": {"kind": "first_order", "constant": {"kind": "constant", "of": 1}}})", ""},
    Case{At::kinetics, R"({"rate": ["first_order", ["constant", 1], 2]})",
         "invalid length 2, expected 1 element in sequence"},
    Case{At::kinetics, R"({"rate": {"kind": "monod"}})", "missing field `constant`"},
    Case{At::kinetics, R"({"rate": {"kind": "monod", "constant": ["time", null]}})",
         "missing field `half_saturation`"},
    Case{At::kinetics, R"({"rate": {"kind": "zero_order", "constant": 0.5}})",
         "invalid type: floating point `0.5`, expected adjacently tagged enum Expr"},
    Case{At::kinetics, R"({})", "missing field `rate`"},
    Case{At::kinetics, R"([])", "invalid length 0, expected struct Kinetics with 1 element"},
    Case{At::kinetics, "null", ""}};

INSTANTIATE_TEST_SUITE_P(InternallyTagged, ReaderMessages,
                         ::testing::ValuesIn(kInternallyTaggedReaderMessages),
                         test_support::named_by(kInternallyTaggedReaderMessages, context_and_snippet));

// The number in "invalid length" for a short array is the index of the first element that may not
// be left out, which can exceed the number given. For a `DatabaseRef`, `["a"]` and `["a", "b"]`
// both report length 2, because the second field may be absent and the third may not. A sample
// with six elements reports 8 for the same reason. Where every field has a default, as in meta,
// conditions and the root, even `[]` reads. One element too many is "trailing characters", and a
// comma before the bracket is "trailing comma".
const std::vector<Case> kRecordsReaderMessages = {
    Case{At::root, "{}", ""},
    Case{At::root, "[]", ""},
    Case{At::root, "5", "invalid type: integer `5`, expected struct ModelGraph"},
    Case{At::root, "null", "invalid type: null, expected struct ModelGraph"},
    Case{At::root, "x", "expected value"},
    Case{At::species, R"({"id": 0, "formul\u0061": "Cr"})", ""},
    Case{At::species, R"({"id": 0, "Formula": "Cr"})", "missing field `formula`"},
    Case{At::process, R"({"comment": [1,]})", "expected value"},
    Case{At::sample, R"({"comment": {"a": 1,}})", "key must be a string"},
    Case{At::root, R"({"Meta": {"x": [[{}]]}, "unknown": 1})", ""},
    Case{At::root, R"({"meta": null})", "invalid type: null, expected struct Meta"},
    Case{At::root, R"({"provenance": null})", "invalid type: null, expected struct Provenance"},
    Case{At::root, R"({"conditions": null})", "invalid type: null, expected struct Conditions"},
    Case{At::root, R"({"species": null})", "invalid type: null, expected a sequence"},
    Case{At::root, R"({"requires": [null]})", "invalid type: null, expected a string"},
    Case{At::root, R"({"simulation": null})", ""},
    Case{At::root, R"({"simulation": null, "simulation": null})", "duplicate field `simulation`"},
    Case{At::root, R"({"sampling_seconds": 10})", ""},
    Case{At::root, R"({"sampling_seconds": "10"})", "invalid type: string \"10\", expected f64"},
    Case{At::root, R"({"sampling_seconds": 1e400})", "number out of range"},
    Case{At::root, R"({"m\u0065ta": {}, "meta": {}})", "duplicate field `meta`"},
    Case{At::root, R"([{}, {"databases": [], "ir_version": "1.4"}, {}])", ""},
    Case{At::root,
         "[{}, [null, null, [], null, \"\"], {}, [], [], [], [], [], [], [], [], [], null, [], null, [], "
         "1]",
         "trailing characters"},
    Case{At::root,
         "[{}, {\"databases\": [], \"ir_version\": \"\"}, {}, [], [], [], [], [], [], [], [], [], null, "
         "[], null, [],]",
         "trailing comma"},
    Case{At::meta, R"({})", ""},
    Case{At::meta, R"([])", ""},
    Case{At::meta, R"(["t", null])", ""},
    Case{At::meta, R"([null, null, null, null, null, null, null, null, null])", "trailing characters"},
    Case{At::meta, R"({"subtitle": 1})", kMetaUnknown},
    Case{At::meta, R"({"name": {"x": [}})",
         "unknown field `name`, expected one of `title`, `author`, `date`, `version`, `language`, "
         "`description`, "
         "`license`, `reference`"},
    Case{At::meta, R"({"Title": "x"})",
         "unknown field `Title`, expected one of `title`, `author`, `date`, `version`, `language`, "
         "`description`, "
         "`license`, `reference`"},
    Case{At::meta, R"({"title": 5})", "invalid type: integer `5`, expected a string"},
    Case{At::meta, R"({"title": null, "title": "x"})", "duplicate field `title`"},
    Case{At::meta, "3", "invalid type: integer `3`, expected struct Meta"},
    Case{At::conditions, R"({"salinity": 1})", kConditionsUnknown},
    Case{At::conditions, R"({"ph": 7})", ""},
    Case{At::conditions, "[298.15]", ""},
    Case{At::conditions, R"({"ph": "7"})", "invalid type: string \"7\", expected f64"},
    Case{At::conditions, "[1, 2, 3, 4, 5, 6]", "trailing characters"},
    Case{At::provenance, R"({"databases": [], "ir_version": "x", "other": {"a": 1}})", ""},
    Case{At::provenance, R"({"databases": []})", "missing field `ir_version`"},
    Case{At::provenance, R"({})", "missing field `databases`"},
    Case{At::provenance, R"({"databases": null, "ir_version": "1.4"})",
         "invalid type: null, expected a sequence"},
    Case{At::provenance, R"({"databases": [], "ir_version": null})", "invalid type: null, expected a string"},
    Case{At::provenance, R"([null, null, [], null])",
         "invalid length 4, expected struct Provenance with 5 elements"},
    Case{At::provenance, R"([])", "invalid length 0, expected struct Provenance with 5 elements"},
    Case{At::provenance, R"([null, null, [], null, "1.4"])", ""},
    Case{At::database, "null", "invalid type: null, expected struct DatabaseRef"},
    Case{At::database, R"({"path": "a"})", ""},
    Case{At::database, R"({"path": null})", "invalid type: null, expected a string"},
    Case{At::database, R"({"resolved": "a", "sha256": "b"})", "missing field `path`"},
    Case{At::database, R"(["a"])", "invalid length 2, expected struct DatabaseRef with 3 elements"},
    Case{At::database, R"(["a", "b"])", "invalid length 2, expected struct DatabaseRef with 3 elements"},
    Case{At::database, R"([])", "invalid length 0, expected struct DatabaseRef with 3 elements"},
    Case{At::database, R"(["a", null, null])", ""},
    Case{At::parameter, R"({"id": 0, "name": "k", "unit": "s"})", ""},
    Case{At::parameter, R"({"name": "k"})", "missing field `id`"},
    Case{At::parameter, R"({"id": 0})", "missing field `name`"},
    Case{At::parameter, R"({"id": 0, "name": "k", "value": null, "value": null})", "duplicate field `value`"},
    Case{At::parameter, R"({"id": 0, "name": "k", "owner": nil})", "expected ident"},
    Case{At::parameter, R"([0, "k", null, null])", ""},
    Case{At::parameter, R"([0, "k"])", "invalid length 2, expected struct Parameter with 4 elements"},
    Case{At::parameter, R"([0, "k", null, null, null])", "trailing characters"},
    Case{At::parameter, "\"k\"", "invalid type: string \"k\", expected struct Parameter"},
    Case{At::species, R"({"id": 0, "formula": "Cr"})", ""},
    Case{At::species, R"({"id": 0, "formula": "Cr", "element": null, "element": "Cr"})",
         "duplicate field `element`"},
    Case{At::species, R"({})", "missing field `id`"},
    Case{At::species, R"([0, "Cr"])", "invalid length 2, expected struct Species with 3 elements"},
    Case{At::species, R"([0, "Cr", null])", ""},
    Case{At::species, R"({"id": 0, "formula": "Cr", "charge": [1, {"a": "b"}]})", ""},
    Case{At::species, "\"Cr\"", "invalid type: string \"Cr\", expected struct Species"},
    Case{At::isotope, R"({"id": 0, "notation": "d", "element": "Cr", "heavy_mass": 53, "light_mass": 52})",
         "missing field `relative`"},
    Case{At::isotope, R"({"id": 0, "element": "Cr", "heavy_mass": 53, "light_mass": 52})",
         "missing field `notation`"},
    Case{At::isotope,
         R"({"id": 0, "notation": "d", "element": "Cr", "heavy_mass": 53, "light_mass": 52, "relative": 1})",
         "invalid type: integer `1`, expected a boolean"},
    Case{At::isotope, R"({"id": 0, "notation": "d", "element": null})",
         "invalid type: null, expected a string"},
    Case{At::isotope, R"({"heavy_mass": 65536})", "invalid value: integer `65536`, expected u16"},
    Case{At::isotope, R"({"heavy_mass": -1})", "invalid value: integer `-1`, expected u16"},
    Case{At::isotope, R"({"heavy_mass": 13.0})", "invalid type: floating point `13.0`, expected u16"},
    Case{At::isotope, R"({"heavy_mass": 1e1})", "invalid type: floating point `10.0`, expected u16"},
    Case{At::isotope, R"([0, "d", "Cr", 53, 52, null])",
         "invalid length 6, expected struct IsotopeSystem with 7 elements"},
    Case{At::isotope, R"([0, "d", "Cr", 53, 52, null, true, 1])", "trailing characters"},
    Case{At::isotope, R"([0, "d", "Cr", 65535, 52, null, true])", ""},
    Case{At::standard, R"({"name": "SRM", "ratio": 3})", ""},
    Case{At::standard, R"({"name": "SRM", "ratio": "3"})", "invalid type: string \"3\", expected f64"},
    Case{At::standard, R"(["SRM", 3])", "invalid length 2, expected struct Standard with 3 elements"},
    Case{At::standard, "\"SRM\"", "invalid type: string \"SRM\", expected struct Standard"},
    Case{At::reservoir,
         R"({"id": 0, "name": "r", "extent": null, "temperature_k": null, "pools": [], "parameters": []})",
         ""},
    Case{At::reservoir, R"({"id": 0, "name": "r", "parameters": []})", "missing field `pools`"},
    Case{At::reservoir, R"({"id": 0, "name": "r", "pools": null, "parameters": []})",
         "invalid type: null, expected a sequence"},
    Case{At::reservoir, R"({"pools": []})", "missing field `id`"},
    Case{At::reservoir, R"([0, "r", null, null, []])",
         "invalid length 5, expected struct Reservoir with 6 elements"},
    Case{At::pool, R"({"species": 0, "amount": ["molality", 1]})", "missing field `compositions`"},
    Case{At::pool,
         R"({"species": 0, "amount": ["molality", 1], "compositions": [[0, 1], {"isotope": 0, "ratio": 1}]})",
         ""},
    Case{At::pool, R"({"species": 0, "amount": ["molality", 1], "compositions": [[0]]})",
         "invalid length 1, expected struct Composition with 2 elements"},
    Case{
        At::process,
        R"({"id": 0, "name": "p", "kind": ["uptake", 0, 0], "fractionations": [], "parameters": [], "open_system": true})",
        ""},
    Case{At::process,
         R"({"id": 0, "name": "p", "kind": ["uptake", 0, 0], "parameters": [], "open_system": true})",
         "missing field `fractionations`"},
    Case{At::process, R"({"id": 0, "name": "p", "fractionations": [], "parameters": []})",
         "missing field `kind`"},
    Case{At::process, R"({"name": "p"})", "missing field `id`"},
    Case{At::process, R"({"location": null, "location": 1})", "duplicate field `location`"},
    Case{At::process, R"({"open_system": 1})", "invalid type: integer `1`, expected a boolean"},
    Case{At::process, R"({"open_system": null})", "invalid type: null, expected a boolean"},
    Case{At::process, R"({"context": {"natural": null}, "context": "natural"})", "duplicate field `context`"},
    Case{At::process, R"({"context": "Natural"})",
         "unknown variant `Natural`, expected one of `pyrometallurgy`, `hydrometallurgy`, `natural`, "
         "`biotic`"},
    Case{At::process, R"({"regime": "fast"})", "unknown variant `fast`, expected `equilibrium` or `kinetic`"},
    Case{At::process,
         R"([0, "p", ["uptake", 0, 0], null, null, null, null, null, null, [], null, [], false])", ""},
    Case{At::process, R"([0, "p", ["uptake", 0, 0], null, null, null, null, null, null, [], null, []])",
         "invalid length 12, expected struct Process with 13 elements"},
    Case{At::process,
         R"([0, "p", ["uptake", 0, 0], null, null, null, null, null, null, [], null, [], false, 1])",
         "trailing characters"},
    Case{At::simulation, R"({"name": "s"})", "missing field `reservoirs`"},
    Case{At::simulation, R"({"name": "s", "reservoirs": [], "processes": [], "progress": "time"})", ""},
    Case{At::simulation, R"({"name": "s", "reservoirs": [], "processes": []})", "missing field `progress`"},
    Case{At::simulation, R"({"reservoirs": []})", "missing field `name`"},
    Case{At::simulation, R"({"name": "s", "name": "t"})", "duplicate field `name`"},
    Case{At::simulation, R"({"stop": null, "stop": null})", "duplicate field `stop`"},
    Case{At::simulation, R"(["s", [], [], null, "time"])",
         "invalid length 5, expected struct Simulation with 6 elements"},
    Case{At::simulation, R"(["s", [], [], null, "time", null])", ""},
    Case{At::simulation, R"(["s", [], [], null, "time", null, 1])", "trailing characters"},
    Case{At::simulation, R"({"step_seconds": "60"})", "invalid type: string \"60\", expected f64"},
    Case{At::simulation, R"({"reservoirs": [0, 4294967295], "processes": [-1]})",
         "invalid value: integer `-1`, expected u32"},
    Case{At::simulation, R"({"reservoirs": [1.0]})", "invalid type: floating point `1.0`, expected u32"},
    Case{At::simulation, R"({"processes": null})", "invalid type: null, expected a sequence"},
    Case{At::simulation, R"({"progress": "Time"})", "unknown variant `Time`, expected `time` or `extent`"},
    Case{At::simulation, R"({"name": "s", "reservoirs": [], "processes": [], "progress": {"extent": null}})",
         ""},
    Case{At::simulation, "5", "invalid type: integer `5`, expected struct Simulation"},
    Case{At::stop, R"({"value": 1, "comparison": "less", "subject": ["time"]})", ""},
    Case{At::stop, R"([["time"], "less", 1])", ""},
    Case{At::stop, R"([["time"], "less"])",
         "invalid length 2, expected struct StopCondition with 3 elements"},
    Case{At::stop, R"({"subject": ["time"], "comparison": "less"})", "missing field `value`"},
    Case{At::stop, R"({})", "missing field `subject`"},
    Case{At::stop, R"({"subject": ["time"], "comparison": "lt", "value": 1})",
         "unknown variant `lt`, expected one of `less`, `less_equal`, `greater`, `greater_equal`, "
         "`equal`, "
         "`not_equal`"},
    Case{At::stop, R"({"subject": ["time"], "comparison": "less", "value": null})",
         "invalid type: null, expected f64"},
    Case{At::sample, R"({"id": 0, "name": "s", "element": "Cr", "compositions": [], "series": []})", ""},
    Case{At::sample, R"({"material": null, "material": "x"})", "duplicate field `material`"},
    Case{At::sample, R"({"series": [null]})", "invalid type: null, expected f64"},
    Case{At::sample, R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
    Case{At::sample, R"([0, "s", "Cr", [], [], null])",
         "invalid length 8, expected struct Sample with 10 elements"},
    Case{At::sample, R"([0, "s", "Cr", []])", "invalid length 4, expected struct Sample with 10 elements"},
    Case{At::sample, R"([0, "s", "Cr", [], [], null, null, null, null])",
         "invalid length 9, expected struct Sample with 10 elements"},
    Case{At::sample, R"([0, "s", "Cr", [], [1, 2], null, "standard", null, null, null])", ""},
    Case{At::identification,
         R"({"name": "i", "source": 0, "product": 1, "mode": "single", "candidates": []})", ""},
    Case{At::identification, R"({"product_is": null})", "expected value"},
    Case{At::identification, R"({"max_chain": 2.5})", "invalid type: floating point `2.5`, expected u32"},
    Case{At::identification, R"({"name": "i", "source": 0, "product": 1, "mode": "single"})",
         "missing field `candidates`"},
    Case{At::identification, R"({"name": "i", "product": 1})", "missing field `source`"},
    Case{At::identification, R"(["i", 0, 1, "chain", [], null, null, "product", null, null])",
         "invalid length 11, expected struct Identification with 13 elements"},
    Case{At::identification, R"(["i", 0, 1, "chain", [], null, null])",
         "invalid length 8, expected struct Identification with 13 elements"},
    Case{At::identification,
         R"(["i", 0, 1, "chain", [], null, null, "residue", null, null, null, null, null])", ""},
    Case{At::identification, R"({"mode": "double"})",
         "unknown variant `double`, expected one of `single`, `chain`, `rayleigh`, `hybrid`"},
    Case{At::backend,
         R"({"name": "b", "kind": "phreeqc", "input_path": "in", "mode": "series", "exports": []})", ""},
    Case{At::backend, R"({"name": "b", "kind": "phreeqc", "input_path": "in", "mode": "series"})",
         "missing field `exports`"},
    Case{At::backend, R"({"name": "b", "input_path": "in"})", "missing field `kind`"},
    Case{At::backend, R"({"kind": "PHREEQC"})", "unknown variant `PHREEQC`, expected `phreeqc`"},
    Case{At::backend, R"({"kind": null})", "expected value"},
    Case{At::backend, R"({"mode": "batch"})", "unknown variant `batch`, expected `oneshot` or `series`"},
    Case{At::backend, R"(["b", "phreeqc", "in", null, "oneshot", []])", ""},
    Case{At::backend, R"(["b", "phreeqc", "in", "oneshot", []])", "expected value"},
    Case{At::backend_export, R"({"column": "c", "parameter": 4294967295})", ""},
    Case{At::backend_export, R"({"column": "c", "parameter": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
    Case{At::backend_export, R"({"column": "c", "parameter": 1.5})",
         "invalid type: floating point `1.5`, expected u32"},
    Case{At::export_, R"({})", "missing field `format`"},
    Case{At::export_, R"(["csv"])", "invalid length 1, expected struct Export with 2 elements"},
    Case{At::export_, R"({"format": "csv", "Path": "x"})", "missing field `path`"},
    Case{At::export_, R"({"format": "xls", "path": "x"})",
         "unknown variant `xls`, expected one of `qdrf`, `csv`, `json`"}};

// These records are read member by member, and required fields are looked for only at the end.
// `{"heavy_mass": 65536}` therefore reports the value that does not fit u16 and not the missing
// `id`. A member given as `null` has still been given, so `{"location": null, "location": 1}` is a
// duplicate. Skipped members have to be well formed: `{"comment": [1,]}` fails with "expected
// value".
INSTANTIATE_TEST_SUITE_P(Records, ReaderMessages, ::testing::ValuesIn(kRecordsReaderMessages),
                         test_support::named_by(kRecordsReaderMessages, context_and_snippet));

// The worked examples whose position is given exactly.
struct Placed {
    // The whole document, taken as it stands, since any text put around it would shift the
    // columns. Columns count from 1 and start again on each line; column 0 in the first example
    // means that nothing was read.
    const char* text;
    // The message with its " at line L column C" ending, unlike `Case::message`, which has no
    // position.
    const char* error;
};

// Separate from `ReaderMessages` because its parameter is a complete document with a placed error,
// and its names come from the text alone.
class ReaderPositions : public ::testing::TestWithParam<Placed> {};

TEST_P(ReaderPositions, PlacesErrorExactly) {
    const Placed& c = GetParam();
    auto result = model_graph_from_json(c.text);
    // Stops the test when the document reads, because asking an `expected` that holds a value for
    // its error is undefined behaviour.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().text(), c.error) << c.text;
}

// A missing field is placed at the bracket that ends its record: in `{"simulation": {"name":
// "s"}}` the inner brace is character 28. A duplicate is placed after its key and any white space
// before the colon, so `"meta" :` gives column 20, where the colon is at 21. For internally tagged
// values the place depends on what follows: the subject without `species` is at 138, just before
// the comma, when another member follows, but at 173, the brace of the stop condition, when it
// comes last. An unknown tag is placed at the tag itself, as with `volumes` at 45.
const std::vector<Placed> kExamplesReaderPositions = {
    Placed{"", "EOF while parsing a value at line 1 column 0"},
    Placed{"   ", "EOF while parsing a value at line 1 column 3"},
    Placed{"{} x", "trailing characters at line 1 column 4"},
    Placed{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    Placed{R"({"simulation": {"name": "s"}})", "missing field `reservoirs` at line 1 column 28"},
    Placed{R"({"simulation": {"name": "s", "name": "t"}})", "duplicate field `name` at line 1 column 35"},
    Placed{R"({"simulation": ["s", [], [], null, "time"]})",
           "invalid length 5, expected struct Simulation with 6 elements at line 1 column 42"},
    Placed{
        R"({"simulation": {"name": "s", "reservoirs": [], "processes": [], "progress": "time", "stop": {"subject": {"kind": "amount", "reservoir": 0}, "comparison": "less", "value": 1}}})",
        "missing field `species` at line 1 column 138"},
    Placed{
        R"({"simulation": {"name": "s", "reservoirs": [], "processes": [], "progress": "time", "stop": {"comparison": "less", "value": 1, "subject": {"kind": "amount", "reservoir": 0}}}})",
        "missing field `species` at line 1 column 173"},
    Placed{R"({"meta": null})", "invalid type: null, expected struct Meta at line 1 column 13"},
    Placed{R"({"meta": {}, "meta" : 1})", "duplicate field `meta` at line 1 column 20"},
    Placed{"{\"meta\": {\"subtitle\"\n  : 1}}",
           "unknown field `subtitle`, expected one of `title`, `author`, `date`, `version`, `language`, "
           "`description`, `license`, `reference` at line 2 column 2"},
    Placed{R"({"parameters": {}})", "invalid type: map, expected a sequence at line 1 column 15"},
    Placed{"[{}, [null, null, [], null, \"1.4\"], {}, [], [], [], [], [], [], [], [], [], null, [], "
           "null, [], 7]",
           "trailing characters at line 1 column 97"},
    Placed{R"({"names": [], "x": {"a": "b	"}})",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 27"},
    // An error in a buffered "of" is placed after the Expr's own closing step.
    Placed{R"({"parameters": [{"id": 0, "name": "k", "value": {"of": -1, "kind": "parameter"}}]})",
           "invalid value: integer `-1`, expected u32 at line 1 column 79"},
    Placed{R"({"parameters": [{"id": 0, "name": "k", "value": {"of": -1, "kind": "parameter" , "x": 1}}]})",
           "invalid value: integer `-1`, expected u32 at line 1 column 79"},
    Placed{R"({"outputs": [{"variable": {"of": {"reservoir": 0}, "kind": "amount"}, "label": "t"}]})",
           "missing field `species` at line 1 column 68"},
    Placed{R"({"outputs": [{"variable": {"kind": "amount", "of": {"reservoir": 0}}, "label": "t"}]})",
           "missing field `species` at line 1 column 67"},
    // A variant reader's error is placed by the record holding the tagged value.
    Placed{R"({"processes": [{"kinetics": {"rate": {"kind": "zero_order"}}}]})",
           "missing field `constant` at line 1 column 60"},
    Placed{R"({"processes": [{"kind": {"kind": "uptake"}  , "id": 0}]})",
           "missing field `reactant` at line 1 column 44"},
    Placed{R"({"reservoirs": [[0, "r", ["volume"],  null, [], []]]})",
           "invalid length 0, expected struct variant Extent::Volume with 1 element at line 1 column 38"},
    Placed{R"({"reservoirs": [{"extent": {"kind": "volumes"}}]})",
           "unknown variant `volumes`, expected `volume` or `mass` at line 1 column 45"}};

// The member pointer serves as the naming function, so each test is named after its document.
// There is no context to add, as the document is not assembled from parts.
INSTANTIATE_TEST_SUITE_P(Examples, ReaderPositions, ::testing::ValuesIn(kExamplesReaderPositions),
                         test_support::named_by(kExamplesReaderPositions, &Placed::text));

// Fixes the limit from both sides with the nearest depths this shape can make. Each negation adds
// two open brackets, so the total goes from 126 to 128, and a document with 127 open brackets is
// not covered here.
TEST(ModelReader, NestingBudgetBoundsExpressions) {
    // Builds one parameter whose value is a constant under `depth` negations. Three brackets open
    // around the value (root, list and record), each negation opens two (the expression and its
    // `of`), and the constant opens one, which makes 4 + 2 * depth open at once.
    auto nested = [](int depth) {
        std::string value = R"({"kind": "constant", "of": 1})";
        for (int i = 0; i < depth; ++i) {
            // Wraps from the inside out, so that the constant ends up innermost and all opening
            // brackets stand before the first closing one. The count further down relies on that.
            value = R"({"kind": "unary", "of": {"op": "negate", "operand": )" + value + "}}";
        }
        return R"({"parameters": [{"id": 0, "name": "k", "value": )" + value + "}]}";
    };
    // 4 + 2 * 61 = 126 open brackets at the deepest point, which the reader accepts.
    EXPECT_TRUE(model_graph_from_json(nested(61)).has_value());
    // 4 + 2 * 62 = 128, so the bracket that goes too far is the one that opens the constant
    // itself.
    auto deep = model_graph_from_json(nested(62));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
    // The column is that of the 128th opening bracket.
    const std::string text = nested(62);
    // Counts opening brackets only and takes nothing off for closing ones. That equals the depth
    // here, because nothing is closed before the innermost value. No string in the document
    // contains a bracket, so strings need no special treatment.
    size_t braces = 0;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The count goes up only when the character is an opening bracket, because `&&` skips the
        // increment otherwise. At the 128th the loop has to stop.
        if ((text[i] == '{' || text[i] == '[') && ++braces == 128) {
            // The document is a single line, so the column is the index plus one. If there were
            // fewer than 128 brackets, `column` would stay 0 and the comparison below would show
            // it.
            column = i + 1;
            break;
        }
    }
    EXPECT_EQ(deep.error().column, column);
}

// The tables only tell whether a document reads; this test also looks at what arrives in the
// graph. It reads one document twice, first with a faulty pool and then with that pool repaired,
// so the same text serves for an error deep inside a record and for the values.
TEST(ModelReader, ReadsValuesOfEveryForm) {
    // Mixes the forms on purpose: records as arrays and as objects, fields out of order, tags
    // after their payload, a tag as a map with one null member, and integers where the field is a
    // floating point number. In the buffered rate law the variants are also given by index: `[3,
    // null]` is the time and `[1, 4]` is parameter 4.
    const std::string text = R"({
      "parameters": [[3, "k", null, ["binary", {"rhs": ["parameter", 0], "op": {"multiply": null}, "lhs": {"of": 2, "kind": "constant"}}]]],
      "reservoirs": [{"parameters": [0], "pools": [["molality", 1]], "name": "r", "id": 0,
                      "extent": ["mass", 3], "temperature_k": 298}],
      "processes": [{"id": 0, "name": "p", "open_system": true, "parameters": [], "fractionations": [],
                     "kind": {"mode": "oxidation", "kind": "transfer", "product": 2, "reactant": 1},
                     "kinetics": [{"constant": {"of": {"lhs": ["time", null], "rhs": [3, null], "op": "add"}, "kind": "binary"},
                                   "half_saturation": [1, 4], "kind": "monod"}]}],
      "outputs": [[["pool_composition", {"isotope": 2, "species": 1, "reservoir": 0}], "x"]]
    })";
    auto graph = model_graph_from_json(text);
    ASSERT_FALSE(graph.has_value());  // the pool lacks its compositions
    // The array form of a pool begins with the species id, so the string is met at that place and
    // its type is reported before the number of elements matters.
    EXPECT_EQ(graph.error().message, "invalid type: string \"molality\", expected u32");

    std::string fixed = text;
    // The pattern is exactly 17 characters long, from the two opening to the two closing brackets.
    // Changing the pool in the text above means changing the pattern and this length with it. The
    // new pool has species 0, the former amount as its second element and an empty list of
    // compositions.
    fixed.replace(fixed.find("[[\"molality\", 1]]"), 17, "[[0, [\"molality\", 1], []]]");
    auto ok = model_graph_from_json(fixed);
    // Has to stop the test on failure, because the graph is taken from `ok` in the next line; the
    // error is printed with its position.
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    const ModelGraph& g = *ok;
    ASSERT_EQ(g.parameters.size(), 1u);
    EXPECT_EQ(g.parameters[0].id, 3u);
    // The source names `rhs` before `op` and `lhs`, so this shows that operands are placed by name
    // and not by order of arrival: the constant 2 is on the left and parameter 0 on the right.
    EXPECT_EQ(g.parameters[0].value,
              Expr::binary(BinaryOp::multiply, Expr::constant(2.0), Expr::parameter(0)));
    ASSERT_EQ(g.reservoirs.size(), 1u);
    // The extent was written as `["mass", 3]`; the integer is taken for the floating point field
    // and compares equal to 3.0.
    EXPECT_EQ(g.reservoirs[0].extent, Extent(ExtentMass{3.0}));
    EXPECT_EQ(g.reservoirs[0].temperature_k, 298.0);
    EXPECT_EQ(g.reservoirs[0].pools[0].amount, (Amount{AmountKind::molality, 1.0}));
    ASSERT_EQ(g.processes.size(), 1u);
    // The source gives `mode`, then `kind`, then `product` 2 and `reactant` 1. The expected value
    // lists reactant and product in declared order, so exchanged ids would be noticed, as they
    // differ.
    EXPECT_EQ(g.processes[0].kind, ProcessKind(ProcessTransfer{1, 2, TransferMode::oxidation}));
    ASSERT_TRUE(g.processes[0].kinetics.has_value());
    // Checks that buffered values are rebuilt in full: the `monod` tag came after both of its
    // expressions, and one of those had its own `of` before `kind`. Both ways of writing the time,
    // `["time", null]` and `[3, null]`, have to give the same expression.
    EXPECT_EQ(
        g.processes[0].kinetics->rate,
        RateLaw(RateMonod{Expr::binary(BinaryOp::add, Expr::time(), Expr::time()), Expr::parameter(4)}));
    ASSERT_EQ(g.outputs.size(), 1u);
    // The three ids are all different and were written in reverse, isotope 2, species 1, reservoir
    // 0, so that a mix-up between any two of them would fail the comparison.
    EXPECT_EQ(g.outputs[0].variable, Variable(VariablePoolComposition{0, 1, 2}));
}

}  // namespace
}  // namespace zrl::ir
