// The virtual-camera engine on the real camera library: reconciling the
// setting, the registration and the feature flag into a state; starting,
// restarting and stopping the camera thread; page frames (JPEG made here,
// raw RGBA) arriving as BGR where a receiver of the frame buffer reads them;
// failures, retries, the frame rate and the watchdog on a ManualClock.
#include "lens/vcam_engine.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/unicode.hpp"
#include "frame_receiver.hpp"
#include "usage_service.hpp"
#include "game/gsi_shared.hpp"
#include "lens/frame_source.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam.hpp"
#include "lens/vcam_camera.hpp"
#include "lens/vcam_driver.hpp"
#include "platform/com_registry.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/asset_set.hpp"
#include "support/build_paths.hpp"

namespace qivo::lens {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The built camera library. The test class copies it into a temporary app folder for the engine,
// while the decoder test opens it here directly.
const fs::path kLibrary = QIVO_FRAMEGATE_DLL;

// Polls in real time, not on the ManualClock, because the camera thread is a real thread that runs
// while the test waits. The condition is tried once more after the deadline, so a change during
// the last sleep still counts, and it is called at least once even with a limit of zero.
template <class F>
bool engine_settles(F&& f, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (f()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return f();
}

// Makes a tightly packed RGB picture whose first and third channels depend on the seed, so two
// frames with different seeds don't compare equal and a leftover image can't pass for a new one.
std::vector<std::uint8_t> pattern_rgb(std::uint32_t w, std::uint32_t h, int seed) {
    std::vector<std::uint8_t> v(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &v[(std::size_t{y} * w + x) * 3];
            // Red rises from left to right and wraps at 256. At width 1280, x = 1279 gives 254, so
            // seed 1 makes it 255 and seed 2 wraps it to 0.
            p[0] = static_cast<std::uint8_t>(x * 255 / w + seed);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x ^ y) + seed * 7);
        }
    return v;
}

// Compresses the pattern at quality 85 and returns an empty string when the compressor reports an
// error. The flags go straight to turbojpeg, which is how the decoder test gets a progressive
// picture.
std::string make_jpeg(std::uint32_t w, std::uint32_t h, int subsampling, int flags = 0, int seed = 1) {
    auto rgb = pattern_rgb(w, h, seed);
    tjhandle c = tjInitCompress();
    // A null buffer with size 0 makes turbojpeg allocate the output itself, so it has to be
    // released with tjFree and not with delete or free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(c, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &out, &size,
                               subsampling, 85, flags);
    // The bytes are copied into the string before tjFree releases them.
    std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(c);
    return jpeg;
}

