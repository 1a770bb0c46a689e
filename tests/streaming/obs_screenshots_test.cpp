// Screenshots of the lens sources and the re-assert of the stored lens
// layout against a FakeObs, on a manual clock that FakeObs hooks move.
#include "streaming/obs/obs_screenshots.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::FakeObs;
using testing::FakeObsScript;

// Builds the reply to one screenshot request as a success. The id must be the one the reply is
// scripted under, since the reply carries it back as requestId. The image text goes in unchecked,
// so a test can pass malformed data.
std::string screenshot_answer(std::string_view id, std::string_view image_data) {
    return json{{"requestType", "GetSourceScreenshot"},
                {"requestId", id},
                {"requestStatus", {{"result", true}, {"code", 100}}},
                {"responseData", {{"imageData", image_data}}}}
        .dump();
}

class ScreenshotTest : public ObsTakeoverFixture {
protected:
    // The time in the unit of a sample's at_ms. It comes from the manual clock, so it changes only
    // when a hook or run_with_pauses advances that clock.
    std::uint64_t wall_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall_now().time_since_epoch()).count());
    }
    // Runs the call on another thread, moving the clock over each pause;
    // the pauses' count.
    template <class F>
    auto run_with_pauses(F call, int& pauses) {
        // The launch policy forces a real thread. A deferred call would never report ready, and
        // the loop below would not end.
        auto running = std::async(std::launch::async, call);
        pauses = 0;
        while (running.wait_for(0ms) != std::future_status::ready) {
            // The wait is bounded because no sleeper comes after the last shot. On a timeout the
            // loop goes back to ask whether the call has finished, without moving the clock or
            // counting a pause.
            if (!clock_.wait_for_sleepers(1, 200ms)) continue;
            // The step equals the 150 ms interval the test passes to the call, so one advance ends
            // one pause.
            clock_.advance(150ms);
            ++pauses;
        }
        return running.get();
    }
};

TEST_F(ScreenshotTest, SamplesOnlyTheTargetsFoundInOBS) {
    FakeObs obs;
    obs.add_input("Qivo Lens Cam", "browser_source", "Scene");
    // Taken before the call starts, so each expected time below is this value plus the clock's
    // known moves.
    const std::uint64_t start = wall_ms();
    // The first screenshot's answer takes 3 ms; two later ones are unreadable.
    obs.script("shot1_0", FakeObsScript{.hook = [this] { clock_.advance(3ms); }});
    // Three kinds of image text are scripted: no comma at all, a comma followed by text that is
    // not Base64, and a bare prefix with good Base64 after the comma. Shots 1 and 3 keep the
    // default reply of FakeObs.
    obs.script("shot1_2", FakeObsScript{.answer = screenshot_answer("shot1_2", "iVBORw0KGgo=")});
    obs.script("shot1_4", FakeObsScript{.answer = screenshot_answer("shot1_4", "data:image/png;base64,%%%")});
    obs.script("shot1_5", FakeObsScript{.answer = screenshot_answer("shot1_5", "data:,aGVsbG8=")});
    // Only the middle target has a match: its lower-case marker is found in "Qivo Lens Cam"
    // regardless of case. The other two must come back as not found without failing the call.
    const std::array<SampleTarget, 3> targets{{{CaptureDevice{"Qivo VirtualCam:"}, "qivo virtualcam"},
                                               {BrowserPage{}, "qivo lens"},
                                               {BrowserPage{}, "qivo remote"}}};
    int pauses = 0;
    auto frames = run_with_pauses([&] { return sample_source_frames(context(), login(obs), targets, 6, 150ms, 960); },
                                  pauses);
    ASSERT_TRUE(frames) << obs_ws_error_message(frames.error());
    // Six shots have five gaps. There is no pause after the last shot.
    EXPECT_EQ(pauses, 5);
    ASSERT_EQ(frames->size(), 3u);
    // The result keeps one entry per target, in the order of the targets, whether or not the
    // source was found.
    EXPECT_FALSE((*frames)[0].found);
    EXPECT_TRUE((*frames)[1].found);
    EXPECT_FALSE((*frames)[2].found);
    EXPECT_TRUE((*frames)[0].samples.empty());
    EXPECT_TRUE((*frames)[2].samples.empty());

    std::vector<std::string> shots;
    for (const auto& r : obs.requests())
        if (r.type == "GetSourceScreenshot") {
            shots.push_back(r.id);
            // Only the width is sent, taken from the call's last argument. No height is requested.
            EXPECT_EQ(json::parse(r.data),
                      (json{{"imageFormat", "png"}, {"imageWidth", 960}, {"sourceName", "Qivo Lens Cam"}}));
        }
    // The first number agrees with the target's index in the array, the second counts the rounds
    // from 0. No shot0 or shot2 appears, so a target that was not found costs no requests.
    EXPECT_EQ(shots, (std::vector<std::string>{"shot1_0", "shot1_1", "shot1_2", "shot1_3", "shot1_4", "shot1_5"}));

    // Without a comma or with text that is not Base64 a frame is dropped;
    // the text after the first comma is the file.
    const auto& samples = (*frames)[1].samples;
    // Shots 2 and 4 are dropped, so samples 0 to 3 are shots 0, 1, 3 and 5.
    ASSERT_EQ(samples.size(), 4u);
    // A sample is dated at the middle of its request: 3 ms halved and rounded down is 1.
    EXPECT_EQ(samples[0].at_ms, start + 1);  // from start to start + 3 ms
    EXPECT_EQ(samples[1].at_ms, start + 3 + 150);
    // This is shot 3, so three pauses lie before it: 3 + 450 = 453 ms after the start. The dropped
    // shot 2 still used up its interval.
    EXPECT_EQ(samples[2].at_ms, start + 3 + 3 * 150);
    EXPECT_EQ(samples[3].png, "hello");
    EXPECT_EQ(samples[0].png.substr(1, 3), "PNG");
    // The connection must have ended before its close frames are counted, or the count could be
    // read too early.
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);
}

