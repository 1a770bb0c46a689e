/*
 * Turns a number into a string of light and dark cells, then draws that string into a grey RGB
 * picture as solid rectangles. The two steps share only the string, so a test can alter cells
 * before they are painted.
 */
#include "support/frame_code_painter.hpp"

#include <algorithm>
#include <cmath>

namespace qivo::testing {

// Bits above the low 20 are dropped. The check is the XOR of the five 4-bit groups: 0x12345 gives
// 1^2^3^4^5 = 1, so the text ends in "0001".
std::string frame_code_cells(std::uint32_t value) {
    value &= (1u << 20) - 1;
    std::uint32_t check = 0;
    for (int g = 0; g < 5; ++g) check ^= (value >> (g * 4)) & 0xFu;
    std::string cells = "101100";
    for (int bit = 19; bit >= 0; --bit) cells += ((value >> bit) & 1u) ? '1' : '0';
    for (int bit = 3; bit >= 0; --bit) cells += ((check >> bit) & 1u) ? '1' : '0';
    return cells;
}

RgbImage paint_frame_code_cells(std::uint32_t width, std::uint32_t height, std::string_view cells) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<std::size_t>(width) * height * 3, 128);
    const double s = width / 64.0;
    // Edges are rounded down from the exact position, so neighbouring cells meet without a gap at
    // any width. At width 100, s is 1.5625: cell 0 covers x 1 to 2 and cell 1 only x 3.
    const auto y0 = static_cast<std::uint32_t>(std::floor(s));
    const auto y1 = std::min(height, static_cast<std::uint32_t>(std::floor(2 * s)));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint8_t level = cells[i] == '1' ? 240 : 10;
        const auto x0 = static_cast<std::uint32_t>(std::floor((static_cast<double>(i) + 1) * s));
        const auto x1 = std::min(width, static_cast<std::uint32_t>(std::floor((static_cast<double>(i) + 2) * s)));
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                std::fill_n(&image.rgb[(static_cast<std::size_t>(y) * width + x) * 3], 3, level);
    }
    return image;
}

void fill_square(RgbImage& image, long cx, long cy, long half, std::uint8_t level) {
    // Clipping in signed arithmetic lets the centre lie outside the picture.
    for (long y = std::max(cy - half, 0L); y <= std::min(cy + half, static_cast<long>(image.height) - 1); ++y)
        for (long x = std::max(cx - half, 0L); x <= std::min(cx + half, static_cast<long>(image.width) - 1); ++x)
            std::fill_n(&image.rgb[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3], 3,
                        level);
}

}  // namespace qivo::testing