// The BGR bytes a camera should show for `jpeg`: its RGB decoding, swapped.
std::vector<std::uint8_t> decoded_bgr(const std::string& jpeg, std::uint32_t w, std::uint32_t h) {
    // JPEG is lossy, so a received frame can't be compared with the original pattern. Decoding the
    // same bytes with the same library gives pixels that can be compared exactly.
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    tjhandle d = tjInitDecompress();
    tjDecompress2(d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb.data(),
                  static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, 0);
    tjDestroy(d);
    // Each pixel takes three bytes, so exchanging the first and third turns RGB into BGR in place
    // while green stays where it is.
    for (std::size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

// Gives each test its own app, shell, clock, registry and engine over a temporary folder. The
// member order matters: the folder exists before the paths built from it, the data folder is
// redirected before the app is made, and members are destroyed in reverse order.
struct VcamEngineTest : ::testing::Test {
    testing::TempDir tmp;
    testing::ScopedEnv data_home{"XDG_DATA_HOME", (tmp.path() / "data").c_str()};
    // This path has to lie under the app folder given to VcamDriverPaths in the constructor. Tests
    // delete or replace the registration of this copy without touching the built library.
    fs::path dll = tmp.path() / "app" / "binaries" / "qivo_framegate_x64.dll";
    platform::HeadlessShell shell;
    ManualClock clock;
    // The app is built from the shell and the clock, so both are declared above it and outlive it.
    std::unique_ptr<app::App> app = std::make_unique<app::App>(shell, web::AppContext{}, clock);
    std::shared_ptr<platform::HeadlessComRegistry> classes = std::make_shared<platform::HeadlessComRegistry>();
    std::shared_ptr<web::MemoryAssetSet> assets = std::make_shared<web::MemoryAssetSet>();
    std::shared_ptr<LensHub> hub = new_lens_hub("tok", false, clock);
    std::shared_ptr<VcamEngine> engine;

    // Leaves the engine with a library on disk and a registration that points to it, but no
    // reconcile done yet. The states are put into the app before the engine is created from it.
    VcamEngineTest() {
        fs::create_directories(dll.parent_path());
        fs::copy_file(kLibrary, dll);
        app->states().put(std::make_shared<VcamDriverPaths>(VcamDriverPaths{tmp.path() / "app", std::nullopt}));
        app->states().put<platform::ComRegistry>(classes);
        app->states().put(std::shared_ptr<web::AssetSet>(assets));
        app->states().put(hub);
        // Port 42775 and the hub's token "tok" come back in the page addresses the tests expect,
        // such as /lens?token=tok&vcam=1, so changing either one here breaks those checks.
        app->states().put(std::make_shared<game::GsiShared>("gsi", 42775, false));
        app->states().put(streaming::engine::streaming_state_new(clock));
        engine = create_vcam_engine(*app);
        register_to(dll);
    }
    ~VcamEngineTest() override {
        // The camera is stopped first, while the app, the shell and the clock its threads use
        // still exist. The shutdown test has already made this call by then, so calling it twice
        // has to work.
        shutdown_vcam(*app);
        app->shutdown();
        // The flags are not part of the app object, so a test that turned the flag off would
        // otherwise leave it off for the next test in the same process.
        set_flag(true);
    }

    static void set_flag(bool on) { app::load_feature_flags(json{{"feature_flags", {{std::string(kVcamFlag), on}}}}); }
    void register_to(const fs::path& file) { classes->set(kVcamClassKey, utf8_to_utf16(file.string())); }
    static LensesConfig config(bool enabled, VcamQuality quality = VcamQuality::standard) {
        LensesConfig c;
        c.virtual_cam.enabled = enabled;
        c.virtual_cam.quality = quality;
        return c;
    }
    // Reads the status the engine holds. Unlike vcam_status, it is not given the app, and the
    // waits below poll it.
    VcamStatus stored() { return vcam_status_snapshot(*engine); }
    bool state_is(VcamState s) {
        return engine_settles([&] { return stored().state == s; });
    }
    // The states of the "vcam:status" events so far, and their count.
    std::vector<std::string> reported_states() {
        std::vector<std::string> out;
        for (const auto& e : shell.events())
            if (e.event == "vcam:status") out.push_back(json::parse(e.payload)["state"].get<std::string>());
        return out;
    }
    bool window_visible(std::string_view label) {
        auto w = shell.window(label);
        // A window that doesn't exist counts as not visible, so a false result alone doesn't tell
        // a parked window from a destroyed one.
        return w && w->visible;
    }
    // Waits until the camera thread took the slot's frame.
    bool slot_taken() {
        // An empty slot means the frame was taken, not that it has been decoded or sent. Tests
        // that need the result also wait for the counter or the state. A push that was refused
        // leaves the slot empty too.
        return engine_settles([&] { return !peek_vcam_frame(*engine).has_value(); });
    }
    // The number of frames written to the buffer of this size. It is also 0 when no camera of that
    // size exists, so a test that must tell the two apart looks at the image as well.
    std::uint64_t counter(std::uint32_t w, std::uint32_t h) { return testing::received(w, h).second; }
    bool counter_reaches(std::uint64_t n, std::uint32_t w = 1280, std::uint32_t h = 720) {
        return engine_settles([&] { return counter(w, h) >= n; });
    }
};

TEST_F(VcamEngineTest, StatusBeforeAnyReconcileIsTheInitialOne) {
    // Comparing parsed JSON ignores the order of the keys, which is why the order gets a check of
    // its own below. The library is registered by now, yet the status says otherwise, since no
    // reconcile has looked.
    auto s = json::parse(write_json_text(vcam_status(*app)));
    EXPECT_EQ(s, json::parse(R"({"state":"uninstalled","error":null,"enabled":false,"registered":false,"fps":0,
        "browserClientsWhileVcam":false,"pageStatus":null,"pageDetail":null,"devStub":true,
        "registrationDangling":false,"orphanedRegistrationPath":null})"));
    // Index 1 is the place right after the opening brace, so "state" has to be the first key
    // written.
    EXPECT_EQ(write_json_text(vcam_status(*app)).find("\"state\""), 1u) << "declared order";
}

TEST_F(VcamEngineTest, ReconcileWithoutAStartGivesTheQuietStates) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool enabled;
        bool flag;
        VcamState state;
        bool status_enabled, registered, dangling;
    } cases[] = {
        {"disabled, registered", [] {}, false, true, VcamState::Registered, false, true, false},
        {"enabled, unregistered", [&] { classes->remove(kVcamClassKey); }, true, true, VcamState::NeedsInstall, true,
         false, false},
        {"flag off", [] {}, true, false, VcamState::Registered, false, true, false},
        {"dangling", [&] { register_to(tmp.path() / "gone.dll"); }, true, true, VcamState::NeedsInstall, true, false,
         true},
        {"no library", [&] { fs::remove(dll); }, true, true, VcamState::Uninstalled, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a valid registration, because the case before it may have removed
        // it or pointed it elsewhere.
        register_to(dll);
        c.arrange();
        set_flag(c.flag);
        ::testing::internal::CaptureStderr();
        reconcile_vcam(*app, config(c.enabled));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // With no camera running, the reconcile line is logged only when a camera is wanted, which
        // takes both the setting and the flag.
        EXPECT_EQ(log.empty(), !c.enabled || !c.flag) << log;
        const VcamStatus s = vcam_status(*app);
        // The missing library gives Uninstalled although its registration is still there, and that
        // registration then counts as dangling. With the library present, a dangling registration
        // gives NeedsInstall.
        EXPECT_EQ(s.state, c.state);
        // With the flag off, the status says not enabled even though the setting is on.
        EXPECT_EQ(s.enabled, c.status_enabled);
        EXPECT_EQ(s.registered, c.registered);
        EXPECT_EQ(s.registration_dangling, c.dangling);
        EXPECT_FALSE(engine->running.load()) << "nothing starts";
        // Puts back the library that the last case deleted, since the reconciles after the loop
        // need it.
        if (!fs::exists(dll)) fs::copy_file(kLibrary, dll);
    }
    set_flag(true);
    // The same inputs again: no event.
    register_to(dll);
    // This first call may still change the state left by the loop and send an event, so the count
    // is taken only after it.
    reconcile_vcam(*app, config(false));
    const auto before = reported_states().size();
    reconcile_vcam(*app, config(false));
    EXPECT_EQ(reported_states().size(), before);
}

TEST_F(VcamEngineTest, ACameraStartsRestartsOnQualityAndStops) {
    // The window is made beforehand on the idle page, so the test can watch the engine move it to
    // the camera page, show it and later park it.
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    ::testing::internal::CaptureStderr();
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(state_is(VcamState::Running));
    EXPECT_EQ(counter(1280, 720), 0u) << "a camera of 1280x720 is there, with no frame yet";
    // The buffer size, three bytes per pixel, shows that the camera exists. The zero counter alone
    // would also be seen without one.
    EXPECT_EQ(testing::received(1280, 720).first.size(), 1280u * 720 * 3);
    // Window work is posted to the shell and takes effect only when the posted tasks run, so this
    // has to come before any check of the window.
    shell.run_posted();
    EXPECT_TRUE(window_visible("lens-vcam"));
    EXPECT_EQ(shell.window("lens-vcam")->config.url, "http://localhost:42775/lens?token=tok&vcam=1");

    // Standard quality means 1280x720 and original means 1920x1080. A new size can't be applied to
    // an open camera, so the reconcile stops it and starts another.
    reconcile_vcam(*app, config(true, VcamQuality::original));
    ASSERT_TRUE(state_is(VcamState::Running));
    EXPECT_EQ(engine->frame_size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    reconcile_vcam(*app, config(true, VcamQuality::original));  // the same again: nothing restarts

    classes->remove(kVcamClassKey);
    reconcile_vcam(*app, config(true, VcamQuality::original));
    EXPECT_EQ(stored().state, VcamState::Running) << "a camera whose registration vanished keeps running";
    EXPECT_FALSE(stored().registered);

    reconcile_vcam(*app, config(false, VcamQuality::original));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine->running.load());
    // Once the camera is off, the missing registration decides the state, so it becomes
    // NeedsInstall and not Registered.
    EXPECT_EQ(stored().state, VcamState::NeedsInstall);
    shell.run_posted();
    EXPECT_FALSE(window_visible("lens-vcam")) << "parked";
    // Parking hides the window and returns it to the idle page but keeps it, unlike shutdown,
    // which destroys it.
    EXPECT_EQ(shell.window("lens-vcam")->config.url, "http://localhost:42775/lens/idle");
    EXPECT_EQ(counter(1920, 1080), 0u) << "the camera is gone";

    const std::vector<std::string> lines = {
        "Qivo vcam: reconcile desired=true dll=true registered=true running=false\n",
        "Qivo vcam: framegate open ok at 1280x720 \u2014 camera is live, waiting on page frames\n",
        "Qivo vcam: reconcile desired=true dll=true registered=true running=true\n",
        "Qivo vcam: quality change 1280x720 -> 1920x1080 \u2014 restarting the camera\n",
        "Qivo vcam: framegate open ok at 1920x1080 \u2014 camera is live, waiting on page frames\n",
        "Qivo vcam: reconcile desired=true dll=true registered=false running=true\n",
        "Qivo vcam: reconcile desired=false dll=true registered=false running=true\n",
    };
    // The search goes on after each line it finds, so the lines must appear in this order, but
    // others may stand between them. The repeated reconcile above logs such an extra line.
    std::size_t at = 0;
    for (const auto& line : lines) {
        auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << log;
        at = found + line.size();
    }
    // Each start reports "registered" and then "running", which accounts for the first four. The
    // fifth has the same state but reports the lost registration, and the last comes from turning
    // the camera off. A needless restart would add another pair.
    EXPECT_EQ(reported_states(), (std::vector<std::string>{"registered", "running", "registered", "running", "running",
                                                           "needsInstall"}));
}

TEST_F(VcamEngineTest, UsageIsCountedOncePerStart) {
    testing::UsageService service(*app, tmp.path());  // on 127.0.0.1
    auto reported = [&] { return service.events(); };
    for (int start = 1; start <= 2; ++start) {
        reconcile_vcam(*app, config(true));
        ASSERT_TRUE(state_is(VcamState::Running));
        // The report arrives through the local service some time after the start, so the test
        // waits for it before stopping the camera.
        ASSERT_TRUE(engine_settles([&] { return reported().size() == static_cast<std::size_t>(start); }));
        reconcile_vcam(*app, config(false));
    }
    const json one = {{"name", "vcam_enabled"}, {"count", 1}};
    EXPECT_EQ(reported(), (std::vector<json>{one, one}));
}

TEST_F(VcamEngineTest, AForeignRegistrationStillRunsThisLibrary) {
    const fs::path other = tmp.path() / "old" / "qivo_framegate_x64.dll";
    fs::create_directories(other.parent_path());
    // The file exists, so the registration isn't dangling, but it holds plain text and can't be
    // loaded. Reaching Running therefore proves that the app's own library was opened.
    std::ofstream(other) << "an earlier copy";
    register_to(other);
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(state_is(VcamState::Running));
    const VcamStatus s = vcam_status(*app);
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.orphaned_registration_path, other.string());
    EXPECT_FALSE(s.registration_dangling);
}

