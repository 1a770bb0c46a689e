#pragma once
// JPEG encoding of pictures of 4-byte pixels (B, G, R and a byte that is
// not used), through libjpeg-turbo, with 4:2:0 chroma subsampling; and the
// decoding of JPEG files to 8-bit RGB.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/rgb_image.hpp"

namespace qivo {

// The JPEG file of the picture at `quality` (1..100); nothing when a side is
// not positive, `pixels` holds fewer than width × height pixels, or the
// encoder fails.
std::optional<std::string> encode_jpeg_bgrx(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, int quality);

// Nothing when the bytes are not a JPEG file libjpeg-turbo can decode or a
// side is above `kMaxImageSide` (read from the header, before decoding).
std::optional<RgbImage> decode_jpeg_rgb(std::string_view file);

// Whether the bytes start with a JPEG start-of-image marker.
bool looks_like_jpeg(std::string_view file);

}  // namespace qivo
