// Display texts of the conformance profiles, indexed by enumeration value.
#include <array>

#include "zrl/sema/block_catalogue.h"

namespace zrl::sema {
namespace {

constexpr std::array<std::string_view, 3> kProfileNames = {"Core", "Identification", "Extended"};

}  // namespace

std::string_view profile_display(Profile profile) {
    return kProfileNames.at(static_cast<size_t>(profile));
}

}  // namespace zrl::sema