TEST_F(VcamEngineTest, PageReportAndBrowserClientsAreComputed) {
    set_vcam_page_status(*app, "ready", std::string("warming"));
    EXPECT_EQ(vcam_status(*app).page_status, "ready");
    EXPECT_EQ(vcam_status(*app).page_detail, "warming");
    clear_vcam_page_status(*engine);
    EXPECT_EQ(vcam_status(*app).page_detail, std::nullopt);
    {
        // Writes the field directly, under the mutex that guards it, to produce a detail without a
        // status.
        std::lock_guard lock(engine->page_mu);
        engine->page_report.detail = "left over";
    }
    EXPECT_EQ(vcam_status(*app).page_detail, std::nullopt) << "no detail without a status";

    classes->remove(kVcamClassKey);
    // Without a registration no camera thread starts, so the status can be enabled while the hub
    // counts below are set by hand.
    reconcile_vcam(*app, config(true));  // enabled, needs install
    // Camera pages are included in the client count, so 2 clients with 1 camera page leave one
    // other page. With 1 client nothing is left.
    hub->clients = 2;
    hub->vcam_pages = 1;
    EXPECT_TRUE(vcam_status(*app).browser_clients_while_vcam) << "an obs page beside the camera page";
    hub->clients = 1;
    EXPECT_FALSE(vcam_status(*app).browser_clients_while_vcam) << "the camera page alone";
    // The status counts as a stub until the assets hold lens.html.
    assets->add("lens.html", "<page>", "text/html");
    EXPECT_FALSE(vcam_status(*app).dev_stub);
}

