/*
 * Exercises number helpers, timed capture bursts, cropping, text-line geometry and the debug JPEG
 * writer. The window capture and the text recognizer replay scripted answers in order, so one
 * script can serve several calls of a test. A burst sleeps on a ManualClock and therefore runs on
 * its own thread, while the test thread waits for the sleeper and then moves the time on. The JPEG
 * test uses real files below a temporary XDG_RUNTIME_DIR and decodes the result with TurboJPEG.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cmath>
#include <thread>

#include "core/clock.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "scout/game_capture.hpp"
#include "scout/scoreboard_numbers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;

// Fills four bytes a pixel in blue, green, red, alpha order, so 16 x 16 gives 1024 bytes. The
// burst tests vary the width to tell the captures apart.
CapturedImage solid(std::int32_t w, std::int32_t h, std::uint8_t b = 10, std::uint8_t g = 20, std::uint8_t r = 30) {
    CapturedImage img;
    img.width = w;
    img.height = h;
    img.window_rect = {0, 0, w, h};
    for (std::int32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {b, g, r, 255});
    return img;
}

TEST(ScoreboardNumbers, MedianGapsAndLargestGap) {
    // An even count takes the upper middle value, not the mean: sorted 1, 2, 3, 4 gives 3, not
    // 2.5.
    EXPECT_EQ(median(std::vector<float>{1, 3, 2, 4}), 3.0f);
    EXPECT_EQ(median(std::vector<float>{5, 1}), 5.0f);
    EXPECT_EQ(median(std::vector<float>{}), std::nullopt);
    // Differences are signed and follow the input order: 4 - 1 = 3, then 2 - 4 = -2.
    EXPECT_EQ(gaps(std::vector<float>{1, 4, 2}), (std::vector<float>{3, -2}));
    auto largest = largest_gap(std::vector<float>{10, 30, 30});
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->index, 2u);
    // The gaps are 20 and 5, and the upper middle of two is 20. A single value has no gap, hence
    // no median.
    EXPECT_EQ(median_gap(std::vector<float>{10, 30, 35}), 20.0f);
    EXPECT_EQ(median_gap(std::vector<float>{10}), std::nullopt);
    // A NaN does not upset the sort.
    EXPECT_TRUE(median(std::vector<float>{NAN, 1, 2, NAN, 3}).has_value());
}

TEST(CaptureBurst, SleepsBetweenCapturesAndAsksOnlyAfterTheFirst) {
    platform::HeadlessWindowCapture capture;
    // Five pictures for five allowed captures, so only the callback can end this burst after two.
    capture.script({solid(16, 16), solid(17, 16), solid(18, 16), solid(19, 16), solid(20, 16)});
    ManualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<Clock::Duration, std::size_t>> checks;  // when, captures so far
    std::vector<BgraImage> got;
    std::thread burst([&] {
        // The second check returns false because checks then holds two entries, and 2 < 2 fails.
        got = capture_burst(capture, clock, 5, 120ms, [&] {
            checks.emplace_back(clock.now() - start, capture.calls());
            return checks.size() < 2;
        });
    });
    for (int i = 0; i < 2; ++i) {
        // The time may move only once the burst is asleep. An earlier advance would not count
        // towards a sleep that starts after it, and the burst would stay blocked.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(120ms);
    }
    // Joining first makes it valid to read got and checks, which the other thread writes.
    burst.join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].width, 16);
    EXPECT_EQ(got[1].width, 17);
    // The callback runs after each sleep and before the next capture: one picture exists at 120
    // ms, two at 240 ms.
    EXPECT_EQ(checks, (std::vector<std::pair<Clock::Duration, std::size_t>>{{120ms, 1}, {240ms, 2}}));
}

TEST(CaptureBurst, AFailedCaptureCountsAsAnAttemptAndAStopEndsTheBurst) {
    platform::HeadlessWindowCapture capture;
    // The empty entry is a failed capture. The first burst uses three entries, which leaves the
    // picture of width 19 for the second.
    capture.script({solid(16, 16), std::nullopt, solid(18, 16), solid(19, 16)});
    ManualClock clock;
    std::vector<BgraImage> got;
    std::thread burst([&] { got = capture_burst(capture, clock, 3, 50ms, [] { return true; }); });
    // Three attempts have two sleeps between them; there is none after the last.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(50ms);
    }
    burst.join();
    EXPECT_EQ(capture.calls(), 3u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].width, 18);

    std::stop_source stop;
    // This burst takes its one picture and sleeps. The clock is not advanced again, so only the
    // stop request can wake it, and the picture already taken is still returned.
    std::thread stopped([&] { got = capture_burst(capture, clock, 3, 50ms, [] { return true; }, stop.get_token()); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(got.size(), 1u);
}

TEST(CropImage, CopiesTheRectangleRowByRow) {
    BgraImage img;
    img.width = 3;
    img.height = 2;
    // Each byte holds its own index. A row is 3 * 4 = 12 bytes, so the second row starts at 12.
    for (std::uint8_t i = 0; i < 24; ++i) img.pixels.push_back(i);
    // Column 1 starts at byte 4 and two pixels take 8 bytes: 4 to 11, then 12 further on, 16 to
    // 23.
    EXPECT_EQ(crop_image(img.pixels, 3, 1, 0, 2, 2),
              (std::vector<std::uint8_t>{4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23}));
}

TEST(OcrImage, DropsBlankLinesAndTakesTheGeometryFromTheWords) {
    platform::HeadlessTextRecognizer recognizer;
    std::vector<platform::RecognizedLine> answer = {
        {" \t ", {{0, 0, 5, 5}}},
        {" Kor ", {{10, 20, 30, 10}, {50, 18, 20, 8}, {NAN, NAN, 1, 1}}},
        {"x", {{7, 40, 0.5f, 0.25f}}},
    };
    // The answers are used in order: the first call gets the lines, the second the error.
    recognizer.script({answer, fail("engine broke")});
    auto lines = ocr_image(recognizer, solid(16, 16));
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, " Kor ");
    // The box with NaN coordinates is left out, otherwise it could spoil the minimum and maximum.
    // The centre is (18 + 30) / 2 and the text keeps its outer spaces.
    EXPECT_FLOAT_EQ((*lines)[0].center_y, 24.0f);  // top 18, bottom 30
    EXPECT_FLOAT_EQ((*lines)[0].left, 10.0f);
    EXPECT_FLOAT_EQ((*lines)[0].height, 12.0f);
    EXPECT_FLOAT_EQ((*lines)[1].height, 1.0f);  // at least 1

    auto failed = ocr_image(recognizer, solid(16, 16));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "engine broke");
}

TEST(DebugJpeg, WritesAPrivateDecodableFileAndReplacesAPlantedLink) {
    testing::TempDir tmp;
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.path().c_str());
    const auto dir = tmp / "qivo";
    std::filesystem::create_directory(dir);
    // The folder must be closed to others, or the writer refuses it, as the last check shows.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    // A link planted where the picture goes must not be written through.
    const auto victim = tmp / "victim";
    testing::write_file(victim, "keep");
    std::filesystem::create_symlink(victim, dir / "scoreboard.jpg");

    auto path = save_debug_jpeg(solid(32, 24, 0, 0, 200), "scoreboard.jpg");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "scoreboard.jpg");
    EXPECT_EQ(testing::read_file(victim), "keep");
    struct stat st {};
    // lstat does not follow links, so a regular file here proves that the link itself was
    // replaced.
    ASSERT_EQ(::lstat(path->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto bytes = testing::read_file(*path);
    ASSERT_TRUE(bytes);
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(bytes->data()),
                                  static_cast<unsigned long>(bytes->size()), &w, &h, &subsampling, &colorspace),
              0);
    // The header has to be read first, since it gives the size: 32 * 24 * 3 = 2304 bytes.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3));
    EXPECT_EQ(tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(bytes->data()),
                            static_cast<unsigned long>(bytes->size()), rgb.data(), w, 0, h, TJPF_RGB, 0),
              0);
    tjDestroy(decoder);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    // JPEG is lossy, hence the tolerance. Swapped channels would put the 200 into rgb[2].
    EXPECT_NEAR(rgb[0], 200, 8);  // red stays red
    EXPECT_NEAR(rgb[2], 0, 8);

    // Names that would leave the folder and pictures that do not add up.
    EXPECT_EQ(save_debug_jpeg(solid(16, 16), "../out.jpg"), std::nullopt);
    EXPECT_EQ(save_debug_jpeg(solid(16, 16), ""), std::nullopt);
    auto broken = solid(16, 16);
    // Leaves 1023 bytes where 16 x 16 pixels need 1024.
    broken.pixels.pop_back();
    EXPECT_EQ(save_debug_jpeg(broken, "broken.jpg"), std::nullopt);

    // A private folder that others may enter is not used.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
    EXPECT_EQ(save_debug_jpeg(solid(16, 16), "open.jpg"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "open.jpg"));
}

}  // namespace
}  // namespace qivo::scout
