#pragma once
// PNG files of 8-bit RGB pictures (libpng), for tests and benchmarks that
// hand the program screenshots.
#include <cstdint>
#include <span>
#include <string>

#include "core/rgb_image.hpp"

namespace qivo::testing {

// The PNG file of `rgb` (width × height × 3 bytes, rows top-down); empty when
// the sizes do not fit or libpng fails.
std::string encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);
inline std::string encode_png_rgb(const RgbImage& image) { return encode_png_rgb(image.rgb, image.width, image.height); }

}  // namespace qivo::testing