TEST_F(VcamEngineTest, PushKeepsTheLatestFrameOfAnAcceptedForm) {
    // Two bytes of the JPEG start are not enough. The three bytes FF D8 FF are accepted on push,
    // and whether a picture follows is found out only when decoding.
    push_vcam_frame(*engine, "\xFF\xD8");
    EXPECT_FALSE(peek_vcam_frame(*engine)) << "too short for a JPEG";
    // Before any start the engine expects 1280x720, so raw pixels must be exactly 3686400 bytes.
    // This string has 8294400.
    push_vcam_frame(*engine, std::string(1920 * 1080 * 4, '\0'));
    EXPECT_FALSE(peek_vcam_frame(*engine)) << "raw pixels of another size";
    // The space after \xFF also ends the hex escape. Without it the "f" of "first" would be read
    // as another hex digit.
    push_vcam_frame(*engine, "\xFF\xD8\xFF first");
    push_vcam_frame(*engine, "\xFF\xD8\xFF second");
    // The slot holds one frame, so the second push replaced the first, and taking it empties the
    // slot. The 0 is the generation before any start.
    EXPECT_EQ(take_vcam_frame(*engine, 0), "\xFF\xD8\xFF second");
    EXPECT_FALSE(take_vcam_frame(*engine, 0));
    std::string raw(1280 * 720 * 4, '\x05');
    push_vcam_frame(*engine, raw);
    EXPECT_EQ(peek_vcam_frame(*engine), raw);
    // A generation that doesn't match gets nothing even though a frame is waiting, which keeps a
    // late thread from taking a newer start's frame.
    EXPECT_FALSE(take_vcam_frame(*engine, 1)) << "not for another start";
}

