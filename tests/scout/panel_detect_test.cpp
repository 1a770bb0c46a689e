#include <gtest/gtest.h>

#include "scout/panel_detect.hpp"

namespace qivo::scout {
namespace {

// Green levels with B = R = 0: brightness 5 × G. 216 is dark (1080); 220 is
// just not (1100), too close to make a visible step; 255 is bright.
constexpr std::uint8_t kDark = 216, kFaint = 220, kBright = 255;

// A picture of `w` × 200 pixels, bright everywhere except the columns painted.
struct Picture {
    BgraImage image;
    explicit Picture(std::int32_t w, std::int32_t h = 200) {
        image.width = w;
        image.height = h;
        image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
        paint(0, w - 1, kBright);
    }
    // Columns from..to (inclusive) get green level `g`.
    Picture& paint(std::int32_t from, std::int32_t to, std::uint8_t g) {
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = from; x <= to; ++x) {
                auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                 static_cast<std::size_t>(x)) * 4;
                p[0] = 0, p[1] = g, p[2] = 0, p[3] = 255;
            }
        return *this;
    }
};

// w = 1000: centre 500, start offsets ±20, tolerance 20, minimum width 250.
// A panel painted dark over 297..753 shows its edges at 300 and 750, where
// the bright outside lies 4 pixels further out.
TEST(PanelDetect, FindsCentredAndSlightlyOffCentrePanels) {
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(297, 703, kDark).image), (PanelColumns{300, 700}));
    // A faint divider on the centre column: the walk starts at c − w/50.
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(297, 703, kDark).paint(495, 505, kFaint).image),
              (PanelColumns{300, 700}));
}

TEST(PanelDetect, GivesNothingWithoutAPlausiblePanel) {
    EXPECT_EQ(find_panel_columns(Picture(1000).image), std::nullopt);                            // bright centre
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(447, 553, kDark).image), std::nullopt);     // under w/4
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(0, 999, kDark).image), std::nullopt);       // no edge at all
}

TEST(PanelDetect, MirrorsAHiddenEdgeAboutTheCentre) {
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(297, 999, kDark).image), (PanelColumns{300, 700}));
    EXPECT_EQ(find_panel_columns(Picture(1000).paint(0, 703, kDark).image), (PanelColumns{300, 700}));
}

TEST(PanelDetect, AsymmetricEdgesNeedAHint) {
    const auto image = Picture(1000).paint(297, 753, kDark).image;  // edges 300 and 750
    EXPECT_EQ(find_panel_columns(image), std::nullopt);
    EXPECT_EQ(find_panel_columns(image, PanelColumns{310, 900}), (PanelColumns{300, 700}));  // left near
    EXPECT_EQ(find_panel_columns(image, PanelColumns{100, 745}), (PanelColumns{250, 750}));  // right near
    EXPECT_EQ(find_panel_columns(image, PanelColumns{295, 755}), (PanelColumns{300, 750}));  // both near
    EXPECT_EQ(find_panel_columns(image, PanelColumns{100, 900}), std::nullopt);
}

TEST(PanelDetect, SevenNonDarkColumnsDoNotEndAWalkButEightDo) {
    // From 100 to the right, sampled at even columns; faint columns are not
    // dark and make no visible step.
    const auto walk = [](std::int32_t gap_columns) {
        Picture p(400);
        p.paint(0, 399, kDark).paint(120, 120 + 2 * gap_columns - 1, kFaint).paint(200, 399, kFaint);
        return find_panel_edge(p.image, 100, +1, 390, 0, 200);
    };
    EXPECT_EQ(walk(7), (PanelEdge{198, false}));  // went on past the gap
    EXPECT_EQ(walk(8), (PanelEdge{118, false}));  // ended in it
    // A walk that reaches its limit without a clear step says so.
    Picture dark(400);
    dark.paint(0, 399, kDark);
    EXPECT_EQ(find_panel_edge(dark.image, 100, +1, 150, 0, 200), (PanelEdge{148, true}));
    EXPECT_EQ(find_panel_edge(dark.image, 100, -1, 101, 0, 200), (PanelEdge{100, true}));
    EXPECT_FLOAT_EQ(column_dark_fraction(dark.image, 5, 0, 200), 1.0f);
    EXPECT_FLOAT_EQ(column_dark_fraction(dark.image, 5, 50, 50), 0.0f);
}

}  // namespace
}  // namespace qivo::scout
