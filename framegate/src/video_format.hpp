#pragma once
// The numbers of the one video format the camera's pin offers (24-bit RGB,
// bottom-up) and of its sample timing, free of any platform type so they are
// built and tested everywhere.
#include <cstddef>
#include <cstdint>

namespace framegate {

// A sender that does not pace its frames (frame rate 0 or less) is
// advertised at this rate.
inline constexpr float kUnpacedFramerate = 60.0f;

// The rate the pin advertises for a sender's frame rate.
float advertisedFramerate(float framerate);
// Bytes from one bitmap row to the next: width x 3 rounded up to a multiple of 4.
std::size_t dibStride(int width);
// Bytes of one bottom-up bitmap of the image.
std::uint32_t dibImageSize(int width, int height);
// Bits per second of the stream (single precision, capped at 2^31).
std::uint32_t videoBitRate(int width, int height, float framerate);
// 100-ns units per frame, rounded (the quotient capped at 2^31 first).
std::int64_t averageTimePerFrame(float framerate);
// Milliseconds between samples when streaming starts: the advertised rate
// held within 1..1000 frames per second.
std::int32_t frameDurationMs(float framerate);
// The frame duration after a downstream quality message of `proportion`
// (1000: keep the pace; below: slow down), held within 1..1000 ms.
std::int32_t throttledFrameDurationMs(std::int32_t durationMs, long proportion);

}  // namespace framegate