TEST_F(VcamEngineTest, FramesPerSecondCountEachClosedWindow) {
    // 25 steps of 40 ms make exactly 1000 ms, so the 25th push closes the first one-second window
    // and publishes 25. Until then the value stays 0.
    for (int i = 1; i <= 25; ++i) {
        clock.advance(40ms);
        push_vcam_frame(*engine, "\xFF\xD8\xFF");
        EXPECT_EQ(stored().fps, i == 25 ? 25u : 0u) << i;
    }
    for (int i = 0; i < 3; ++i) {
        // A single frame after a gap of 2 s closes the window by itself and gives 1, not 0.
        clock.advance(2s);
        push_vcam_frame(*engine, "\xFF\xD8\xFF");
        EXPECT_EQ(stored().fps, 1u);
    }
    // The value changes when a frame is pushed, not as time passes, so the last one stays.
    clock.advance(30s);
    EXPECT_EQ(stored().fps, 1u) << "kept when frames stop";
}

TEST_F(VcamEngineTest, DecoderSendsTheDecodedPixelsAndDropsOtherSizes) {
    auto camera = open_vcam_camera(kLibrary, 1280, 720);
    ASSERT_TRUE(camera) << camera.error();
    VcamFrameDecoder decoder;
    auto span = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    std::uint64_t sent = 0;
    struct Jpeg {
        const char* name;
        int subsampling, flags;
    } forms[] = {{"4:2:0", TJSAMP_420, 0}, {"4:4:4", TJSAMP_444, 0}, {"progressive", TJSAMP_420, TJFLAG_PROGRESSIVE}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // The running number doubles as the seed, so each picture differs from the one already in
        // the buffer and a send that wrote nothing would be noticed.
        const std::string jpeg = make_jpeg(1280, 720, f.subsampling, f.flags, static_cast<int>(++sent));
        ASSERT_FALSE(jpeg.empty());
        ASSERT_TRUE(decoder.send(*camera, span(jpeg)));
        auto [image, count] = testing::received(1280, 720);
        EXPECT_EQ(count, sent);
        EXPECT_TRUE(image == decoded_bgr(jpeg, 1280, 720));
    }
    std::string rgba(1280 * 720 * 4, '\0');
    // The colour bytes vary and each alpha byte is 0x80. The first pixel is 0, 13, 26, 0x80 and
    // has to arrive as 26, 13, 0.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<char>(i % 4 == 3 ? 0x80 : i * 13);
    ASSERT_TRUE(decoder.send(*camera, span(rgba)));
    auto [image, count] = testing::received(1280, 720);
    EXPECT_EQ(count, ++sent);
    bool same = true;
    for (std::size_t p = 0; p < 1280 * 720 && same; ++p)
        same = image[p * 3] == static_cast<std::uint8_t>(rgba[p * 4 + 2]) &&
               image[p * 3 + 1] == static_cast<std::uint8_t>(rgba[p * 4 + 1]) &&
               image[p * 3 + 2] == static_cast<std::uint8_t>(rgba[p * 4]);
    EXPECT_TRUE(same) << "RGBA to BGR, alpha dropped";

    // Other sizes are dropped as successes; a header declaring 60000x60000
    // is never decoded.
    std::string huge = make_jpeg(16, 16, TJSAMP_444);
    // Looks for the baseline frame header, marker FF C0. Two length bytes and one precision byte
    // follow it, so the height starts at offset 5 and the width at offset 7, both high byte first.
    // 0xEA60 is 60000. At three bytes per pixel, such a picture would need 10.8 GB.
    for (std::size_t i = 0; i + 8 < huge.size(); ++i)
        if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
            huge[i + 5] = static_cast<char>(0xEA);  // height 60000
            huge[i + 6] = static_cast<char>(0x60);
            huge[i + 7] = static_cast<char>(0xEA);  // width 60000
            huge[i + 8] = static_cast<char>(0x60);
            break;
        }
    for (const std::string& other : {make_jpeg(1920, 1080, TJSAMP_420), make_jpeg(640, 360, TJSAMP_420), huge})
        EXPECT_TRUE(decoder.send(*camera, span(other)));
    EXPECT_EQ(counter(1280, 720), sent) << "nothing of another size was sent";

    // These bytes pass as the start of a JPEG but hold no picture, so this is a decoding error and
    // not a dropped frame. The span points into a temporary string that lives until the end of
    // this statement.
    auto broken = decoder.send(*camera, span(std::string("\xFF\xD8\xFF")));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("jpeg decode failed: ")) << broken.error();
    const std::string again = make_jpeg(1280, 720, TJSAMP_420, 0, 9);
    ASSERT_TRUE(decoder.send(*camera, span(again))) << "a failure leaves the decoder usable";
    EXPECT_EQ(counter(1280, 720), ++sent);
    // Data that doesn't begin like a JPEG is taken as raw RGBA, where a wrong length is an error,
    // whereas a JPEG of another size is dropped as a success.
    auto short_raw = decoder.send(*camera, span(std::string(100, '\0')));
    ASSERT_FALSE(short_raw);
    EXPECT_EQ(short_raw.error(), "frame is 100 bytes, expected 3686400 (RGBA 1280x720)");
}

