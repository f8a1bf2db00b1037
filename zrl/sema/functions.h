// The functions an expression may call; the lowering knows no others.
#pragma once

#include <array>
#include <string_view>

namespace zrl::sema {

inline constexpr std::array<std::string_view, 8> EXPRESSION_FUNCTIONS = {
    "exp", "ln", "log10", "sqrt", "abs", "pow", "min", "max",
};

constexpr bool is_expression_function(std::string_view name) {
    for (std::string_view f : EXPRESSION_FUNCTIONS) {
        if (f == name) return true;
    }
    return false;
}

}  // namespace zrl::sema
