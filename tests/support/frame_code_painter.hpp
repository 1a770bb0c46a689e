#pragma once
// The lens page's frame code painted into a picture of any size, as the
// latency probe reads it: 30 cells of side s = width / 64 along the top
// left, cell i covering x from (i + 1) s to (i + 2) s and y from s to 2 s,
// light (240) for 1 and dark (10) for 0, on a mid-grey picture.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/rgb_image.hpp"

namespace qivo::testing {

// The 30 cells of V: "101100", V's 20 bits, the 4-bit check (first cell
// first, '1' light).
std::string frame_code_cells(std::uint32_t value);

// A picture of the cells (a text of 30 '0'/'1', as frame_code_cells gives).
RgbImage paint_frame_code_cells(std::uint32_t width, std::uint32_t height, std::string_view cells);
inline RgbImage paint_frame_code(std::uint32_t width, std::uint32_t height, std::uint32_t value) {
    return paint_frame_code_cells(width, height, frame_code_cells(value));
}

// Fills the square of side 2 × half + 1 around (cx, cy) with one grey level.
void fill_square(RgbImage& image, long cx, long cy, long half, std::uint8_t level);

}  // namespace qivo::testing
