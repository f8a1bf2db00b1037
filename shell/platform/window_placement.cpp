#include "shell/platform/window_placement.h"

namespace shell::platform {
namespace {

std::int32_t centred(std::int32_t start, std::int32_t length, std::int32_t size) {
    const std::int64_t spare = std::int64_t{length} - size;
    return spare <= 0 ? start : static_cast<std::int32_t>(start + spare / 2);
}

}  // namespace

WindowCorner centred_in(const ScreenArea& area, std::int32_t width, std::int32_t height) {
    return {centred(area.x, area.width, width), centred(area.y, area.height, height)};
}

}  // namespace shell::platform
