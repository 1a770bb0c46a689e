/*
 * Reads a 20-bit clock value out of a screenshot and turns it into a delay. An image passes
 * through decode_latency_code, which picks the decoder by the leading bytes and hands the pixels
 * to read_code; the value found there goes with the capture time into latency_sample_ms, and
 * median_ms condenses the collected samples. Nothing is kept between calls, and a step that cannot
 * give a trustworthy number answers with none instead of an error.
 */
#include "streaming/engine/latency_probe.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/jpeg.hpp"
#include "core/png.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr int kCells = 30;
constexpr bool kSync[6] = {true, false, true, true, false, false};

// Nearest integer, halves away from zero.
long round_half_away(double v) { return std::lround(v); }

std::optional<RgbImage> decode_rgb(std::string_view image) {
    if (looks_like_png(image)) return decode_png_rgb(image);
    if (looks_like_jpeg(image)) return decode_jpeg_rgb(image);
    return std::nullopt;
}

std::optional<std::uint32_t> read_code(const RgbImage& image) {
    const long width = image.width;
    const long height = image.height;
    // Checked before any pixel is touched, because the loops below index the buffer from width and
    // height alone.
    if (width <= 0 || height <= 0 || image.rgb.size() < static_cast<std::size_t>(width * height * 3))
        return std::nullopt;
    const double s = static_cast<double>(width) / 64.0;
    if (s < 4 || 3 * s > static_cast<double>(height)) return std::nullopt;
    // At 1920x1080 s is 30, so r is 5 and cy is 45: each cell averages 11 x 11 pixels, cell 0
    // around x = 45 and cell 29 around x = 915. Sampling only the middle keeps blurred cell
    // borders out of the average.
    const long r = round_half_away(std::max(s / 6, 1.0));
    const long cy = round_half_away(1.5 * s);
    const long y0 = std::max(cy - r, 0L);
    const long y1 = std::min(cy + r, height - 1);
    bool cells[kCells];
    for (int i = 0; i < kCells; ++i) {
        const long cx = round_half_away((i + 1.5) * s);
        const long x0 = std::max(cx - r, 0L);
        const long x1 = std::min(cx + r, width - 1);
        double sum = 0;
        long count = 0;
        for (long y = y0; y <= y1; ++y) {
            const std::uint8_t* row = &image.rgb[static_cast<std::size_t>(y * width) * 3];
            for (long x = x0; x <= x1; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++count;
            }
        }
        cells[i] = count > 0 && sum / static_cast<double>(count) >= 128;
    }
    // A picture without the code normally ends here: an all-dark one, for instance, fails at cell
    // 0, which must be light.
    for (int i = 0; i < 6; ++i)
        if (cells[i] != kSync[i]) return std::nullopt;
    std::uint32_t value = 0;
    std::uint32_t check = 0;
    for (int i = 6; i < 26; ++i) value = (value << 1) | (cells[i] ? 1u : 0u);
    for (int i = 26; i < 30; ++i) check = (check << 1) | (cells[i] ? 1u : 0u);
    std::uint32_t groups = 0;
    // For V = 0x12345 the groups 5, 4, 3, 2 and 1 combine to 1, so the check cells must read 0001.
    // One misread cell among the value or check cells makes the two differ.
    for (int g = 0; g < 5; ++g) groups ^= (value >> (g * 4)) & 0xFu;
    if (check != groups) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> decode_latency_code(std::string_view image) {
    auto rgb = decode_rgb(image);
    if (!rgb) return std::nullopt;
    return read_code(*rgb);
}

std::optional<std::uint64_t> latency_sample_ms(std::uint32_t code, std::uint64_t stamp_ms) {
    // Unsigned wrap-around carries the difference over a rollover of the code: code 1,048,000 with
    // a stamp that is 424 modulo 2^20 gives 1000 ms. A code 5 ms ahead of the stamp becomes
    // 1,048,571 and is dropped below.
    const std::uint64_t latency = (stamp_ms - code) & (kLatencyCodeModulus - 1);
    if (latency > kLatencyKeptMaxMs) return std::nullopt;
    return latency;
}

std::optional<std::uint64_t> median_ms(std::span<const std::uint64_t> samples) {
    if (samples.size() < 2) return std::nullopt;
    std::vector<std::uint64_t> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    // The mean without overflow, rounded down.
    const std::uint64_t a = sorted[n / 2 - 1];
    // Halving before adding avoids the overflow, and the last term restores what two odd values
    // lose: 3 and 5 give 1 + 2 + 1 = 4.
    const std::uint64_t b = sorted[n / 2];
    return a / 2 + b / 2 + (a % 2 + b % 2) / 2;
}

}  // namespace qivo::streaming::engine
