// Printers of the syntax tree: the JSON document of `parse --json` and the plain outline of
// `parse`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "zrl/syntax/tree.h"

namespace zrl::syntax {

// The whole document, ending with a line feed. `source` is the text the tree was parsed from.
base::OutputBuffer write_syntax_tree_json(const SyntaxTree& tree, std::string_view source);

void write_statement_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                          const Statement& statement, size_t indent);
void write_value_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                      std::span<const Value> values);
void write_expr_json(base::OutputBuffer& out, const SyntaxTree& tree, ExprId expr);
std::string write_json_string(std::string_view text);

// One line per block (keyword, space, name) and one per top-level statement key.
std::string write_syntax_tree_plain(const SyntaxTree& tree);

}  // namespace zrl::syntax
