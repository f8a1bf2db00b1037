// The conformance profile of a block; a command's --profile names what a source may use
// beyond core.
#pragma once

#include <cstdint>

namespace zrl::sema {

enum class Profile : uint8_t { Core, Identification, Extended };

}  // namespace zrl::sema
