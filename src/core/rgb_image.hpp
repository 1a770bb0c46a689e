#pragma once
// A decoded picture as 8-bit RGB, rows top-down, 3 bytes a pixel, and the
// largest side the image readers accept.
#include <cstdint>
#include <vector>

namespace qivo {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3 bytes
};

// Pictures can come from another PC (an OBS screenshot): a side beyond this
// is refused from the file's header, before any pixel memory is taken.
inline constexpr std::uint32_t kMaxImageSide = 8192;

}  // namespace qivo
