#include "shell/platform/window_placement.h"

#include <gtest/gtest.h>

namespace shell::platform {
namespace {

TEST(CentredIn, KeepsTheTopLeftCornerOnTheArea) {
    struct Case {
        ScreenArea area;
        std::int32_t width, height;
        WindowCorner corner;
    };
    const Case cases[] = {
        {{0, 0, 1280, 720}, 1240, 680, {20, 20}},        // fits: centred
        {{0, 0, 960, 540}, 920, 600, {20, 0}},           // taller than the screen: top edge
        {{0, 0, 960, 540}, 1291, 600, {0, 0}},           // larger both ways: top-left corner
        {{0, 0, 1280, 720}, 1280, 720, {0, 0}},          // exactly the screen
        {{0, 27, 1280, 693}, 1240, 680, {20, 33}},       // a work area below a top panel
        {{0, 27, 1280, 693}, 520, 760, {380, 27}},       // a panel taller than the work area
        {{1920, 0, 1280, 1024}, 800, 600, {2160, 212}},  // a monitor right of the primary one
        {{-1280, -200, 1280, 720}, 1400, 900, {-1280, -200}},
        {{0, 0, 1001, 601}, 1000, 600, {0, 0}},  // half a pixel to spare rounds down
        {{0, 0, 800, 600}, 0, 0, {400, 300}},
    };
    for (const Case& c : cases) {
        const WindowCorner got = centred_in(c.area, c.width, c.height);
        EXPECT_EQ(got, c.corner) << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height
                                 << " window " << c.width << "x" << c.height << " → " << got.x << ","
                                 << got.y;
    }
}

}  // namespace
}  // namespace shell::platform
