// The shared frame buffer: its header as other processes read it, the checks
// of create and open, writes, the bitmap copy, the connection state and the
// wait for a new frame.
#include "frame_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "fake_time.hpp"
#include "images.hpp"
#include "os.hpp"
#include "receiver_process.hpp"

namespace framegate {
namespace {

using namespace framegate::testing;

// Copies the bytes out instead of casting the pointer, so any offset works whatever the alignment
// of T. Nothing checks the range: offset plus sizeof v must lie inside the mapped region, and T
// must be trivially copyable.
template <class T>
T at(const os::Region& region, std::size_t offset) {
    T v;
    std::memcpy(&v, region.view.get() + offset, sizeof v);
    return v;
}

// Uses the steady clock, so a change of the system time cannot upset the measured wait.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(FrameBuffer, CreateWritesTheHeaderAndReceiversSeeWholePages) {
    // Declared before both buffers, so it outlives them when the test's locals are destroyed in
    // reverse order.
    FakeTime frozen(FakeTime::Mode::Stepped);  // no heartbeat ticks while the header is read
    FrameBuffer sender = FrameBuffer::create(640, 480, 30.0f);
    ASSERT_TRUE(sender.valid());
    // The sender reports the exact size: 24 header bytes plus 640 * 480 * 3 = 921,600 bytes of
    // pixels.
    EXPECT_EQ(sender.regionSize(), 921'624u);
    auto raw = os::openRegion();
    ASSERT_TRUE(raw);
    // The value at offset 0 equals the offset at which the pixel bytes start, 24.
    EXPECT_EQ(at<std::uint32_t>(*raw, 0), 24u);
    EXPECT_EQ(at<std::uint16_t>(*raw, 4), 640u);
    EXPECT_EQ(at<std::uint16_t>(*raw, 6), 480u);
    EXPECT_EQ(at<float>(*raw, 8), 30.0f);
    EXPECT_EQ(at<std::uint8_t>(*raw, 12), 1u);
    EXPECT_EQ(at<std::uint8_t>(*raw, 13), 0u);
    EXPECT_EQ(at<std::uint8_t>(*raw, 14), 0u);
    EXPECT_EQ(at<std::uint8_t>(*raw, 15), 0u);
    EXPECT_EQ(at<std::uint64_t>(*raw, 16), 0u);
    EXPECT_TRUE(std::all_of(raw->view.get() + 24, raw->view.get() + 921'624, [](std::uint8_t b) { return b == 0; }));
    // The mapped region is rounded up to whole 4096-byte pages: 921,624 bytes spill just past 225
    // pages, and 226 pages make 925,696.
    EXPECT_EQ(raw->size, 925'696u);

    FrameBuffer receiver = FrameBuffer::open();
    ASSERT_TRUE(receiver.valid());
    // A receiver knows only the size of the mapping, so it reports the rounded figure where the
    // sender reported 921,624.
    EXPECT_EQ(receiver.regionSize(), 925'696u);
    EXPECT_EQ(receiver.width(), 640);
    EXPECT_EQ(receiver.height(), 480);
    EXPECT_EQ(receiver.framerate(), 30.0f);
    // The same raw view showed 0 at offsets 13 and 15 before the open, so both changes come from
    // the receiver attaching.
    EXPECT_EQ(at<std::uint8_t>(*raw, 13), 2u) << "a receiver attached";
    EXPECT_EQ(at<std::uint8_t>(*raw, 15), 1u) << "and beat once";
    // Time is released while both buffers still exist, so their destructors no longer run under
    // stepped time.
    frozen.release();
}

TEST(FrameBuffer, CreateRefusesBadSizesAndNegativeRates) {
    // 641 is not a multiple of four, while 16388 is (4 * 4097), so the two refusals have different
    // causes. A rate of 0 is accepted; only the negative one fails.
    struct Case {
        int w, h;
        float fps;
        bool valid;
    } cases[] = {
        {641, 480, 30, false}, {0, 480, 30, false},   {640, 16388, 30, false}, {640, 480, -1, false},
        {-4, 480, 30, false},  {640, 0, 30, false},   {640, 480, 0, true},     {4, 4, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps));
        FrameBuffer fb = FrameBuffer::create(c.w, c.h, c.fps);
        EXPECT_EQ(fb.valid(), c.valid);
        // A refused buffer reports size 0. For the smallest valid case, 4 x 4, the sum is 24 + 48
        // = 72.
        EXPECT_EQ(fb.regionSize(), c.valid ? 24u + std::uint32_t(c.w) * c.h * 3 : 0u);
    }
}

TEST(FrameBuffer, ASecondSenderIsRefusedHereAndInAnotherProcess) {
    FrameBuffer first = FrameBuffer::create(8, 4, 0.0f);
    ASSERT_TRUE(first.valid());
    auto image = makeImage(8, 4, 1);
    first.write(image.data());

    // Tried with the same size and with another one, since neither may take over or resize a
    // region that has a live sender.
    EXPECT_FALSE(FrameBuffer::create(8, 4, 0.0f).valid());
    EXPECT_FALSE(FrameBuffer::create(16, 16, 0.0f).valid());
    ReceiverProcess other;
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.ask("send 8 4"), "not valid");

    // The refused attempts must leave the first sender's header, counter and pixels as they were,
    // which the receiver below confirms from the shared memory.
    EXPECT_TRUE(first.active());
    EXPECT_EQ(first.width(), 8);
    EXPECT_EQ(first.frameCounter(), 1u);
    FrameBuffer receiver = FrameBuffer::open();
    ASSERT_TRUE(receiver.valid());
    // A row of 8 pixels is 24 bytes, already a multiple of four, so this bitmap has no padding.
    std::vector<std::uint8_t> dib(dibStride(8) * 4);
    std::uint64_t counter = 0;
    receiver.transferToDIB(dib.data(), &counter);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(dib, toDib(image, 8, 4));
}

TEST(FrameBuffer, OpenNeedsASenderWithAWrittenHeader) {
    EXPECT_FALSE(FrameBuffer::open().valid()) << "no region";

    // A region whose header is not written yet (width 0).
    auto mutex = os::openNamedMutex();
    ASSERT_TRUE(mutex);
    // The region is made under the named mutex but no header is filled in, which leaves the state
    // an opener would meet if a sender stopped halfway through creating it.
    mutex->lock();
    auto bare = os::createRegion(24 + 8 * 4 * 3);
    mutex->unlock();
    ASSERT_TRUE(bare);
    FrameBuffer fb = FrameBuffer::open();
    EXPECT_FALSE(fb.valid());
    EXPECT_EQ(fb.regionSize(), 0u);
    EXPECT_EQ(fb.width(), 0);
    EXPECT_EQ(fb.frameCounter(), 0u);
    EXPECT_FALSE(fb.waitForNewFrame(0, 0.1f));
    // Starts at 7 so that the 0 expected below proves the call stored a value. The null
    // destination shows that an invalid buffer copies no pixels.
    std::uint64_t counter = 7;
    fb.transferToDIB(nullptr, &counter);
    EXPECT_EQ(counter, 0u);
}

TEST(FrameBuffer, WritesCountAndKeepTheLastImage) {
    FrameBuffer sender = FrameBuffer::create(8, 4, 0.0f);
    ASSERT_TRUE(sender.valid());
    FrameBuffer receiver = FrameBuffer::open();
    ASSERT_TRUE(receiver.valid());
    // Each image is a temporary that dies at the end of the statement, so write must be done with
    // the pointer when it returns. The receiver was opened before these writes and reads only
    // after the third, so it also shows that skipped frames still count.
    for (std::uint32_t i = 1; i <= 3; ++i) sender.write(makeImage(8, 4, i).data());
    EXPECT_EQ(sender.frameCounter(), 3u);
    std::vector<std::uint8_t> dib(dibStride(8) * 4);
    std::uint64_t counter = 0;
    receiver.transferToDIB(dib.data(), &counter);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(dib, toDib(makeImage(8, 4, 3), 8, 4));
}

TEST(FrameBuffer, TheTopRowLandsInTheLastBitmapRow) {
    FrameBuffer sender = FrameBuffer::create(4, 4, 0.0f);
    ASSERT_TRUE(sender.valid());
    std::vector<std::uint8_t> image(4 * 4 * 3, 0);
    // Only row 0 of the top-down image is coloured; the other three rows stay zero.
    for (int x = 0; x < 4; ++x) {
        image[x * 3 + 0] = 1;
        image[x * 3 + 1] = 2;
        image[x * 3 + 2] = 3;
    }
    sender.write(image.data());
    FrameBuffer receiver = FrameBuffer::open();
    ASSERT_TRUE(receiver.valid());
    // Filled with 0xEE so that a row the copy left untouched cannot pass for the zeros expected in
    // the first 36 bytes.
    std::vector<std::uint8_t> dib(4 * 12, 0xEE);
    std::uint64_t counter = 0;
    receiver.transferToDIB(dib.data(), &counter);
    const std::vector<std::uint8_t> top_row = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    // With 4 rows of 12 bytes, the last one starts at 3 * 12 = 36.
    EXPECT_TRUE(std::equal(top_row.begin(), top_row.end(), dib.begin() + 36)) << "last row, 12 bytes apart";
    EXPECT_TRUE(std::all_of(dib.begin(), dib.begin() + 36, [](std::uint8_t b) { return b == 0; }));
}

TEST(FrameBuffer, ConnectionStateDecidesBeforeTheHeartbeat) {
    FrameBuffer sender = FrameBuffer::create(8, 4, 0.0f);
    ASSERT_TRUE(sender.valid());
    auto raw = os::openRegion();
    ASSERT_TRUE(raw);
    auto mutex = os::openNamedMutex();
    // Sets the state byte at offset 13 directly, holding the named mutex during the store.
    auto poke = [&](std::uint8_t state) {
        mutex->lock();
        raw->view.get()[13] = state;
        mutex->unlock();
    };
    EXPECT_FALSE(sender.connected()) << "no receiver yet, though the monitor starts alive";
    poke(1);
    EXPECT_TRUE(sender.connected()) << "state 1, no receiver at all";
    {
        // The scope ends the receiver before the sender. Opening finds state 1 here, whereas
        // opening on state 0 turns it into 2, as the header test shows.
        FrameBuffer receiver = FrameBuffer::open();
        ASSERT_TRUE(receiver.valid());
        EXPECT_EQ(raw->view.get()[13], 1u) << "a receiver leaves state 1 as it is";
        poke(2);
        EXPECT_TRUE(sender.connected());
        // The receiver is still attached, so the false below can only come from the state byte.
        poke(0);
        EXPECT_FALSE(sender.connected()) << "state 0 while a receiver beats";
    }
}

TEST(FrameBuffer, WaitForNewFrame) {
    FrameBuffer sender = FrameBuffer::create(8, 4, 0.0f);
    ASSERT_TRUE(sender.valid());
    FrameBuffer receiver = FrameBuffer::open();
    ASSERT_TRUE(receiver.valid());

    sender.write(makeImage(8, 4, 1).data());
    // The counter is 1 and the caller has seen 0, so even a zero time-out succeeds.
    EXPECT_TRUE(receiver.waitForNewFrame(0, 0.0f)) << "a newer frame is there";

    auto start = std::chrono::steady_clock::now();
    // The caller has already seen frame 1, so the wait runs its full half second and still returns
    // true because the sender is active. The check below allows 10 ms of slack for timer rounding.
    EXPECT_TRUE(receiver.waitForNewFrame(1, 0.5f)) << "a living sender with nothing new";
    EXPECT_GE(secondsSince(start), 0.49);

    // A sender that leaves ends the wait at once: with an hour's time-out,
    // a wait that has returned was not ended by it (the minute only reports
    // a hung wait before the test's own time-out ends it).
    sender.deactivate();
    auto waited = std::async(std::launch::async, [&] { return receiver.waitForNewFrame(1, 3600.0f); });
    ASSERT_EQ(waited.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the wait outlived its sender";
    EXPECT_FALSE(waited.get());
}

TEST(FrameBuffer, AReceiverInAnotherProcessGetsEachImage) {
    FrameBuffer sender = FrameBuffer::create(640, 480, 0.0f);
    ASSERT_TRUE(sender.valid());
    ReceiverProcess receiver;
    ASSERT_TRUE(receiver.started());
    ASSERT_EQ(receiver.ask("open"), "attached");
    for (std::uint32_t i = 1; i <= 3; ++i) {
        auto image = makeImage(640, 480, i);
        sender.write(image.data());
        // Each reply is read before the next image is written, so the receiver cannot skip a
        // frame. The digest covers the bottom-up bitmap, so row order is checked as well as
        // content.
        EXPECT_EQ(receiver.ask("wait"), "frame " + std::to_string(i) + " " + digest(toDib(image, 640, 480)));
    }
    sender.deactivate();
    EXPECT_EQ(receiver.ask("wait"), "gone");
    // The receiver exits without printing, so the read meets the end of its output and gives no
    // line.
    EXPECT_EQ(receiver.ask("quit"), std::nullopt);
    EXPECT_EQ(receiver.wait(), 0);
}

TEST(FrameBuffer, AKilledSenderDoesNotBlockTheNextOne) {
    {
        ReceiverProcess sender;
        ASSERT_TRUE(sender.started());
        ASSERT_EQ(sender.ask("send 640 480"), "valid");
        EXPECT_FALSE(FrameBuffer::create(640, 480, 0.0f).valid()) << "while it lives";
        // A forced end gives the sender no chance to deactivate or clean up. Waiting afterwards
        // matters because the kill may return before the process is gone, and create would then
        // still find it alive.
        sender.kill();
        sender.wait();
    }
    // A different size from the dead sender's, so success cannot come from simply reusing the old
    // header.
    FrameBuffer next = FrameBuffer::create(1280, 720, 0.0f);
    EXPECT_TRUE(next.valid());
    EXPECT_EQ(next.width(), 1280);
}

}  // namespace
}  // namespace framegate
