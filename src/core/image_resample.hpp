#pragma once
// Lanczos resampling (radius 3) of pictures of 4-byte pixels. Every byte of
// a pixel is filtered as a channel of its own, so the order of the channels
// (B, G, R, A or R, G, B, X) does not matter.
#include <cstdint>
#include <span>
#include <vector>

namespace qivo {

// The picture `pixels` (rows top to bottom, width × height pixels of 4
// bytes) resampled to out_width × out_height. When shrinking, the filter is
// widened by the ratio of the sizes so that every source pixel counts.
// Nothing (an empty vector) when a side is not positive or `pixels` holds
// fewer than width × height pixels.
std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, std::int32_t out_width, std::int32_t out_height);

}  // namespace qivo
