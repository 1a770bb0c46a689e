#include "streaming/latency/latency_code.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qivo::streaming::latency {

namespace {

constexpr int kCells = 30;
constexpr bool kSync[6] = {true, false, true, true, false, false};

long round_half_away(double v) { return std::lround(v); }

}  // namespace

std::optional<std::uint32_t> read_latency_code(std::span<const std::uint8_t> rgb, int width, int height) {
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3) return std::nullopt;
    const double s = width / 64.0;
    if (s < 4 || 3 * s > height) return std::nullopt;
    const long r = round_half_away(std::max(s / 6, 1.0));
    const long cy = round_half_away(1.5 * s);
    const long y0 = std::max(cy - r, 0L), y1 = std::min(cy + r, static_cast<long>(height) - 1);
    bool cells[kCells];
    for (int i = 0; i < kCells; ++i) {
        const long cx = round_half_away((i + 1.5) * s);
        const long x0 = std::max(cx - r, 0L), x1 = std::min(cx + r, static_cast<long>(width) - 1);
        double sum = 0;
        long count = 0;
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++count;
            }
        cells[i] = count > 0 && sum / count >= 128;
    }
    for (int i = 0; i < 6; ++i)
        if (cells[i] != kSync[i]) return std::nullopt;
    std::uint32_t value = 0, check = 0;
    for (int i = 6; i < 26; ++i) value = (value << 1) | (cells[i] ? 1u : 0u);
    for (int i = 26; i < 30; ++i) check = (check << 1) | (cells[i] ? 1u : 0u);
    std::uint32_t groups = 0;
    for (int g = 0; g < 5; ++g) groups ^= (value >> (g * 4)) & 0xF;
    if (check != groups) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> decode_latency_code(std::string_view image) {
    if (image.size() < 3 || static_cast<unsigned char>(image[0]) != 0xFF || static_cast<unsigned char>(image[1]) != 0xD8)
        return std::nullopt;
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::nullopt;
    auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    std::optional<std::uint32_t> out;
    if (tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(image.size()), &width, &height, &subsamp,
                            &colorspace) == 0 &&
        width > 0 && height > 0) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(tj, bytes, static_cast<unsigned long>(image.size()), rgb.data(), width, 0, height, TJPF_RGB,
                          0) == 0)
            out = read_latency_code(rgb, width, height);
    }
    tjDestroy(tj);
    return out;
}

}  // namespace qivo::streaming::latency