TEST_F(VcamEngineTest, FramesReachTheCameraAndFiveFailuresEndIt) {
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(state_is(VcamState::Running));
    const std::string jpeg = make_jpeg(1280, 720, TJSAMP_420);
    push_vcam_frame(*engine, jpeg);
    ASSERT_TRUE(counter_reaches(1));
    EXPECT_TRUE(testing::received(1280, 720).first == decoded_bgr(jpeg, 1280, 720));

    ::testing::internal::CaptureStderr();
    // Four failures are one short of the limit. With the five after the good frame there are nine
    // in all, so the camera surviving until then shows that only failures in a row count.
    for (int i = 0; i < 4; ++i) {
        push_vcam_frame(*engine, "\xFF\xD8\xFF not a picture");
        // The slot keeps only the latest frame, so pushing again before this one is taken would
        // replace it and the thread would count fewer failures.
        ASSERT_TRUE(slot_taken());
    }
    push_vcam_frame(*engine, jpeg);  // a success resets the count
    ASSERT_TRUE(counter_reaches(2));
    for (int i = 0; i < 5; ++i) {
        push_vcam_frame(*engine, "\xFF\xD8\xFF not a picture");
        ASSERT_TRUE(slot_taken());
    }
    ASSERT_TRUE(state_is(VcamState::Error));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored().error, "the virtual camera stopped accepting frames");
    EXPECT_NE(log.find("Qivo vcam: entering Error state: the virtual camera stopped accepting frames\n"),
              std::string::npos)
        << log;
    // The thread sets the error state before it has fully ended, so the end needs its own wait.
    EXPECT_TRUE(engine_settles([&] { return !engine->running.load(); }));
    shell.run_posted();
    EXPECT_FALSE(window_visible("lens-vcam")) << "parked";
}

