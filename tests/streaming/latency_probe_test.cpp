// The frame-code reader of the lens latency test on painted PNG and JPEG
// files, the sample rule and the median.
#include "streaming/engine/latency_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/jpeg.hpp"
#include "core/png.hpp"
#include "support/frame_code_painter.hpp"
#include "support/png_writer.hpp"

namespace qivo::streaming::engine {
namespace {

using testing::encode_png_rgb;
using testing::frame_code_cells;
using testing::paint_frame_code;
using testing::paint_frame_code_cells;

constexpr std::uint32_t kValue = 74565;  // 0x12345: groups 1 2 3 4 5, check 1

std::string as_jpeg(const RgbImage& image, int quality) {
    std::vector<std::uint8_t> bgrx;
    bgrx.reserve(image.rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < image.rgb.size(); i += 3)
        bgrx.insert(bgrx.end(), {image.rgb[i + 2], image.rgb[i + 1], image.rgb[i], 0});
    return encode_jpeg_bgrx(bgrx, static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                            quality)
        .value_or("");
}

TEST(LatencyCode, TheExampleCellsReadInPngAndJpeg) {
    EXPECT_EQ(frame_code_cells(kValue), "101100" "0001" "0010" "0011" "0100" "0101" "0001");
    const RgbImage painted = paint_frame_code(960, 540, kValue);
    const std::string png = encode_png_rgb(painted);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(decode_latency_code(png), kValue);
    const std::string jpeg = as_jpeg(painted, 92);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(decode_latency_code(jpeg), kValue);
}

TEST(LatencyCode, SizesAtTheLimits) {
    struct Case {
        std::uint32_t width, height;
        bool reads;
    };
    // s = width / 64 must be 4 or more, and 3 s must fit the height; at
    // 1000 px s is 15.625, not rounded.
    for (const Case& c : {Case{255, 12, false}, Case{256, 12, true}, Case{256, 11, false}, Case{1000, 60, true},
                          Case{1000, 46, false}, Case{1920, 1080, true}}) {
        const std::string png = encode_png_rgb(paint_frame_code(c.width, c.height, kValue));
        EXPECT_EQ(decode_latency_code(png).has_value(), c.reads) << c.width << "x" << c.height;
    }
}

TEST(LatencyCode, ABrokenCodeReadsAsNone) {
    std::string bad_check = frame_code_cells(kValue);
    bad_check[28] = bad_check[28] == '1' ? '0' : '1';
    std::string dark_first = frame_code_cells(kValue);
    dark_first[0] = '0';
    std::string value_bit = frame_code_cells(kValue);
    value_bit[10] = value_bit[10] == '1' ? '0' : '1';
    for (const std::string& cells : {bad_check, dark_first, value_bit})
        EXPECT_EQ(decode_latency_code(encode_png_rgb(paint_frame_code_cells(960, 540, cells))), std::nullopt) << cells;
    // Not a picture, a cut file, an empty one.
    const std::string png = encode_png_rgb(paint_frame_code(960, 540, kValue));
    for (const std::string& bytes : {std::string("not a picture"), png.substr(0, png.size() / 2), std::string()})
        EXPECT_EQ(decode_latency_code(bytes), std::nullopt);
}

TEST(LatencyCode, EachCellAveragesItsSevenBySevenSquareAt960) {
    // At 960 px s = 15 and r = round(2.5) = 3: a light cell whose only light
    // pixels are its central 5 × 5 averages 200 × 25 / 49 ≈ 102 and reads
    // dark; with r = 2 it would read light and the code would stay valid.
    RgbImage image = paint_frame_code(960, 540, kValue);
    const long cy = std::lround(1.5 * 15);
    for (int i = 0; i < 30; ++i) {
        if (frame_code_cells(kValue)[static_cast<std::size_t>(i)] != '1') continue;
        const long cx = std::lround((i + 1.5) * 15);
        testing::fill_square(image, cx, cy, 3, 0);
        testing::fill_square(image, cx, cy, 2, 200);
    }
    EXPECT_EQ(decode_latency_code(encode_png_rgb(image)), std::nullopt);
    // The same picture with the cells light over their whole 7 × 7 square.
    for (int i = 0; i < 30; ++i) {
        if (frame_code_cells(kValue)[static_cast<std::size_t>(i)] != '1') continue;
        testing::fill_square(image, std::lround((i + 1.5) * 15), cy, 3, 200);
    }
    EXPECT_EQ(decode_latency_code(encode_png_rgb(image)), kValue);
}

TEST(LatencyCode, AnOversizedPictureIsRefusedFromItsHeader) {
    // A 9000 px wide PNG (a valid code in it) is refused by the reader before
    // the pixels are decoded; 8192 is still read.
    const std::string wide = encode_png_rgb(paint_frame_code(9000, 200, kValue));
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(decode_png_rgb(wide), std::nullopt);
    EXPECT_EQ(decode_latency_code(wide), std::nullopt);
    const std::string tall = encode_png_rgb(paint_frame_code(256, 9000, kValue));
    EXPECT_EQ(decode_latency_code(tall), std::nullopt);
    EXPECT_EQ(decode_latency_code(encode_png_rgb(paint_frame_code(8192, 400, kValue))), kValue);
    const std::string wide_jpeg = as_jpeg(paint_frame_code(9000, 200, kValue), 80);
    ASSERT_FALSE(wide_jpeg.empty());
    EXPECT_EQ(decode_jpeg_rgb(wide_jpeg), std::nullopt);
    EXPECT_EQ(decode_latency_code(wide_jpeg), std::nullopt);
}

TEST(LatencyCode, ReadersGiveRgbOfTheFile) {
    RgbImage image;
    image.width = 2;
    image.height = 1;
    image.rgb = {255, 0, 0, 0, 0, 255};
    auto png = decode_png_rgb(encode_png_rgb(image));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 2u);
    EXPECT_EQ(png->height, 1u);
    EXPECT_EQ(png->rgb, image.rgb);
}

TEST(LatencySample, ModuloTwoToTheTwentyKeptUpToThirtySeconds) {
    struct Case {
        std::uint32_t code;
        std::uint64_t stamp;
        std::optional<std::uint64_t> latency;
    };
    const std::uint64_t wrap = kLatencyCodeModulus;
    for (const Case& c : {Case{1'048'000, 5 * wrap + 400, 976},  // drawn before the counter wrapped
                          Case{805'696, 5'000'040, 40}, Case{1'048'570, 2'097'162, 16},
                          Case{0, 30'000, 30'000}, Case{0, 30'001, std::nullopt}, Case{7, 7, 0},
                          // A stamp below the code (a page clock ahead): far past 30 s.
                          Case{100, 50, std::nullopt}})
        EXPECT_EQ(latency_sample_ms(c.code, c.stamp), c.latency) << c.code << " " << c.stamp;
}

TEST(LatencyMedian, OddEvenAndTooFew) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(median_ms(V{}), std::nullopt);
    EXPECT_EQ(median_ms(V{7}), std::nullopt);
    EXPECT_EQ(median_ms(V{10, 30}), 20u);
    EXPECT_EQ(median_ms(V{10, 31}), 20u);
    EXPECT_EQ(median_ms(V{5, 1, 9}), 5u);
    EXPECT_EQ(median_ms(V{4, 4, 8, 100}), 6u);
    const std::uint64_t big = ~std::uint64_t{0};
    EXPECT_EQ(median_ms(V{big, big - 2}), big - 1);
}

}  // namespace
}  // namespace qivo::streaming::engine