TEST_F(ScreenshotTest, AnUnreachableObsIsTheError) {
    std::uint16_t port = 0;
    {
        // The inner scope destroys the server but keeps its port number, which gives a port where
        // this FakeObs no longer listens.
        FakeObs gone;
        port = gone.port();
    }
    const std::array<SampleTarget, 1> targets{{{BrowserPage{}, "qivo lens"}}};
    // A failed connection is an error of the whole call, not a list of targets marked as not
    // found.
    auto frames = sample_source_frames(context(), ObsWsLogin{"127.0.0.1", port, {}}, targets, 6, 150ms, 960);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().kind, ObsWsErrorKind::Unreachable);
    // The takeover list is empty, yet the error still appears: the connection is made even when
    // there is no item to switch.
    auto reasserted = reassert_lens_layout(context(), ObsWsLogin{"127.0.0.1", port, {}}, BrowserPage{},
                                           SourceMarker{"qivo lens", {}}, {});
    ASSERT_FALSE(reasserted);
    EXPECT_EQ(reasserted.error().kind, ObsWsErrorKind::Unreachable);
}

TEST_F(ScreenshotTest, ReassertShowsEachLensItemThenHidesItsCamera) {
    FakeObs obs;
    obs.add_input("Qivo Lens Cam", "browser_source", {}, R"({"url":"http://old"})");
    std::vector<lens::LensTakeoverRecord> takeovers(2);
    takeovers[0].scene = "Scene";
    takeovers[0].camera_item_id = 4;
    takeovers[0].lens_item_id = 5;
    takeovers[1].scene = "Game";
    // With an owner set, the camera item belongs to the group "Box", so its id counts there and
    // not in "Game". The lens item stays in the scene itself.
    takeovers[1].camera_owner = "Box";
    takeovers[1].camera_item_id = 7;
    takeovers[1].lens_item_id = 8;
    const SizedBrowserPage page{"http://127.0.0.1:9/lens", 1280, 720, 30};
    auto done = reassert_lens_layout(context(), login(obs), page, SourceMarker{"qivo lens", {}}, takeovers);
    ASSERT_TRUE(done) << obs_ws_error_message(done.error());
    // The old address is replaced, and size and frame rate are taken from the page.
    EXPECT_EQ(json::parse(obs.input_settings("Qivo Lens Cam")),
              (json{{"fps", 30}, {"fps_custom", true}, {"height", 720}, {"restart_when_active", false},
                    {"shutdown", false}, {"url", "http://127.0.0.1:9/lens"}, {"width", 1280}}));
    // In each pair the lens is enabled before the camera is disabled, so the spot is not left
    // empty between the two requests. The last entry names "Box", the camera's owner, instead of
    // "Game".
    EXPECT_EQ(data_of(obs, "swen"),
              (std::vector<json>{
                  {{"sceneItemEnabled", true}, {"sceneItemId", 5}, {"sceneName", "Scene"}},
                  {{"sceneItemEnabled", false}, {"sceneItemId", 4}, {"sceneName", "Scene"}},
                  {{"sceneItemEnabled", true}, {"sceneItemId", 8}, {"sceneName", "Game"}},
                  {{"sceneItemEnabled", false}, {"sceneItemId", 7}, {"sceneName", "Box"}},
              }));
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);
}

TEST_F(ScreenshotTest, ReassertWithoutALensInputStillReappliesTheTakeovers) {
    FakeObs obs;
    std::vector<lens::LensTakeoverRecord> takeovers(1);
    takeovers[0].scene = "Scene";
    takeovers[0].camera_item_id = 1;
    takeovers[0].lens_item_id = 2;
    auto done = reassert_lens_layout(context(), login(obs), BrowserPage{"http://x"}, SourceMarker{"qivo lens", {}},
                                     takeovers);
    ASSERT_TRUE(done);
    // No input matches the marker, so there are no settings to write, but the stored item ids are
    // enough to send the pair of switches.
    EXPECT_EQ(count(obs, "seturl"), 0u);
    EXPECT_EQ(count(obs, "swen"), 2u);
}

}  // namespace
}  // namespace qivo::streaming::obs
