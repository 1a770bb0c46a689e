#pragma once
// The lens hub's front-end commands that talk to OBS: one table binds every
// scene, placement, takeover, device, refresh and rebind command to its
// entry point (lens/lens_targets.hpp), and the latency test runs
// the pages' probe around its blocking step. Each command reads its `args`
// record, makes the virtual camera's readiness check where it points OBS at
// the camera, builds the lens page (URL, size and frame rate from the lens
// settings) or the remote view URL, and calls the entry point on its own
// thread: the dispatcher already runs the asynchronous commands on the
// blocking pool and the synchronous ones off the UI thread.
//
// Also here: the once-per-run re-assert of the stored local takeovers in
// this PC's OBS, started at Ready and after each install of the streaming
// configuration.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "lens/lens_obs_args.hpp"
#include "lens/lens_targets.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/obs/obs_scenes.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::lens {

class LensHub;

inline constexpr std::string_view kVcamNotReadyText =
    "Turn on the Qivo VirtualCam and wait until it reads 'VIRTUAL CAM LIVE', then place it in OBS - the camera "
    "device must be live first, or OBS locks onto a blank feed.";
inline constexpr std::string_view kNoLensPageText =
    "No lens page is connected \xE2\x80\x94 turn the virtual camera on or add the browser source first.";

// Succeeds only when a `VcamEngine` is registered and its state is running;
// else fails with kVcamNotReadyText.
Status require_vcam_live(app::App& app);

// The lens page as OBS shows it in a browser source: `lens_page_url`, 1280 ×
// 720 for the standard quality of the lens settings' browser source and 1920
// × 1080 for the original one, its fps as stored.
streaming::obs::SizedBrowserPage lens_browser_page(app::App& app, const LensesConfig& lenses);

// --- the latency test -------------------------------------------------------

// The answer of lens_latency_test: per path (virtual camera, browser source,
// remote view) whether OBS has its input, the median pipe latency (none
// under 2 samples), the number of samples and the camera latency a page
// reported during the test (none without one, or when not finite).
struct LensLatencyResult {
    bool vcamFound = false;
    std::optional<std::uint64_t> vcamPipeMs;
    std::uint32_t vcamSamples = 0;
    std::optional<double> vcamCamMs;
    bool browserFound = false;
    std::optional<std::uint64_t> browserPipeMs;
    std::uint32_t browserSamples = 0;
    std::optional<double> browserCamMs;
    bool remoteFound = false;
    std::optional<std::uint64_t> remotePipeMs;
    std::uint32_t remoteSamples = 0;
    std::optional<double> remoteCamMs;
    bool operator==(const LensLatencyResult&) const = default;
};
constexpr auto json_record(const LensLatencyResult*) {
    using R = LensLatencyResult;
    return qivo::record(
        "LensLatencyResult", qivo::field("vcamFound", &R::vcamFound), qivo::field("vcamPipeMs", &R::vcamPipeMs),
        qivo::field("vcamSamples", &R::vcamSamples), qivo::field("vcamCamMs", &R::vcamCamMs),
        qivo::field("browserFound", &R::browserFound), qivo::field("browserPipeMs", &R::browserPipeMs),
        qivo::field("browserSamples", &R::browserSamples), qivo::field("browserCamMs", &R::browserCamMs),
        qivo::field("remoteFound", &R::remoteFound), qivo::field("remotePipeMs", &R::remotePipeMs),
        qivo::field("remoteSamples", &R::remoteSamples), qivo::field("remoteCamMs", &R::remoteCamMs));
}

// {"payload":{"now":<Unix ms of the app's wall clock>,"on":on},
// "type":"latencyProbe"} to every page; nothing without a lens hub.
void send_latency_probe(app::App& app, bool on);
// The camera latency of `slot` (0 camera page, 1 browser source, 2 relay
// page) when its report was received at or after `since` (the hub's clock).
std::optional<double> latency_report_since(const LensHub& hub, std::size_t slot, Clock::Instant since);
// The answer from the measurement's three tracks and the reports received
// since `since`.
LensLatencyResult lens_latency_result(const std::array<LatencyTrack, 3>& tracks, const LensHub& hub,
                                      Clock::Instant since);
// The test: refused with kNoLensPageText while no lens page is connected;
// else the probe on, the blocking measurement against the OBS of `args`,
// the probe off (whatever the measurement gave, a thrown failure included),
// then the result or the OBS error's text. Blocks: run it on the blocking
// pool.
Result<LensLatencyResult> lens_latency_test(app::App& app, const LensWsScenesArgs& args);

// The three parts of the OBS command table that bind_lens_obs_commands binds,
// a few kinds of `args` record each (lens_obs_*_commands.cpp).
namespace obs_table {
void bind_scene_commands(app::Dispatcher& d);
void bind_takeover_commands(app::Dispatcher& d);
void bind_placement_commands(app::Dispatcher& d);
}  // namespace obs_table

// --- the layout re-assert ---------------------------------------------------

// True once this run's stored local takeovers were re-asserted (or there
// were none to re-assert); never cleared during the run.
bool lens_layout_reasserted(app::App& app);
// Once per run: when the lens settings keep local takeovers (method absent,
// "browser" or "vcam"; both item ids non-zero; a scene), the set-up is not
// "remote" and the OBS connection is stored, one blocking-pool job re-applies
// them; the caller never waits. No takeovers at all sets the flag at once.
void spawn_lens_layout_reassert(app::App& app);
// The job's body: re-points the lens input at `page` and re-applies the
// takeovers; on success sets the flag and logs one line. A failure is
// silent and leaves the flag clear, so the next install tries again.
void reassert_lens_layout_thread(app::App& app, const streaming::obs::ObsWsLogin& login,
                                 const streaming::obs::SizedBrowserPage& page,
                                 const std::vector<LensTakeoverRecord>& items);

// Binds the OBS lens commands of the table and lens_latency_test.
void bind_lens_obs_commands(app::Dispatcher& d);

}  // namespace qivo::lens