TEST_F(VcamEngineTest, SmallerFramesAtTheLargerSizeAreDroppedAndTheCameraRuns) {
    reconcile_vcam(*app, config(true, VcamQuality::original));
    ASSERT_TRUE(state_is(VcamState::Running));
    const std::string small = make_jpeg(1280, 720, TJSAMP_420);
    // Five is the number of failures in a row that ends a camera, so staying in Running shows that
    // frames of another size are not counted as failures.
    for (int i = 0; i < 5; ++i) {
        push_vcam_frame(*engine, small);
        ASSERT_TRUE(slot_taken());
    }
    // Raw pixels are checked by length on push against the current size, so they never reach the
    // slot, while a JPEG of another size is dropped only by the decoder.
    push_vcam_frame(*engine, std::string(1280 * 720 * 4, '\0'));
    EXPECT_FALSE(peek_vcam_frame(*engine)) << "raw 1280x720 at 1920x1080 is dropped at once";
    const std::string big = make_jpeg(1920, 1080, TJSAMP_420);
    push_vcam_frame(*engine, big);
    ASSERT_TRUE(counter_reaches(1, 1920, 1080));
    EXPECT_EQ(stored().state, VcamState::Running);
}

TEST_F(VcamEngineTest, OpeningRetriesWhileAnotherSenderHoldsTheBuffer) {
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    const std::string in_use = std::string(kVcamInUseText);
    {
        // Holding the frame buffer here makes the camera's own attempt to open it fail with the
        // in-use text until it is released.
        auto holder = framegate::FrameBuffer::create(1280, 720, 0);
        ASSERT_TRUE(holder.valid());
        ::testing::internal::CaptureStderr();
        reconcile_vcam(*app, config(true));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // Both threads must be asleep on the clock before it moves, otherwise the camera
            // thread could start its wait after the advance and never wake. Its being asleep also
            // means the current attempt has already failed.
            ASSERT_TRUE(clock.wait_for_sleepers(2)) << "the camera thread and its watchdog";
            // The second attempt has failed by now, so the release helps only the third, which the
            // next 2 s advance sets off.
            if (attempt == 2) holder.release();  // freed before the third attempt
            clock.advance(2s);
        }
        ASSERT_TRUE(state_is(VcamState::Running));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Qivo vcam: framegate open attempt 1/3 failed: " + in_use + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Qivo vcam: framegate open attempt 2/3 failed: "), std::string::npos) << log;
        EXPECT_EQ(log.find("attempt 3/3"), std::string::npos) << log;
    }
    reconcile_vcam(*app, config(false));
    EXPECT_FALSE(engine->running.load());

    // Three failures: the error with the third text, parked, no retry.
    auto holder = framegate::FrameBuffer::create(1280, 720, 0);
    ASSERT_TRUE(holder.valid());
    ::testing::internal::CaptureStderr();
    reconcile_vcam(*app, config(true));
    // Three attempts have only two waits between them, so two advances are enough to reach the
    // final failure.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(clock.wait_for_sleepers(2));
        clock.advance(2s);
    }
    ASSERT_TRUE(state_is(VcamState::Error));
    EXPECT_TRUE(engine_settles([&] { return !engine->running.load(); }));
    // Gives a fourth attempt plenty of time to happen, so that its absence from the log means
    // something.
    clock.advance(10s);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored().error, in_use);
    EXPECT_NE(log.find("Qivo vcam: framegate open attempt 3/3 failed: " + in_use + "\nQivo vcam: entering Error state: " +
                       in_use + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("attempt 4"), std::string::npos);
    shell.run_posted();
    EXPECT_FALSE(window_visible("lens-vcam"));
}

