#pragma once
// JPEG encoding of pictures of 4-byte pixels (B, G, R and a byte that is
// not used), through libjpeg-turbo, with 4:2:0 chroma subsampling.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qivo {

// The JPEG file of the picture at `quality` (1..100); nothing when a side is
// not positive, `pixels` holds fewer than width × height pixels, or the
// encoder fails.
std::optional<std::string> encode_jpeg_bgrx(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, int quality);

}  // namespace qivo
