#pragma once
// PNG decoding to 8-bit RGB through libpng (any bit depth, palette, grey or
// alpha; alpha is dropped by compositing over black).
#include <optional>
#include <string_view>

#include "core/rgb_image.hpp"

namespace qivo {

// Nothing when the bytes are not a whole PNG file or a side is 0 or above
// `kMaxImageSide`.
std::optional<RgbImage> decode_png_rgb(std::string_view file);

// Whether the bytes start with the PNG signature.
bool looks_like_png(std::string_view file);

}  // namespace qivo
