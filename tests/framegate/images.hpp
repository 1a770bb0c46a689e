#pragma once
// Test images for the frame buffer: BGR top-down pictures, their bottom-up
// bitmap as a receiver gets it, and the digest the test receiver prints.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace framegate::testing {

inline std::vector<std::uint8_t> makeImage(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return image;
}

inline std::size_t dibStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

inline std::vector<std::uint8_t> toDib(const std::vector<std::uint8_t>& image, int width, int height) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> dib(dibStride(width) * height, 0);
    for (int i = 0; i < height; ++i)
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>((height - 1 - i) * row), row,
                    dib.begin() + static_cast<std::ptrdiff_t>(i * dibStride(width)));
    return dib;
}

// The picture at a quarter of its brightness, as a receiver dims it once the
// sender has gone.
inline std::vector<std::uint8_t> dimmed(std::vector<std::uint8_t> bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(b >> 2);
    return bytes;
}

inline std::string digest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace framegate::testing
