/*
 * Runs the zoom commands against a fake platform with four windows, one of them the splash, and a
 * single monitor whose size and scale the cases replace. The checks read the JSON answer, the zoom
 * kept on each fake window and the lines on the error stream, so the reported factor and the
 * applied one are both pinned.
 */
#include "shell/commands/scale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/platform/fake/fake_platform.h"

namespace shell::commands {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        monitor(1920, 1080, 1.5);
        for (const char* label : {"splashscreen", "main", "panneau-1", "panneau-3"}) {
            platform::WindowConfig c;
            c.label = label;
            ASSERT_TRUE(fake.windows.create_window(c));
        }
    }
    // Replaces the whole list, so the fake holds one monitor, which is also the primary one.
    void monitor(std::uint32_t w, std::uint32_t h, double s) {
        fake.windows.monitor_list = {platform::Monitor{"DP-1", 0, 0, w, h, s}};
        fake.windows.primary_index = 0;
    }
    double zoom(const char* label) { return fake.windows.window(label)->zoom; }

    // Must stay declared before `platform`, whose initialiser calls it: members are built in
    // declaration order.
    platform::fake::FakePlatform fake;
    platform::Platform platform = fake.platform();
};

TEST_F(ScaleTest, DefinirLimitsTheFactorAndAppliesItToEveryWindowButTheSplash) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> facteur;
        std::uint32_t width, height;
        double scale;
        double applied;
    };
    // -1 is finite and so goes to the lower limit 0.5, while NaN and both infinities give 1. The
    // rows without a factor change the monitor to vary the automatic zoom.
    const Case cases[] = {
        {3, 1920, 1080, 1.5, 2.0},
        {0.1, 1920, 1080, 1.5, 0.5},
        {1.25, 1920, 1080, 1.5, 1.25},
        {-1, 1920, 1080, 1.5, 0.5},
        {std::nan(""), 1920, 1080, 1.5, 1.0},
        {inf, 1920, 1080, 1.5, 1.0},
        {-inf, 1920, 1080, 1.5, 1.0},
        {std::nullopt, 1920, 1080, 1.5, 0.8},  // the automatic zoom
        {std::nullopt, 1920, 1080, 1.25, 0.96},
        {std::nullopt, 1366, 768, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        monitor(c.width, c.height, c.scale);
        // 1.7 is none of the expected factors, so a window the command missed shows up, and the
        // splash must still have it.
        for (auto& w : fake.windows.window_list) w->zoom = 1.7;
        const auto r = echelle_definir(platform, "panneau-3", c.facteur);
        ASSERT_TRUE(r) << r.error();
        EXPECT_DOUBLE_EQ((*r)["applique"].get<double>(), c.applied);
        for (const char* label : {"main", "panneau-1", "panneau-3"})
            EXPECT_DOUBLE_EQ(zoom(label), c.applied) << label;
        EXPECT_EQ(zoom("splashscreen"), 1.7);
    }
}

TEST_F(ScaleTest, InfoMeasuresTheInvokingWindowsMonitor) {
    struct Case {
        std::uint32_t width, height;
        double scale;
        const char* answer;
    };
    const Case cases[] = {
        {3840, 2160, 2.0, R"({"largeur":3840,"hauteur":2160,"systeme":2.0,"auto":1.0,"applique":0.0})"},
        {1920, 1080, 1.5, R"({"largeur":1920,"hauteur":1080,"systeme":1.5,"auto":0.8,"applique":0.0})"},
    };
    for (const Case& c : cases) {
        monitor(c.width, c.height, c.scale);
        // The zoom already on the window is not part of the measure: `applique` stays 0 because
        // this command applies nothing.
        fake.windows.window("main")->zoom = 1.25;
        EXPECT_EQ(echelle_info(platform, "main")->dump(), c.answer);
    }
}

TEST_F(ScaleTest, WithoutAMonitor) {
    fake.windows.window("main")->monitor_index.reset();
    const char* none = R"({"largeur":0,"hauteur":0,"systeme":1.0,"auto":1.0,"applique":0.0})";
    EXPECT_EQ(echelle_info(platform, "main")->dump(), none);
    // Exactly one line, since the command asks for the monitor once.
    EXPECT_THAT(fake.console.err_lines, ElementsAre("[Échelle] Aucun moniteur rendu par current_monitor"));

    // The automatic zoom needs the monitor: nothing changes.
    EXPECT_EQ(echelle_definir(platform, "main", std::nullopt).error(), "moniteur illisible");
    for (const auto& w : fake.windows.window_list) EXPECT_EQ(w->zoom, 1.0);

    // A chosen factor is applied all the same and reported with the empty measure.
    const auto r = echelle_definir(platform, "main", 1.5);
    EXPECT_EQ(r->dump(), R"({"largeur":0,"hauteur":0,"systeme":1.0,"auto":1.0,"applique":1.5})");
    EXPECT_EQ(zoom("panneau-1"), 1.5);

    // So is it when the invoking window is gone.
    EXPECT_EQ(echelle_definir(platform, "panneau-4", 0.75)->dump(),
              R"({"largeur":0,"hauteur":0,"systeme":1.0,"auto":1.0,"applique":0.75})");
    // No window has the label `panneau-4`, so `main` got its zoom from the loop over the other
    // windows.
    EXPECT_EQ(zoom("main"), 0.75);
}

TEST_F(ScaleTest, AWindowThatRefusesTheZoomIsReportedAndTheOthersAreStillZoomed) {
    // The refusing window is not the invoking one, so the failure arises inside the loop, which
    // has to go on.
    fake.windows.window("panneau-1")->fail_with = "window closed";
    const auto r = echelle_definir(platform, "main", 0.9);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ((*r)["applique"].get<double>(), 0.9);
    EXPECT_EQ(zoom("main"), 0.9);
    EXPECT_EQ(zoom("panneau-3"), 0.9);
    EXPECT_THAT(fake.console.err_lines, Contains("[Échelle] with_webview indisponible : window closed"));
}

}  // namespace
}  // namespace shell::commands
