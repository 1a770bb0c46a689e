// The pin's samples, filled from a sender in another process: live frames,
// the same image when nothing new comes, the dimmed picture once the sender
// is gone, and re-adoption of a sender of the same size only.
#include "sample_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "images.hpp"
#include "receiver_process.hpp"
#include "video_format.hpp"

namespace framegate {
namespace {

using namespace framegate::testing;

constexpr int kW = 64;
constexpr int kH = 48;
constexpr std::uint8_t kGuard = 0xA5;

std::vector<std::uint8_t> dib(std::uint32_t seed) { return toDib(makeImage(kW, kH, seed), kW, kH); }

struct Sample {
    std::vector<std::uint8_t> bytes;  // the `size` bytes the filler was given
    bool guardKept;                   // nothing written past them
    double seconds;
    SampleFiller::Times times;
};

// One sample of `size` bytes in a buffer with guard bytes behind it, the
// sample itself full of garbage first.
Sample take(SampleFiller& filler, CameraReceiver& receiver, std::size_t size) {
    std::vector<std::uint8_t> buffer(size + 256, kGuard);
    const auto start = std::chrono::steady_clock::now();
    const SampleFiller::Times times = filler.fill(receiver, buffer.data(), size);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool kept = true;
    for (std::size_t i = size; i < buffer.size(); ++i) kept = kept && buffer[i] == kGuard;
    buffer.resize(size);
    return {buffer, kept, seconds, times};
}

TEST(SampleSource, LiveFramesThenTheDimmedPictureThenASenderOfTheSameSizeOnly) {
    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 64 48"), "valid");
    CameraReceiver receiver;
    ASSERT_TRUE(receiver.valid());
    EXPECT_EQ(receiver.width(), kW);
    EXPECT_EQ(receiver.height(), kH);
    EXPECT_EQ(receiver.framerate(), 0.0f);
    SampleFiller filler(receiver);
    filler.start();
    EXPECT_EQ(filler.frameDurationMs(), 17);
    const std::size_t n = dibImageSize(kW, kH);

    // A new frame: that frame, bottom-up; times advance by the frame duration.
    ASSERT_EQ(sender.ask("frame 1"), "sent");
    Sample s = take(filler, receiver, n);
    EXPECT_EQ(s.bytes, dib(1));
    EXPECT_EQ(s.times.start, 0);
    EXPECT_EQ(s.times.end, 170'000);

    // Nothing new: after half a second the same image at full brightness.
    s = take(filler, receiver, n);
    EXPECT_EQ(s.bytes, dib(1));
    EXPECT_GE(s.seconds, 0.45);
    EXPECT_EQ(s.times.start, 170'000);
    EXPECT_EQ(s.times.end, 340'000);

    // A larger sample keeps its tail black; a smaller one gets what fits.
    ASSERT_EQ(sender.ask("frame 2"), "sent");
    s = take(filler, receiver, n + 100);
    const auto second = dib(2);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), s.bytes.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(s.bytes.begin() + static_cast<std::ptrdiff_t>(n), s.bytes.end()),
              std::vector<std::uint8_t>(100, 0));
    ASSERT_EQ(sender.ask("frame 3"), "sent");
    s = take(filler, receiver, n - 100);
    EXPECT_TRUE(s.guardKept) << "nothing past the sample";
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), dib(3).begin()));

    // The sender deletes its camera: this sample is the picture dimmed (a
    // smaller sample again: the dimming and the saved copy stop at its end).
    // Dimmed means the wait ended because the sender went: a wait that ran
    // out its half second gives the same image at full brightness.
    ASSERT_EQ(sender.ask("delete"), "deleted");
    s = take(filler, receiver, n - 100);
    EXPECT_TRUE(s.guardKept) << "nothing past the sample";
    auto expectedDim = dimmed(dib(3));
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), expectedDim.begin())) << "the wait ends when the sender goes";
    std::fill(expectedDim.end() - 100, expectedDim.end(), std::uint8_t{0});

    // Then the saved picture, one about every 0.1 s.
    for (int i = 0; i < 2; ++i) {
        s = take(filler, receiver, n);
        EXPECT_EQ(s.bytes, expectedDim);
        EXPECT_GE(s.seconds, 0.09);
    }

    // The sender is back at the same size: live again.
    ASSERT_EQ(sender.ask("camera 64 48"), "valid");
    ASSERT_EQ(sender.ask("frame 4"), "sent");
    s = take(filler, receiver, n);
    EXPECT_EQ(s.bytes, dib(4));

    // Gone again, then back at another size: never adopted.
    ASSERT_EQ(sender.ask("delete"), "deleted");
    s = take(filler, receiver, n);
    EXPECT_EQ(s.bytes, dimmed(dib(4)));
    ASSERT_EQ(sender.ask("camera 32 16"), "valid");
    ASSERT_EQ(sender.ask("frame 5"), "sent");
    for (int i = 0; i < 2; ++i) {
        s = take(filler, receiver, n);
        EXPECT_EQ(s.bytes, dimmed(dib(4)));
        EXPECT_GE(s.seconds, 0.09);
    }
    EXPECT_EQ(sender.ask("delete"), "deleted");
}

TEST(SampleSource, AFilterMadeWithoutASenderStaysInvalidAndBlack) {
    CameraReceiver receiver;
    ASSERT_FALSE(receiver.valid());
    EXPECT_EQ(receiver.width(), 0);
    EXPECT_EQ(receiver.framerate(), 0.0f);
    SampleFiller filler(receiver);
    filler.start();
    EXPECT_EQ(filler.frameDurationMs(), 17);

    // Quality messages change the pace and move the stream time on.
    filler.notify(500, 0);
    EXPECT_EQ(filler.frameDurationMs(), 34);
    filler.notify(0, 0);
    EXPECT_EQ(filler.frameDurationMs(), 1000);
    filler.start();
    filler.notify(1000, 5000);
    EXPECT_EQ(filler.frameDurationMs(), 17);
    EXPECT_EQ(filler.streamTime(), 5000);
    filler.notify(1000, -70);
    EXPECT_EQ(filler.streamTime(), 5000) << "only lateness moves it";

    Sample s = take(filler, receiver, 48);
    EXPECT_EQ(s.bytes, std::vector<std::uint8_t>(48, 0));
    EXPECT_GE(s.seconds, 0.09);
    EXPECT_EQ(s.times.start, 5000);
    EXPECT_EQ(s.times.end, 175'000);

    // A sender that starts later is never taken up by this filter.
    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 8 4"), "valid");
    ASSERT_EQ(sender.ask("frame 1"), "sent");
    s = take(filler, receiver, 48);
    EXPECT_EQ(s.bytes, std::vector<std::uint8_t>(48, 0));
    EXPECT_EQ(sender.ask("delete"), "deleted");
}

}  // namespace
}  // namespace framegate
