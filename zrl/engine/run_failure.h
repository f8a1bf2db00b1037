// The engine's failure value: the first one ends a run and becomes its only diagnostic.
#pragma once

#include <expected>
#include <string>

namespace zrl::engine {

struct RunFailure {
    std::string message;
    std::string code;  // "ZR" and three digits
};

template <class T>
using RunResult = std::expected<T, RunFailure>;

inline std::unexpected<RunFailure> run_failure(std::string code, std::string message) {
    return std::unexpected(RunFailure{std::move(message), std::move(code)});
}

}  // namespace zrl::engine
