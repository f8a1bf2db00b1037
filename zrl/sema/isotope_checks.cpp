// Checks of values written as isotope ratios and of delta lines.
#include <string>

#include "zrl/sema/isotope.h"
#include "zrl/sema/validation.h"
#include "zrl/sema/validation_messages.h"

namespace zrl::sema {

// A ratio that parses is accepted without a look at its masses, so equal ones such as 53Cr/53Cr
// pass here. A failed parse gives exactly one diagnostic at the caller's span.
void check_isotope_ratio(ValidationContext& ctx, std::string_view text, diagnostics::Span span) {
    const auto ratio = parse_isotope_ratio(text);
    if (ratio) return;
    if (ratio.error().kind == RatioError::Kind::Malformed) {
        diagnostics::push_diagnostic(ctx.diagnostics,
                                     make_diagnostic(ValidationMessage::MalformedRatio, span));
    } else {
        // The numerator's element goes first: 53Cr/52Fe passes Cr, then Fe.
        diagnostics::push_diagnostic(
            ctx.diagnostics,
            make_diagnostic(ValidationMessage::DifferentElements, span,
                            {ratio.error().numerator_element, ratio.error().denominator_element}));
    }
}

// The tests run from the key's form to its declared system to a standard, and each failure
// returns, so a line gets at most one diagnostic.
void validate_delta_line(ValidationContext& ctx, const syntax::Statement& statement) {
    const diagnostics::Span span = statement.key.span();
    const std::string_view key = ctx.text(statement.key.text);
    std::optional<IsotopeSymbol> isotope;
    // A bare "delta" passes the prefix test and is left to fail as an isotope with no text.
    if (key.size() >= 5 && key.substr(0, 5) == "delta") isotope = parse_isotope(key.substr(5));
    if (!isotope) {
        diagnostics::push_diagnostic(ctx.diagnostics,
                                     make_diagnostic(ValidationMessage::MalformedDelta, span));
        return;
    }
    // Built from the parsed number, so leading zeros are gone: delta053Cr is reported with 53.
    const std::string mass = std::to_string(isotope->mass);
    const IsotopeSystemEntry* system = nullptr;
    for (const IsotopeSystemEntry& entry : ctx.facts->isotope_systems) {
        // Only the numerator is compared: delta53Cr needs a system with 53Cr on top, and the first
        // such entry decides.
        if (entry.element == isotope->element && entry.numerator_mass == isotope->mass) {
            system = &entry;
            break;
        }
    }
    if (!system) {
        diagnostics::push_diagnostic(ctx.diagnostics, make_diagnostic(ValidationMessage::NoRatioDeclared,
                                                                      span, {mass, isotope->element}));
        return;
    }
    if (system->standard && ctx.facts->standard_set.contains(*system->standard)) return;
    // The databases are read by build, which converts the delta with their standard.
    if (ctx.facts->has_database) return;
    if (ctx.facts->relative_mode) return;
    diagnostics::push_diagnostic(
        ctx.diagnostics, make_diagnostic(ValidationMessage::NoStandard, span, {mass, isotope->element}));
}

}  // namespace zrl::sema
