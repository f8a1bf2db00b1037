// What option parsing gives a command body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zrl/sema/profile.h"

namespace zrl::driver {

struct CommandOptions {
    std::vector<std::string> files;  // positional arguments in their order
    sema::Profile profile = sema::Profile::Core;
    std::optional<std::string> output;
    bool json = false;
    bool check = false;
};

}  // namespace zrl::driver
