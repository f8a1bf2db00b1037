/*
 * Turns a parsed tree into one analysis result by running name resolution and validation together,
 * then merging their findings. The validation object is passed into the resolver, which drives it,
 * and is emptied only once resolution has returned. A final scan, made only when source text is
 * given, reports numbers that overflowed.
 */
#include "zrl/sema/analysis.h"

#include <cmath>

#include "zrl/sema/validation.h"
#include "zrl/sema/validation_messages.h"

namespace zrl::sema {

Analysis analyse(const syntax::SyntaxTree& tree, Profile profile, std::string_view source, size_t workers) {
    // Validation runs inside resolution's walks, block by block; its diagnostics still follow
    // all of the resolver's.
    Validation validation(tree);
    Analysis analysis{resolve_names(tree, profile, &validation, workers), {}};
    // A copy, so that the resolution keeps its own list without the validation findings added
    // next.
    analysis.diagnostics = analysis.resolution.diagnostics;
    diagnostics::extend_diagnostics(analysis.diagnostics, validation.take_diagnostics());
    if (!source.empty())
        diagnostics::extend_diagnostics(analysis.diagnostics, non_finite_numbers(tree, source));
    return analysis;
}

diagnostics::DiagnosticList non_finite_numbers(const syntax::SyntaxTree& tree, std::string_view source) {
    diagnostics::DiagnosticList out;
    auto report = [&](diagnostics::Span span) {
        diagnostics::push_diagnostic(
            out, make_diagnostic(ValidationMessage::NumberTooLarge, span, {syntax::span_text(source, span)}));
    };
    for (const syntax::Value& v : tree.values) {
        if (v.kind == syntax::SyntaxValueKind::Number && !std::isfinite(double(v.number()))) report(v.span);
    }
    // Literals inside expressions are stored apart from the property values, hence the second
    // pass.
    for (const syntax::SyntaxExpr& e : tree.exprs) {
        const auto* n = e.as<syntax::NumberExpr>();
        if (n != nullptr && !std::isfinite(double(n->value))) report(e.span);
    }
    return out;
}

}  // namespace zrl::sema
