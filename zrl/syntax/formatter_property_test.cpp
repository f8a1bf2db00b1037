// Formatting never changes what a source means: on generated sources, the formatted text
// parses to the same tree (spans aside) and formats to itself.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zrl/syntax/formatter.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/tree_printer.h"

namespace zrl::syntax {
namespace {

// Writes each value as its kind and content in angle brackets, so a changed order, count or kind
// shows in the text. Number goes through number() instead of its source text; Qualified and Raw
// add nothing after the colon.
void dump_values(std::string& out, const SyntaxTree& tree, std::span<const Value> values) {
    for (const Value& v : values) {
        out += '<' + std::to_string(static_cast<int>(v.kind)) + ':';
        if (v.kind == SyntaxValueKind::Number) {
            out += std::to_string(v.number());
        } else if (v.kind != SyntaxValueKind::Qualified && v.kind != SyntaxValueKind::Raw) {
            out += tree.text(v.text());
        }
        out += '>';
    }
}

std::string expr_json(const SyntaxTree& tree, ExprId expr) {
    base::OutputBuffer json;
    write_expr_json(json, tree, expr);
    return json.str();
}

// Writes one line for the statement, then calls itself for nested ones. The body kind is printed
// even for bodies that no branch below handles, so a change of kind still shows.
void dump_statement(std::string& out, const SyntaxTree& tree, const Statement& s, int depth) {
    out.append(static_cast<size_t>(depth), '.');
    out += std::to_string(static_cast<int>(s.key.kind)) + std::string(tree.text(s.key.text));
    out += " body" + std::to_string(static_cast<int>(s.body_kind())) + ' ';
    if (const auto* v = s.as<ValuesBody>()) {
        dump_values(out, tree, tree.get(v->values));
        if (v->unit) out += " unit " + std::string(tree.text(tree.unit(v->unit)->text));
    } else if (const auto* l = s.as<ListBody>()) {
        dump_values(out, tree, tree.get(l->items));
    } else if (const auto* a = s.as<AssignmentBody>()) {
        out += expr_json(tree, a->expr);
    } else if (const ConditionBody* c = tree.condition(s)) {
        out += expr_json(tree, c->lhs);
        out += std::to_string(static_cast<int>(c->op));
        out += expr_json(tree, c->rhs);
    }
    out += '\n';
    // Children get one more dot than their parent, so a statement that moves to another level
    // changes the text even when the sequence of statements stays the same.
    if (const auto* n = s.as<NestedBody>()) {
        for (const Statement& child : tree.get(n->statements)) dump_statement(out, tree, child, depth + 1);
    }
}

// Two sources count as equal when these texts match. Only the tree goes in, without positions or
// diagnostics; a block with no name gets a dash.
std::string structure(std::string_view source) {
    const ParseOutput p = parse_source(source, 0);
    std::string out;
    for (const Block& b : p.tree.blocks) {
        out += std::string(p.tree.text(b.keyword)) + ' ' +
               (b.name ? std::string(p.tree.text(*b.name)) : "-") + '\n';
        for (const Statement& s : p.tree.get(b.statements)) dump_statement(out, p.tree, s, 1);
    }
    return out;
}

// The upper bounds of the picks are inclusive and written by hand, so they must follow the table
// sizes: 6 headers take 0 to 5, 12 statements 0 to 11.
std::string generate(std::mt19937& rng) {
    static const char* const kHeaders[] = {"RESERVOIR Tank", "SIMULATION",        "PROCESS Reduction",
                                           "SAMPLE S1",      "ISOTOPE_SYSTEM Cr", "# header comment"};
    static const char* const kStatements[] = {"volume 2 L",       "key",          "rate = -k * x^2",
                                              "d53Cr 0.5 permil", "source A 0.5", "list [a, b]",
                                              "stop when t > 10", "# comment",    "note \"text\"",
                                              "ratio 53Cr/52Cr",  "mass 1 kg",    "# deep # comment"};
    // The formatter counts width in bytes, so two spaces, two tabs and a space plus a tab are all
    // 2 wide.
    static const char* const kIndents[] = {"",   " ",    "  ",     "   ",      "    ",
                                           "\t", "\t\t", "      ", "        ", " \t"};
    static const char* const kEnds[] = {"\n", "\n", "\n", "\r\n", "  \n", "\t\n"};
    std::string s;
    const int lines = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int i = 0; i < lines; ++i) {
        const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
        if (pick == 0) {
            s += "\n";
        } else if (pick <= 2) {
            s += kHeaders[std::uniform_int_distribution<int>(0, 5)(rng)];
        } else {
            s += kIndents[std::uniform_int_distribution<int>(0, 9)(rng)];
            s += kStatements[std::uniform_int_distribution<int>(0, 11)(rng)];
        }
        // Pick 0 has already added a newline, so this can turn it into two blank lines. The last
        // line gets an end only half the time, to cover text that stops without one.
        if (i + 1 < lines || std::uniform_int_distribution<int>(0, 1)(rng))
            s += kEnds[std::uniform_int_distribution<int>(0, 5)(rng)];
    }
    return s;
}

// The fixed seed repeats the same sources on every run with a given standard library. ASSERT stops
// at the first failing source, so the output shows just that one.
TEST(FormatterProperty, PreservesTreeAndIsIdempotent) {
    std::mt19937 rng(20261221);
    for (int i = 0; i < 5000; ++i) {
        const std::string source = generate(rng);
        const std::string once = format_source(source);
        ASSERT_EQ(format_source(once), once) << "not idempotent for:\n" << source;
        ASSERT_EQ(structure(once), structure(source)) << "meaning changed for:\n"
                                                      << source << "\nformatted:\n"
                                                      << once;
    }
}

}  // namespace
}  // namespace zrl::syntax
