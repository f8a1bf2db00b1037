// The process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/platform/result.h"

namespace shell::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; an empty value is present.
    virtual std::optional<std::string> get(std::string_view name) = 0;
    virtual Status set(std::string_view name, std::string_view value) = 0;
    virtual Status unset(std::string_view name) = 0;
    // Every variable, as name and value, in the order the process holds them.
    virtual std::vector<std::pair<std::string, std::string>> snapshot() = 0;
};

}  // namespace shell::platform
