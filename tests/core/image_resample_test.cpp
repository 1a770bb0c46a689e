#include "core/image_resample.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qivo {
namespace {

// A picture whose pixel (x, y) is f(x, y) in each of its four bytes.
template <class F>
std::vector<std::uint8_t> picture(std::int32_t w, std::int32_t h, F f) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                   static_cast<std::size_t>(c)] = f(x, y, c);
    return px;
}

TEST(LanczosResample, KeepsFlatPicturesFlatAndTheSameSizeUnchanged) {
    // Weights sum to one at every position, edges included.
    auto flat = picture(97, 41, [](int, int, int c) { return static_cast<std::uint8_t>(40 + 50 * c); });
    auto out = resample_lanczos3(flat, 97, 41, 31, 13);
    ASSERT_EQ(out.size(), 31u * 13u * 4u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 40 + 50 * (i % 4)) << i;

    // At the same size every tap but the centre falls on a zero of the filter.
    auto noise = picture(23, 17, [](int x, int y, int c) { return static_cast<std::uint8_t>((x * 37 + y * 91 + c * 13) % 256); });
    EXPECT_EQ(resample_lanczos3(noise, 23, 17, 23, 17), noise);
}

TEST(LanczosResample, ShrinkingFollowsARampAndKeepsChannelsApart) {
    // A horizontal ramp in byte 0, its mirror in byte 2, a vertical ramp in byte 1.
    auto ramp = picture(300, 200, [](int x, int y, int c) {
        return static_cast<std::uint8_t>(c == 0 ? x * 255 / 299 : c == 2 ? 255 - x * 255 / 299 : c == 1 ? y : 0);
    });
    auto out = resample_lanczos3(ramp, 300, 200, 100, 50);
    ASSERT_EQ(out.size(), 100u * 50u * 4u);
    for (std::size_t y = 5; y < 45; ++y) {
        for (std::size_t x = 5; x < 95; ++x) {
            const std::uint8_t* p = &out[(y * 100 + x) * 4];
            const double src_x = (static_cast<double>(x) + 0.5) * 3 - 0.5, src_y = (static_cast<double>(y) + 0.5) * 4 - 0.5;
            ASSERT_NEAR(p[0], src_x * 255 / 299, 1.5) << x << "," << y;
            ASSERT_NEAR(p[2], 255 - src_x * 255 / 299, 1.5) << x << "," << y;
            ASSERT_NEAR(p[1], src_y, 1.5) << x << "," << y;
            ASSERT_EQ(p[3], 0);
        }
    }
}

TEST(LanczosResample, RefusesBadSizes) {
    auto px = picture(8, 8, [](int, int, int) { return std::uint8_t{1}; });
    EXPECT_TRUE(resample_lanczos3(px, 8, 9, 4, 4).empty()) << "fewer pixels than the sizes say";
    EXPECT_TRUE(resample_lanczos3(px, 0, 8, 4, 4).empty());
    EXPECT_TRUE(resample_lanczos3(px, 8, 8, 0, 4).empty());
    EXPECT_TRUE(resample_lanczos3(px, 8, -8, 4, 4).empty());
    EXPECT_EQ(resample_lanczos3(px, 8, 8, 1, 1), std::vector<std::uint8_t>(4, 1));
}

}  // namespace
}  // namespace qivo
