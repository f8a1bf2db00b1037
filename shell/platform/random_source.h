// The operating system's cryptographically secure random bytes.
#pragma once

#include <cstddef>
#include <span>

#include "shell/platform/result.h"

namespace shell::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills all of `out`, or fails without a partial result being usable.
    virtual Status fill(std::span<std::byte> out) = 0;
};

}  // namespace shell::platform
