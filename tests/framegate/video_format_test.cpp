// The numbers of the camera's one video format and of its sample timing.
#include "video_format.hpp"

#include <gtest/gtest.h>

namespace framegate {
namespace {

TEST(VideoFormat, NumbersOfTheAdvertisedType) {
    struct Case {
        int w, h;
        float fps;
        std::uint32_t image, bits;
        std::int64_t avg;
        std::int32_t durationMs;
    } cases[] = {
        // An unpaced sender is advertised at 60 frames per second.
        {1280, 720, 0.0f, 2'764'800u, 1'327'104'000u, 166'667, 17},
        {1280, 720, -5.0f, 2'764'800u, 1'327'104'000u, 166'667, 17},
        // The bit rate is capped at 2^31.
        {1920, 1080, 60.0f, 6'220'800u, 2'147'483'648u, 166'667, 17},
        {640, 480, 30.0f, 921'600u, 221'184'000u, 333'333, 33},
        // Rates beyond 1..1000 are held there for the sample pace only.
        {4, 4, 5000.0f, 48u, 1'920'000u, 2'000, 1},
        {4, 4, 0.5f, 48u, 192u, 20'000'000, 1000},
        // A tiny rate caps the frame interval at 2^31 before rounding.
        {4, 4, 0.001f, 48u, 0u, 2'147'483'648, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps));
        EXPECT_EQ(dibImageSize(c.w, c.h), c.image);
        EXPECT_EQ(videoBitRate(c.w, c.h, c.fps), c.bits);
        EXPECT_EQ(averageTimePerFrame(c.fps), c.avg);
        EXPECT_EQ(frameDurationMs(c.fps), c.durationMs);
    }
    EXPECT_EQ(dibStride(1280), 3840u);
    EXPECT_EQ(dibStride(5), 16u) << "rows end on 4-byte boundaries";
}

TEST(VideoFormat, QualityMessagesChangeThePace) {
    struct Case {
        std::int32_t duration;
        long proportion;
        std::int32_t expected;
    } cases[] = {
        {17, 1000, 17}, {17, 500, 34}, {17, 2000, 8}, {17, 0, 1000}, {17, -3, 1000}, {1, 100000, 1}, {1000, 1, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(throttledFrameDurationMs(c.duration, c.proportion), c.expected) << c.duration << " / " << c.proportion;
}

}  // namespace
}  // namespace framegate
