// Notes on the reserved blocks, whose statements nothing checks or reads.
#include "zrl/sema/analysis.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/validation_messages.h"

namespace zrl::sema {
// Catalogue keywords are upper case, so a keyword upper-cased matches one exactly when it
// matches under ASCII case folding.
std::optional<ReservedBlock> reserved_block(const syntax::SyntaxTree& tree, const syntax::Block& block) {
    const BlockSpec* spec = find_block_spec(tree.text(block.keyword));
    if (!spec || spec->documented) return std::nullopt;
    return ReservedBlock{std::string(spec->keyword), block.keyword_span(), true};
}

diagnostics::DiagnosticList unhonoured_block_notes(const syntax::SyntaxTree& tree, Profile profile) {
    diagnostics::DiagnosticList notes;
    for (const syntax::Block& block : tree.blocks) {
        const BlockSpec* spec = find_block_spec(tree.text(block.keyword));
        if (!spec || spec->documented) continue;
        if (spec->profile != Profile::Core && spec->profile != profile) continue;
        diagnostics::push_diagnostic(
            notes, make_diagnostic(ValidationMessage::ReservedBlock, block.keyword_span(), {spec->keyword}));
    }
    return notes;
}

}  // namespace zrl::sema
