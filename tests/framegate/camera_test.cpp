// The exported C interface: the one camera of a process, handles that are not
// it, the connection as a receiver in another process sees it, and pacing.
#include "framegate/framegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera.hpp"
#include "fake_time.hpp"
#include "images.hpp"
#include "receiver_process.hpp"

namespace framegate {
namespace {

using namespace framegate::testing;

// Deletes the camera when a test ends early.
struct CameraGuard {
    void* handle;
    ~CameraGuard() { fgDeleteCamera(handle); }
};

template <class Pred>
bool within(std::chrono::seconds limit, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Camera, CreateMakesTheRegionAndRefusesBadArgumentsAndASecondCamera) {
    void* camera = fgCreateCamera(1280, 720, 0.0f);
    CameraGuard guard{camera};
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(cameraBuffer(camera), nullptr);
    EXPECT_EQ(cameraBuffer(camera)->regionSize(), 2'764'824u);
    EXPECT_EQ(fgCreateCamera(1280, 720, 0.0f), nullptr) << "a second camera";
    EXPECT_EQ(cameraBuffer(camera)->width(), 1280) << "the first untouched";
    fgDeleteCamera(camera);
    guard.handle = nullptr;

    struct Case {
        int w, h;
        float fps;
    } refused[] = {{1280, 722, 30}, {0, 720, 30}, {1280, 720, -1}};
    for (const auto& c : refused) EXPECT_EQ(fgCreateCamera(c.w, c.h, c.fps), nullptr) << c.w << "x" << c.h << "@" << c.fps;

    void* again = fgCreateCamera(640, 480, 30.0f);
    EXPECT_NE(again, nullptr) << "a new camera after the delete";
    fgDeleteCamera(again);
}

TEST(Camera, HandlesThatAreNotTheCameraDoNothing) {
    fgDeleteCamera(nullptr);
    fgSendFrame(nullptr, nullptr);
    EXPECT_FALSE(fgIsConnected(nullptr));
    EXPECT_FALSE(fgWaitForConnection(nullptr, 0.0f));

    void* camera = fgCreateCamera(8, 4, 0.0f);
    ASSERT_NE(camera, nullptr);
    CameraGuard guard{camera};
    int foreign_object = 0;
    void* foreign = &foreign_object;
    auto image = makeImage(8, 4, 1);
    fgSendFrame(foreign, image.data());
    fgDeleteCamera(foreign);
    EXPECT_FALSE(fgWaitForConnection(foreign, 0.0f)) << "at once, though 0 means no limit";
    fgSendFrame(camera, nullptr);
    EXPECT_EQ(cameraBuffer(camera)->frameCounter(), 0u);
    fgSendFrame(camera, image.data());
    EXPECT_EQ(cameraBuffer(camera)->frameCounter(), 1u);

    fgDeleteCamera(camera);
    guard.handle = nullptr;
    EXPECT_EQ(cameraBuffer(camera), nullptr);
    fgDeleteCamera(camera);  // a second delete
    fgSendFrame(camera, image.data());
    EXPECT_FALSE(fgIsConnected(camera));
}

TEST(Camera, ConnectedWhileAReceiverBeatsEvenOneThatDiedHoldingTheMutex) {
    void* camera = fgCreateCamera(640, 480, 0.0f);
    ASSERT_NE(camera, nullptr);
    CameraGuard guard{camera};
    EXPECT_FALSE(fgIsConnected(camera));

    ReceiverProcess receiver;
    ASSERT_TRUE(receiver.started());
    ASSERT_EQ(receiver.ask("open"), "attached");
    EXPECT_TRUE(fgIsConnected(camera));
    EXPECT_TRUE(fgWaitForConnection(camera, 0.0f));

    receiver.send("hold");
    EXPECT_NE(receiver.wait(), 0);
    // Writes go on through the mutex it left locked, and the silence of its
    // heartbeat ends the connection.
    auto image = makeImage(640, 480, 2);
    std::uint64_t sent = 0;
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        fgSendFrame(camera, image.data());
        ++sent;
        return !fgIsConnected(camera);
    }));
    EXPECT_EQ(cameraBuffer(camera)->frameCounter(), sent);
}

TEST(Camera, WaitForConnectionAloneTimesOut) {
    void* camera = fgCreateCamera(8, 4, 0.0f);
    ASSERT_NE(camera, nullptr);
    CameraGuard guard{camera};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fgWaitForConnection(camera, 2.0f));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.95);
}

TEST(Camera, FramesKeepTheirScheduleAndALateOneRestartsIt) {
    FakeTime time(FakeTime::Mode::Instant);
    void* camera = fgCreateCamera(8, 4, 30.0f);
    ASSERT_NE(camera, nullptr);
    CameraGuard guard{camera};
    auto image = makeImage(8, 4, 1);

    fgSendFrame(camera, image.data());
    EXPECT_TRUE(time.slept().empty()) << "the first frame goes at once";
    // Offered every 10 ms, frames leave about every 33.3 ms.
    std::vector<double> left;
    for (int i = 0; i < 6; ++i) {
        time.pass(10);
        fgSendFrame(camera, image.data());
        left.push_back(time.seconds());
    }
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_NEAR(left[i], (i + 1) / 30.0, 0.0011) << i;
    EXPECT_EQ(cameraBuffer(camera)->frameCounter(), 7u);

    // 45 ms after the last reference point (6 periods): late by less than
    // half a period, the schedule holds and the next frame comes sooner.
    const double reference = 6 / 30.0;
    time.pass(static_cast<std::int64_t>((reference + 0.045 - time.seconds()) * 1000 + 0.5));
    time.clearSlept();
    fgSendFrame(camera, image.data());
    EXPECT_TRUE(time.slept().empty());
    fgSendFrame(camera, image.data());
    ASSERT_EQ(time.slept().size(), 1u);
    EXPECT_NEAR(time.slept()[0], 22, 1) << "7 periods + 33.3 ms is 21.7 ms away";

    // 60 ms after the reference point (the frame just sent left 0.3 ms after
    // it): more than 1.5 periods late, a new schedule starts from now.
    time.pass(60);
    time.clearSlept();
    const double late = time.seconds();
    fgSendFrame(camera, image.data());
    EXPECT_TRUE(time.slept().empty());
    fgSendFrame(camera, image.data());
    ASSERT_EQ(time.slept().size(), 1u);
    EXPECT_EQ(time.slept()[0], 33u) << "a whole period after the late frame";
    EXPECT_NEAR(time.seconds() - late, 0.033, 0.0011);
}

TEST(Camera, AKilledSenderDoesNotBlockTheNextCamera) {
    {
        ReceiverProcess other;
        ASSERT_TRUE(other.started());
        ASSERT_EQ(other.ask("send 1280 720"), "valid");
        EXPECT_EQ(fgCreateCamera(1280, 720, 0.0f), nullptr) << "while it lives";
        other.kill();
        other.wait();
    }
    void* camera = fgCreateCamera(1280, 720, 0.0f);
    EXPECT_NE(camera, nullptr);
    fgDeleteCamera(camera);
}

}  // namespace
}  // namespace framegate
