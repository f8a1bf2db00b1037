// The standard output and error streams, one line at a time.
#pragma once

#include <string_view>

namespace shell::platform {

class Console {
public:
    virtual ~Console() = default;
    // Writes `line` and a line feed on the standard output.
    virtual void out(std::string_view line) = 0;
    // Writes `line` and a line feed on the error stream.
    virtual void err(std::string_view line) = 0;
};

}  // namespace shell::platform
