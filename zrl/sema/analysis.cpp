#include "zrl/sema/analysis.h"

#include "zrl/sema/validation.h"

namespace zrl::sema {

Analysis analyse(const syntax::SyntaxTree& tree, Profile profile) {
    Analysis analysis{resolve_names(tree, profile), {}};
    analysis.diagnostics = analysis.resolution.diagnostics;
    diagnostics::extend_diagnostics(analysis.diagnostics,
                                    build_validation_context(tree, analysis.resolution));
    return analysis;
}

}  // namespace zrl::sema
