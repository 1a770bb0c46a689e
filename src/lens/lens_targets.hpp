#pragma once
// The lens sources in OBS and the blocking entry points of the lens hub's
// OBS commands. There are three lens sources (targets): the local lens page
// (a browser source on this PC's OBS), the virtual camera (a capture input
// on this PC's OBS showing the program's own camera) and the remote view (a
// browser source on another PC's OBS loading this PC's remote view page);
// the lens bridge acts on the streaming PC's OBS with the local lens page.
//
// `lens_target_rows` fixes per command which operation runs, on which
// target, with which source description, recognition marker and created
// source name, whether the connection may fall back to 127.0.0.1, and the
// line written to standard error after a bridge success. Each entry point
// below runs its row: it takes the context (clock and connector options of
// the caller), the command's argument record and, for the rows whose source
// description needs them, the lens page (URL, size, fps) or the remote view
// URL that the command body computed; it blocks on its own obs-websocket
// connection and answers the operation's result as JSON text, or the user
// text of the `ObsWsError` (`obs_ws_error_message`). Run them on a worker
// of the blocking pool, never on an event thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lens/lens_obs_args.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"

namespace qivo::lens {

using streaming::obs::ObsSourceTarget;
using streaming::obs::ObsWsContext;
using streaming::obs::ObsWsResult;
using streaming::obs::SizedBrowserPage;

// The device id of the program's virtual camera as OBS lists it: its
// friendly name and a colon, no device path.
inline constexpr std::string_view kVirtualCamDeviceId = "Qivo VirtualCam:";
inline constexpr std::string_view kLensCamSourceName = "Qivo Lens Cam";
inline constexpr std::string_view kVirtualCamSourceName = "Qivo VirtualCam";
inline constexpr std::string_view kRemoteCamSourceName = "Qivo Remote Cam";

enum class LensTarget { LocalPage, VirtualCamera, RemoteView, Bridge, ThisObs, StreamingObs, AllThree };
enum class LensOperation {
    ReadScenes,      // read_obs_scenes → ObsSceneReport
    SyncScenes,      // sync_browser_source_scenes → ApplyScenesResult
    TakeoverPlan,    // plan_camera_takeover → [TakeoverPlanScene]
    ApplyTakeover,   // apply_camera_takeover → ApplyTakeoverResult
    ApplyPlacement,  // apply_lens_placement → ApplyTakeoverResult
    RevertTakeover,  // revert_camera_takeover → RevertTakeoverResult
    VideoDevices,    // list_video_devices → [VideoDevice]
    RefreshInput,    // refresh_source_input → boolean
    RebindDevice,    // rebind_source_device → boolean
    LatencyTest,     // the latency step → [LatencyTrack] × 3
};
// What the operation is told the source shows.
enum class LensDescription {
    None,              // the operation needs no source
    EmptyBrowserPage,  // a `BrowserPage` with an empty URL: only the kind counts
    LensPage,          // the `SizedBrowserPage` the command body computed
    VirtualCamera,     // `CaptureDevice` {kVirtualCamDeviceId}
    RemoteView,        // a `BrowserPage` of the remote view URL, sized to the canvas
    SampledSources,    // the three targets of the latency test
};

struct LensTargetRow {
    std::string_view command;
    LensTarget target;
    LensOperation operation;
    LensDescription description;
    std::string_view marker;        // lower case; empty: none
    std::string_view created_name;  // the source made when none exists; empty: none
    bool fallback;                  // the connection may retry on 127.0.0.1
    std::string_view bridge_line;   // written to standard error after a success; empty: none
};

// The 28 rows, one per command.
std::span<const LensTargetRow> lens_target_rows();
// The row of a command; nullptr for another name.
const LensTargetRow* find_lens_target_row(std::string_view command);
// The source description of a row, from the page or view URL given.
ObsSourceTarget lens_row_source(const LensTargetRow& row, const SizedBrowserPage& page, std::string_view view_url);

// JSON text of the operation's result, or the error's user text.
using LensObsAnswer = Result<std::string>;

// --- the local lens page (this PC's OBS) ------------------------------------
LensObsAnswer lens_ws_scenes(const ObsWsContext& context, const LensWsScenesArgs& args);
LensObsAnswer lens_ws_apply_scenes(const ObsWsContext& context, const LensWsApplyScenesArgs& args,
                                   const SizedBrowserPage& page);
LensObsAnswer lens_ws_takeover_plan(const ObsWsContext& context, const LensWsTakeoverPlanArgs& args);
LensObsAnswer lens_ws_apply_takeover(const ObsWsContext& context, const LensWsApplyTakeoverArgs& args,
                                     const SizedBrowserPage& page);
LensObsAnswer lens_ws_apply_placement(const ObsWsContext& context, const LensWsApplyPlacementArgs& args,
                                      const SizedBrowserPage& page);
LensObsAnswer lens_ws_revert_takeover(const ObsWsContext& context, const LensWsRevertTakeoverArgs& args);
LensObsAnswer lens_ws_video_devices(const ObsWsContext& context, const LensWsScenesArgs& args);
// "true" when the lens input was found and its settings were sent.
LensObsAnswer lens_browser_ws_refresh(const ObsWsContext& context, const LensWsScenesArgs& args,
                                      const SizedBrowserPage& page);

// --- the virtual camera (this PC's OBS) -------------------------------------
LensObsAnswer lens_vcam_ws_scenes(const ObsWsContext& context, const LensWsScenesArgs& args);
LensObsAnswer lens_vcam_ws_apply_scenes(const ObsWsContext& context, const LensWsApplyScenesArgs& args);
LensObsAnswer lens_vcam_ws_takeover_plan(const ObsWsContext& context, const LensWsTakeoverPlanArgs& args);
LensObsAnswer lens_vcam_ws_apply_takeover(const ObsWsContext& context, const LensWsApplyTakeoverArgs& args);
LensObsAnswer lens_vcam_ws_apply_placement(const ObsWsContext& context, const LensWsApplyPlacementArgs& args);
LensObsAnswer lens_vcam_ws_revert_takeover(const ObsWsContext& context, const LensWsRevertTakeoverArgs& args);
// "true" when the virtual camera input was found and handed to the rebind;
// "false" (nothing changed) when OBS has none.
LensObsAnswer lens_vcam_ws_rebind(const ObsWsContext& context, const LensWsScenesArgs& args);

// --- the remote view (another PC's OBS, no fallback) ------------------------
LensObsAnswer lens_view_ws_scenes(const ObsWsContext& context, const LensWsScenesArgs& args);
LensObsAnswer lens_view_ws_apply_scenes(const ObsWsContext& context, const LensWsApplyScenesArgs& args,
                                        std::string_view view_url);
LensObsAnswer lens_view_ws_takeover_plan(const ObsWsContext& context, const LensWsTakeoverPlanArgs& args);
LensObsAnswer lens_view_ws_apply_takeover(const ObsWsContext& context, const LensWsApplyTakeoverArgs& args,
                                          std::string_view view_url);
LensObsAnswer lens_view_ws_revert_takeover(const ObsWsContext& context, const LensWsRevertTakeoverArgs& args);

// --- the lens bridge (the streaming PC's OBS, the local lens page's source,
// no fallback; the three changing operations log their line) ---------------
LensObsAnswer lens_bridge_ws_scenes(const ObsWsContext& context, const LensWsScenesArgs& args);
LensObsAnswer lens_bridge_ws_apply_scenes(const ObsWsContext& context, const LensWsApplyScenesArgs& args,
                                          const SizedBrowserPage& page);
LensObsAnswer lens_bridge_ws_takeover_plan(const ObsWsContext& context, const LensWsTakeoverPlanArgs& args);
LensObsAnswer lens_bridge_ws_apply_takeover(const ObsWsContext& context, const LensWsApplyTakeoverArgs& args,
                                            const SizedBrowserPage& page);
LensObsAnswer lens_bridge_ws_apply_placement(const ObsWsContext& context, const LensWsApplyPlacementArgs& args,
                                             const SizedBrowserPage& page);
LensObsAnswer lens_bridge_ws_revert_takeover(const ObsWsContext& context, const LensWsRevertTakeoverArgs& args);
LensObsAnswer lens_bridge_ws_video_devices(const ObsWsContext& context, const LensWsScenesArgs& args);

// --- the latency test ----------------------------------------------------------

// One lens source's frames in the latency test.
struct LatencyTrack {
    bool found = false;               // an input of the target is in OBS
    std::vector<std::uint64_t> latencies_ms;  // one per readable frame, in capture order
    bool operator==(const LatencyTrack&) const = default;
};

// The blocking step of lens_latency_test (the command body switches the
// pages' probe on before and off after it): waits 700 ms on the context's
// clock, samples the virtual camera, the local lens page and the remote view
// (in that order) 6 times, 150 ms apart, 960 px wide, and reads each frame's
// code: latency = (atMs − code) mod 2^20, kept up to 30,000 ms. A source not
// in OBS gives found false and no latencies; only the connection fails.
ObsWsResult<std::array<LatencyTrack, 3>> lens_latency_test(const ObsWsContext& context,
                                                           const LensWsScenesArgs& args);

}  // namespace qivo::lens
