// Notes on the reserved blocks, whose statements nothing checks or reads.
#include "zrl/sema/analysis.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/validation_messages.h"

namespace zrl::sema {
namespace {

const BlockSpec* find_exact_keyword(std::string_view keyword) {
    for (const BlockSpec& spec : BLOCK_CATALOGUE) {
        if (spec.keyword == keyword) return &spec;
    }
    return nullptr;
}

}  // namespace

std::optional<ReservedBlock> reserved_block(const syntax::SyntaxTree& tree, const syntax::Block& block) {
    std::string upper(tree.text(block.keyword));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const BlockSpec* spec = find_exact_keyword(upper);
    if (!spec || spec->documented) return std::nullopt;
    return ReservedBlock{std::move(upper), block.keyword_span(), true};
}

diagnostics::DiagnosticList unhonoured_block_notes(const syntax::SyntaxTree& tree, Profile profile) {
    diagnostics::DiagnosticList notes;
    for (const syntax::Block& block : tree.blocks) {
        auto reserved = reserved_block(tree, block);
        if (!reserved) continue;
        const BlockSpec* spec = find_exact_keyword(reserved->keyword);
        if (spec->profile != Profile::Core && spec->profile != profile) continue;
        diagnostics::push_diagnostic(notes, make_diagnostic(ValidationMessage::ReservedBlock,
                                                            reserved->keyword_span, {reserved->keyword}));
    }
    return notes;
}

}  // namespace zrl::sema
