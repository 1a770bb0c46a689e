#pragma once
// The frame code the lens page draws while a latency test runs: 30 cells of
// side width/64, one cell in from the top left: sync 1 0 1 1 0 0, a 20-bit
// value (the page's clock in ms, modulo 2^20), a 4-bit check (the exclusive
// or of the value's five 4-bit groups).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qivo::streaming::latency {

// The value read from 8-bit RGB pixels (rows packed, 3 bytes a pixel); none
// when the picture is too small or carries no valid code.
std::optional<std::uint32_t> read_latency_code(std::span<const std::uint8_t> rgb, int width, int height);

// The value of the code in an image file. JPEG files are read here; other
// formats give none until the screenshot reader decodes them.
std::optional<std::uint32_t> decode_latency_code(std::string_view image);

}  // namespace qivo::streaming::latency
