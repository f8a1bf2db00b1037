// Printers of the syntax tree: the JSON document of `parse --json` and the plain outline of
// `parse`.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "zrl/syntax/tree.h"

namespace zrl::syntax {

// The whole document, ending with a line feed. `source` is the text the tree was parsed from.
base::OutputBuffer write_syntax_tree_json(const SyntaxTree& tree, std::string_view source);

// The same document cut at block boundaries into `count` slices (at least one) of about equal
// size, so that several threads can each write one: the texts of the slices, in order, are
// write_syntax_tree_json's text byte for byte. A slice may hold no block (more slices than
// blocks, or a block outweighing its share); its text is then empty, or the document's
// opening or closing alone. The tree and the source must outlive the slices.
class SyntaxTreeJsonSlices {
public:
    SyntaxTreeJsonSlices(const SyntaxTree& tree, std::string_view source, size_t count);

    size_t count() const { return texts_.size(); }
    // Writes the text of slice `i`; different slices may be written at the same time.
    void write(size_t i);
    const base::OutputBuffer& text(size_t i) const { return texts_[i]; }
    // The texts of all slices in order.
    std::vector<std::string_view> views() const;
    // Frees the text of slice `i`.
    void release(size_t i) { base::OutputBuffer gone = std::move(texts_[i]); }

private:
    const SyntaxTree& tree_;
    std::string_view source_;
    std::vector<base::OutputBuffer> texts_;
    std::vector<size_t> first_block_;  // of each slice, and the count of blocks last
};

void write_statement_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                          const Statement& statement, size_t indent);
void write_value_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                      std::span<const Value> values);
void write_expr_json(base::OutputBuffer& out, const SyntaxTree& tree, ExprId expr);
std::string write_json_string(std::string_view text);

// One line per block (keyword, space, name) and one per top-level statement key.
std::string write_syntax_tree_plain(const SyntaxTree& tree);

}  // namespace zrl::syntax
