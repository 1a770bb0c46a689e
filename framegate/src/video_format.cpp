#include "video_format.hpp"

#include <algorithm>
#include <cmath>

namespace framegate {

namespace {
constexpr float kMaxBitRate = 2147483648.0f;
constexpr double kMaxTimePerFrame = 2147483648.0;
}  // namespace

float advertisedFramerate(float framerate) { return framerate > 0.0f ? framerate : kUnpacedFramerate; }

std::size_t dibStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

std::uint32_t dibImageSize(int width, int height) {
    return static_cast<std::uint32_t>(dibStride(width) * static_cast<std::size_t>(height));
}

std::uint32_t videoBitRate(int width, int height, float framerate) {
    const float bits = static_cast<float>(width) * static_cast<float>(height) * 24.0f * advertisedFramerate(framerate);
    return static_cast<std::uint32_t>(std::min(bits, kMaxBitRate));
}

std::int64_t averageTimePerFrame(float framerate) {
    const double quotient = 10'000'000.0 / static_cast<double>(advertisedFramerate(framerate));
    return std::llround(std::min(quotient, kMaxTimePerFrame));
}

std::int32_t frameDurationMs(float framerate) {
    const float rate = std::clamp(advertisedFramerate(framerate), 1.0f, 1000.0f);
    return static_cast<std::int32_t>(std::lround(1000.0f / rate));
}

std::int32_t throttledFrameDurationMs(std::int32_t durationMs, long proportion) {
    const std::int64_t p = std::max<std::int64_t>(proportion, 1);
    const std::int64_t d = std::int64_t{durationMs} * 1000 / p;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 1, 1000));
}

}  // namespace framegate
