// The error value of platform operations.
#pragma once

#include <expected>
#include <string>

namespace shell::platform {

// Success, or the platform's error text.
using Status = std::expected<void, std::string>;

}  // namespace shell::platform
