// The camera binding on the real virtual-camera library (and two variants of
// it): the size check before anything loads, the loader's failures, one
// camera per process, one delete per binding, and frames as a receiver of
// the shared frame buffer reads them.
#include "lens/vcam_camera.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "frame_receiver.hpp"
#include "platform/dynamic_library.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::lens {
namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = QIVO_FRAMEGATE_DLL;
const fs::path kVariants = QIVO_FRAMEGATE_VARIANTS_DIR;

std::string maps() {
    std::ifstream in("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    return v;
}

using testing::received;

TEST(VcamCamera, SizesAreCheckedBeforeAnythingLoads) {
    const fs::path nowhere = "/nonexistent/qivo_framegate_x64.dll";
    struct Case {
        std::uint32_t w, h;
        std::string error;
    } cases[] = {
        {1282, 720, "virtual camera size 1282x720, must be positive multiples of 4 (max 16384)"},
        {0, 720, "virtual camera size 0x720, must be positive multiples of 4 (max 16384)"},
        {16388, 720, "virtual camera size 16388x720, must be positive multiples of 4 (max 16384)"},
        {1280, 0x80000000u, "virtual camera size 1280x-2147483648, must be positive multiples of 4 (max 16384)"},
    };
    for (const auto& c : cases) {
        auto camera = open_vcam_camera(nowhere, c.w, c.h);
        ASSERT_FALSE(camera);
        EXPECT_EQ(camera.error(), c.error);
    }
    auto largest = open_vcam_camera(nowhere, 16384, 16384);
    ASSERT_FALSE(largest);
    EXPECT_TRUE(largest.error().starts_with("couldn't load the Qivo VirtualCam driver: ")) << largest.error();
}

TEST(VcamCamera, LoaderFailuresNameTheirCause) {
    testing::TempDir tmp;
    std::ofstream(tmp / "qivo_framegate_x64.dll") << "not a library\n";
    auto not_library = open_vcam_camera(tmp / "qivo_framegate_x64.dll", 1280, 720);
    ASSERT_FALSE(not_library);
    EXPECT_TRUE(not_library.error().starts_with("couldn't load the Qivo VirtualCam driver: ")) << not_library.error();
    EXPECT_NE(not_library.error().find("qivo_framegate_x64.dll"), std::string::npos) << "the loader's own text";

    const fs::path no_send = kVariants / "no_fgSendFrame" / "qivo_framegate_x64.dll";
    auto missing = open_vcam_camera(no_send, 1280, 720);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "driver is missing fgSendFrame");
    EXPECT_EQ(maps().find(no_send.string()), std::string::npos) << "unloaded again";
}

TEST(VcamCamera, OneCameraPerProcessAndOneDeletePerBinding) {
    const fs::path counting = kVariants / "counting" / "qivo_framegate_x64.dll";
    auto keep = platform::DynamicLibrary::open(counting);  // keeps the count across the binding's unload
    ASSERT_TRUE(keep) << keep.error();
    auto deletes = keep->function<int (*)()>("fgDeleteCount");
    ASSERT_NE(deletes, nullptr);

    auto camera = open_vcam_camera(counting, 1280, 720);
    ASSERT_TRUE(camera) << camera.error();
    auto second = open_vcam_camera(counting, 1280, 720);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              "The virtual camera is already in use \u2014 close other Qivo instances (or reboot) and try again.");
    auto other_copy = open_vcam_camera(kLibrary, 640, 480);
    ASSERT_FALSE(other_copy) << "the frame buffer exists";
    EXPECT_EQ(other_copy.error(), second.error());

    camera->release();
    camera->release();
    EXPECT_EQ(deletes(), 1);
    auto after = send_rgb_frame(*camera, std::vector<std::uint8_t>(1280 * 720 * 3), 1280, 720);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "the virtual camera is not open");
    auto again = open_vcam_camera(kLibrary, 1280, 720);
    EXPECT_TRUE(again) << "the released camera is gone";
}

TEST(VcamCamera, FramesOfTheWrongSizeOrLengthAreNotSent) {
    auto camera = open_vcam_camera(kLibrary, 1280, 720);
    ASSERT_TRUE(camera) << camera.error();
    ASSERT_TRUE(send_rgb_frame(*camera, pattern(1280 * 720 * 3, 1), 1280, 720));
    const auto before = received(1280, 720);
    ASSERT_EQ(before.second, 1u);

    struct Case {
        bool rgba;
        std::size_t bytes;
        std::uint32_t w, h;
        std::string error;
    } cases[] = {
        {false, 2'764'799, 1280, 720, "frame is 2764799 bytes, expected 2764800 (RGB 1280x720)"},
        {true, 2'764'800, 1280, 720, "frame is 2764800 bytes, expected 3686400 (RGBA 1280x720)"},
        {false, 640 * 360 * 3, 640, 360, "frame is 640x360 but the virtual camera is 1280x720"},
        {true, 640 * 360 * 4, 640, 360, "frame is 640x360 but the virtual camera is 1280x720"},
    };
    for (const auto& c : cases) {
        auto frame = pattern(c.bytes, 9);
        auto sent = c.rgba ? send_rgba_frame(*camera, frame, c.w, c.h) : send_rgb_frame(*camera, frame, c.w, c.h);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), c.error);
    }
    EXPECT_EQ(received(1280, 720), before) << "the camera still shows the previous frame";
}

TEST(VcamCamera, FramesArriveAsBgrByteForByte) {
    constexpr std::uint32_t w = 1920, h = 1080;
    auto camera = open_vcam_camera(kLibrary, w, h);
    ASSERT_TRUE(camera) << camera.error();

    const auto rgb = pattern(std::size_t{w} * h * 3, 3);
    ASSERT_TRUE(send_rgb_frame(*camera, rgb, w, h));
    auto [image, counter] = received(w, h);
    ASSERT_EQ(counter, 1u);
    ASSERT_EQ(image.size(), rgb.size());
    bool same = true;
    for (std::size_t p = 0; p < std::size_t{w} * h && same; ++p)
        same = image[p * 3] == rgb[p * 3 + 2] && image[p * 3 + 1] == rgb[p * 3 + 1] && image[p * 3 + 2] == rgb[p * 3];
    EXPECT_TRUE(same) << "RGB becomes BGR";

    const auto rgba = pattern(std::size_t{w} * h * 4, 5);
    ASSERT_TRUE(send_rgba_frame(*camera, rgba, w, h));
    std::tie(image, counter) = received(w, h);
    ASSERT_EQ(counter, 2u);
    same = true;
    for (std::size_t p = 0; p < std::size_t{w} * h && same; ++p)
        same = image[p * 3] == rgba[p * 4 + 2] && image[p * 3 + 1] == rgba[p * 4 + 1] &&
               image[p * 3 + 2] == rgba[p * 4];
    EXPECT_TRUE(same) << "RGBA becomes BGR, the alpha dropped";
}

}  // namespace
}  // namespace qivo::lens