TEST_F(VcamEngineTest, AStopDuringTheRetryWaitEndsTheThreadAtOnce) {
    auto holder = framegate::FrameBuffer::create(1280, 720, 0);
    ASSERT_TRUE(holder.valid());
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    // The clock isn't advanced, so the thread can end only because the stop request wakes it from
    // its wait. The reconcile returns after it has ended.
    reconcile_vcam(*app, config(false));
    EXPECT_FALSE(engine->running.load());
    const auto states = reported_states();
    ASSERT_GE(states.size(), 3u);
    // The stopped thread reports its own error first, and the reconcile then replaces it, so the
    // text has to be looked for in the events and not in the stored status.
    EXPECT_EQ(states[states.size() - 2], "error");
    EXPECT_EQ(states.back(), "registered") << "the reconcile that stopped it sets its own state";
    bool saw_text = false;
    for (const auto& e : shell.events())
        saw_text = saw_text || (e.event == "vcam:status" &&
                                json::parse(e.payload)["error"] == std::string(kVcamStoppedBeforeStartText));
    EXPECT_TRUE(saw_text);
}

TEST_F(VcamEngineTest, AThreadOfAnEarlierStartLeavesTheCurrentOneAlone) {
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(state_is(VcamState::Running));
    // A camera thread of an earlier start, ending late (after the bounded
    // join gave up on it): it finds no camera and stops.
    auto stale = std::make_shared<VcamRun>();
    // One generation behind the current start, which is how the thread function can tell that the
    // engine's camera and state don't belong to it.
    stale->generation = engine->generation.load() - 1;
    stale->stop.request_stop();
    push_vcam_frame(*engine, make_jpeg(1280, 720, TJSAMP_420));
    // Runs the thread function on the test's own thread, so whatever the stale run does is
    // finished when the checks below begin.
    vcam_camera_thread(engine, *app, stale, dll, 1280, 720);
    EXPECT_TRUE(engine->running.load()) << "the current start still runs";
    EXPECT_EQ(stored().state, VcamState::Running) << "no \"stopped before it could start\" for the current start";
    EXPECT_TRUE(counter_reaches(1)) << "the current start's frame went to its own camera";
}

TEST_F(VcamEngineTest, WatchdogReloadsTheSilentPageAtMostEvery30s) {
    assets->add("lens.html", "<page>", "text/html");
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    reconcile_vcam(*app, config(true));
    ASSERT_TRUE(state_is(VcamState::Running));
    shell.run_posted();
    // Forgets the navigation made by the start itself, so that only the watchdog's reloads are
    // counted.
    shell.clear_calls();
    ::testing::internal::CaptureStderr();
    // Counts all matching navigations since the calls were cleared. The posted work runs first,
    // because a reload shows up in the calls only then.
    auto navigations = [&] {
        shell.run_posted();
        std::size_t n = 0;
        for (const auto& c : shell.calls())
            n += c == "navigate lens-vcam http://localhost:42775/lens?token=tok&vcam=1";
        return n;
    };
    std::vector<int> at;
    // Moves one second at a time so that the second of each reload is known exactly.
    for (int s = 1; s <= 80; ++s) {
        ASSERT_TRUE(clock.wait_for_sleepers(2)) << s;
        clock.advance(1s);
        // Waiting until both threads sleep again makes sure the watchdog has finished this
        // second's check before the navigations are counted.
        ASSERT_TRUE(clock.wait_for_sleepers(2)) << s;
        if (navigations() > at.size()) at.push_back(s);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The first reload comes after 20 s of silence. The next ones wait for the 30 s gap, so
    // nothing happens at 40 and they fall at 50 and 80.
    EXPECT_EQ(at, (std::vector<int>{20, 50, 80}));
    EXPECT_NE(log.find("Qivo vcam: no frames for 20s while Running \u2014 re-navigating the frame source\n"),
              std::string::npos)
        << log;
}

TEST_F(VcamEngineTest, ShutdownDestroysTheWindowThenStopsWithoutAnEvent) {
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    reconcile_vcam(*app, config(true));
    // Waits for the events and not just the state, since a "running" event arriving after the
    // count below was taken would look like one sent by the shutdown.
    ASSERT_TRUE(engine_settles([&] { return reported_states() == std::vector<std::string>{"registered", "running"}; }));
    const auto events = shell.events().size();
    shutdown_vcam(*app);
    // Shutdown removes the window entirely instead of parking it on the idle page.
    EXPECT_FALSE(shell.has_window("lens-vcam"));
    EXPECT_FALSE(engine->running.load());
    EXPECT_EQ(shell.events().size(), events);
    EXPECT_EQ(counter(1280, 720), 0u) << "the camera is gone";
}

}  // namespace
}  // namespace qivo::lens
