#pragma once
// The measuring core of the lens latency test. While the test runs, the lens
// page draws a frame code along the top left of its picture: 30 square cells
// of side s = width / 64, cell i centred at ((i + 1.5) s, 1.5 s), light for
// 1 and dark for 0: the sync pattern 1 0 1 1 0 0, a 20-bit value V (the
// page's wall clock in Unix ms modulo 2^20, most significant bit first) and
// a 4-bit check (the exclusive or of V's five 4-bit groups). OBS screenshots
// of the lens sources are read here and turned into latencies.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qivo::streaming::engine {

// The frame code's value carried by every 20-bit stamp: V ranges 0 .. 2^20 − 1.
inline constexpr std::uint64_t kLatencyCodeModulus = std::uint64_t{1} << 20;
// A latency above this is not a frame of this test: the sample is dropped.
inline constexpr std::uint64_t kLatencyKeptMaxMs = 30'000;

// V of the frame code in an image file (PNG or JPEG, told by its first
// bytes); none when the file cannot be decoded (a side above 8192 px
// included), the picture is below 256 px wide or 3 cells high, or its cells
// carry no valid code. Each cell is the average of (R + G + B) / 3 over the
// (2r + 1)² pixels around its centre, r = round(max(s / 6, 1)); light at 128
// and above.
std::optional<std::uint32_t> decode_latency_code(std::string_view image);

// The latency of a frame that showed `code` and was captured at `stamp_ms`
// (Unix ms): (stamp − code) modulo 2^20 in unsigned arithmetic, kept only up
// to 30,000 ms.
std::optional<std::uint64_t> latency_sample_ms(std::uint32_t code, std::uint64_t stamp_ms);

// The median of the samples (the mean of the two middle ones, rounded down,
// for an even count); none for fewer than two samples.
std::optional<std::uint64_t> median_ms(std::span<const std::uint64_t> samples);

}  // namespace qivo::streaming::engine
