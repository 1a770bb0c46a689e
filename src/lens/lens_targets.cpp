/*
 * Runs the lens hub's OBS commands from one fixed table. An entry point finds its row while the
 * program is compiled and passes it, with the caller's arguments, to the runner of its operation,
 * which takes from the row what the OBS call needs, such as source description, marker, created
 * name or fallback flag. The call blocks, and `answer` then turns its result into JSON text or the
 * error's user text. The latency test stands apart: it samples three fixed sources and returns
 * tracks or the raw error. Nothing is remembered here between calls.
 */
#include "lens/lens_targets.hpp"

#include <chrono>

#include "core/diag.hpp"
#include "core/json_record.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_lens_placement.hpp"
#include "streaming/obs/obs_screenshots.hpp"
#include "streaming/obs/obs_takeover_apply.hpp"
#include "streaming/obs/obs_takeover_plan.hpp"
#include "streaming/obs/obs_takeover_revert.hpp"

namespace qivo::lens {

namespace {

using namespace streaming::obs;
namespace engine = streaming::engine;

using D = LensDescription;
using O = LensOperation;
using T = LensTarget;

// These markers serve both the table and the latency test's targets, so a change here reaches
// both. In lower case, each created source name in the table begins with its row's marker ("Qivo
// Lens Cam" with "qivo lens"); keep the two in step when renaming either.
constexpr std::string_view kLens = "qivo lens";
constexpr std::string_view kVcam = "qivo virtualcam";
constexpr std::string_view kRemote = "qivo remote";

constexpr std::array<LensTargetRow, 28> kRows{{
    {"lens_ws_scenes", T::LocalPage, O::ReadScenes, D::EmptyBrowserPage, kLens, "", true, ""},
    {"lens_ws_apply_scenes", T::LocalPage, O::SyncScenes, D::LensPage, kLens, kLensCamSourceName, true, ""},
    {"lens_ws_takeover_plan", T::LocalPage, O::TakeoverPlan, D::None, kLens, "", true, ""},
    {"lens_ws_apply_takeover", T::LocalPage, O::ApplyTakeover, D::LensPage, kLens, kLensCamSourceName, true, ""},
    {"lens_ws_apply_placement", T::LocalPage, O::ApplyPlacement, D::LensPage, kLens, kLensCamSourceName, true, ""},
    {"lens_ws_revert_takeover", T::LocalPage, O::RevertTakeover, D::None, kLens, "", true, ""},
    {"lens_ws_video_devices", T::ThisObs, O::VideoDevices, D::None, "", "", true, ""},
    {"lens_browser_ws_refresh", T::LocalPage, O::RefreshInput, D::LensPage, kLens, "", true, ""},
    {"lens_vcam_ws_scenes", T::VirtualCamera, O::ReadScenes, D::VirtualCamera, kVcam, "", true, ""},
    {"lens_vcam_ws_apply_scenes", T::VirtualCamera, O::SyncScenes, D::VirtualCamera, kVcam, kVirtualCamSourceName,
     true, ""},
    {"lens_vcam_ws_takeover_plan", T::VirtualCamera, O::TakeoverPlan, D::None, kVcam, "", true, ""},
    {"lens_vcam_ws_apply_takeover", T::VirtualCamera, O::ApplyTakeover, D::VirtualCamera, kVcam,
     kVirtualCamSourceName, true, ""},
    {"lens_vcam_ws_apply_placement", T::VirtualCamera, O::ApplyPlacement, D::VirtualCamera, kVcam,
     kVirtualCamSourceName, true, ""},
    {"lens_vcam_ws_revert_takeover", T::VirtualCamera, O::RevertTakeover, D::None, kVcam, "", true, ""},
    {"lens_vcam_ws_rebind", T::VirtualCamera, O::RebindDevice, D::VirtualCamera, kVcam, "", true, ""},
    {"lens_view_ws_scenes", T::RemoteView, O::ReadScenes, D::EmptyBrowserPage, kRemote, "", false, ""},
    {"lens_view_ws_apply_scenes", T::RemoteView, O::SyncScenes, D::RemoteView, kRemote, kRemoteCamSourceName, false,
     ""},
    {"lens_view_ws_takeover_plan", T::RemoteView, O::TakeoverPlan, D::None, kRemote, "", false, ""},
    {"lens_view_ws_apply_takeover", T::RemoteView, O::ApplyTakeover, D::RemoteView, kRemote, kRemoteCamSourceName,
     false, ""},
    {"lens_view_ws_revert_takeover", T::RemoteView, O::RevertTakeover, D::None, kRemote, "", false, ""},
    {"lens_bridge_ws_scenes", T::Bridge, O::ReadScenes, D::EmptyBrowserPage, kLens, "", false, ""},
    {"lens_bridge_ws_apply_scenes", T::Bridge, O::SyncScenes, D::LensPage, kLens, kLensCamSourceName, false,
     "Qivo lens bridge: lens source placement applied on the streaming PC's OBS"},
    {"lens_bridge_ws_takeover_plan", T::Bridge, O::TakeoverPlan, D::None, kLens, "", false, ""},
    {"lens_bridge_ws_apply_takeover", T::Bridge, O::ApplyTakeover, D::LensPage, kLens, kLensCamSourceName, false,
     "Qivo lens bridge: camera-spot takeover applied on the streaming PC's OBS"},
    {"lens_bridge_ws_apply_placement", T::Bridge, O::ApplyPlacement, D::LensPage, kLens, kLensCamSourceName, false,
     "Qivo lens bridge: device-keyed placement applied on the streaming PC's OBS"},
    {"lens_bridge_ws_revert_takeover", T::Bridge, O::RevertTakeover, D::None, kLens, "", false, ""},
    {"lens_bridge_ws_video_devices", T::StreamingObs, O::VideoDevices, D::None, "", "", false, ""},
    {"lens_latency_test", T::AllThree, O::LatencyTest, D::SampledSources, "", "", true, ""},
}};

// The row of an entry point, checked when the program is compiled: the
// command is in the table with the operation the entry point runs.
consteval const LensTargetRow& row_of(std::string_view command, LensOperation operation) {
    // The search runs only during compilation, so the command must be a constant there; a name
    // known only at run time goes through `find_lens_target_row`. The reference returned stays
    // valid for the whole run, as the table has static storage.
    for (const LensTargetRow& row : kRows)
        if (row.command == command) {
            // A throw reached in compile-time evaluation stops the build. Asking for
            // "lens_ws_scenes" with `O::SyncScenes`, for example, finds the first row, sees
            // `ReadScenes` there and does not compile.
            if (row.operation != operation) throw "the entry point runs another operation than its row";
            return row;
        }
    // A misspelt or removed command ends the build here too, which is why the entry points need no
    // check for a missing row.
    throw "no row for the command";
}

// Only the marker text comes from the row; the second member stays empty. The text is copied into
// a string of its own, so the marker does not depend on the row's view.
SourceMarker marker_of(const LensTargetRow& row) { return SourceMarker{std::string(row.marker), {}}; }

// Bundles what an operation needs when it may have to create the source: what it shows, how an
// existing one is recognised, and the name for a new one.
LensSource lens_of(const LensTargetRow& row, const SizedBrowserPage& page, std::string_view view_url) {
    return LensSource{lens_row_source(row, page, view_url), marker_of(row), std::string(row.created_name)};
}

// The operation's result written by `write`, the bridge line logged first;
// or the error's user text.
template <class V, class W>
LensObsAnswer answer(const LensTargetRow& row, const ObsWsResult<V>& result, W write) {
    // The error leaves before the bridge line is logged, so a logged line means that the OBS
    // operation succeeded.
    if (!result) return std::unexpected(obs_ws_error_message(result.error()));
    if (!row.bridge_line.empty()) diag_line(row.bridge_line);
    return write(*result);
}
// For results that have a JSON record description; the plan, takeover, placement and device list
// results go through `answer` with writers of their own.
template <class V>
LensObsAnswer answer_record(const LensTargetRow& row, const ObsWsResult<V>& result) {
    return answer(row, result, [](const V& value) { return write_json_text(value); });
}
// A false result is still a success: the caller gets the text "false", not an error. The error
// path is kept for a failed operation.
LensObsAnswer answer_flag(const LensTargetRow& row, const ObsWsResult<bool>& result) {
    return answer(row, result, [](bool value) { return std::string(value ? "true" : "false"); });
}

// Stands in where an entry point has no page to give. It must not be passed with a `LensPage` row,
// since `lens_row_source` would then describe the source by this empty page.
const SizedBrowserPage kNoPage{};

// --- one runner per operation ---------------------------------------------------

LensObsAnswer read_scenes(const ObsWsContext& context, const LensTargetRow& row, const LensWsScenesArgs& args) {
    // No page or view URL is needed, because the rows that read scenes describe either an empty
    // browser page or the virtual camera, and neither description uses them.
    return answer_record(row, read_obs_scenes(context, lens_ws_login(args), lens_row_source(row, kNoPage, {}),
                                              marker_of(row), row.fallback));
}

LensObsAnswer sync_scenes(const ObsWsContext& context, const LensTargetRow& row,
                          const LensWsApplyScenesArgs& args, const SizedBrowserPage& page,
                          std::string_view view_url) {
    // The scenes come from the caller's arguments; the row adds how to recognise the source and
    // what to call a new one. This one runner serves all four targets, which differ only by row
    // and by the page or URL passed in.
    return answer_record(row, sync_browser_source_scenes(context, lens_ws_login(args),
                                                         lens_row_source(row, page, view_url), args.scenes,
                                                         marker_of(row), row.created_name, row.fallback));
}

LensObsAnswer takeover_plan(const ObsWsContext& context, const LensTargetRow& row,
                            const LensWsTakeoverPlanArgs& args) {
    // Planning gets the marker but no source description, which is why its rows say `D::None` and
    // name no source to create.
    return answer(row, plan_camera_takeover(context, lens_ws_login(args), row.fallback, args.scenes, marker_of(row)),
                  write_lens_takeover_plan);
}

LensObsAnswer apply_takeover(const ObsWsContext& context, const LensTargetRow& row,
                             const LensWsApplyTakeoverArgs& args, const SizedBrowserPage& page,
                             std::string_view view_url) {
    return answer(row,
                  apply_camera_takeover(context, lens_ws_login(args), row.fallback, lens_of(row, page, view_url),
                                        args.scenes, args.camera_input),
                  serialize_apply_takeover_result);
}

LensObsAnswer apply_placement(const ObsWsContext& context, const LensTargetRow& row,
                              const LensWsApplyPlacementArgs& args, const SizedBrowserPage& page) {
    // The view URL is left empty because no placement row describes the remote view. A row added
    // for it would need the URL passed through here, or its source would get an empty address.
    return answer(row,
                  apply_lens_placement(context, lens_ws_login(args), row.fallback, lens_of(row, page, {}),
                                       args.scenes, args.device_id, args.device_name),
                  serialize_apply_takeover_result);
}

LensObsAnswer revert_takeover(const ObsWsContext& context, const LensTargetRow& row,
                              const LensWsRevertTakeoverArgs& args) {
    // What to undo comes wholly from the arguments: the takeovers, the camera input, the scenes'
    // restore setting and the device guards. The caller therefore has to keep what an earlier
    // apply gave it. The source is identified by marker alone.
    return answer_record(row, revert_camera_takeover(context, lens_ws_login(args), row.fallback, args.takeovers,
                                                     args.camera_input, args.restore_deactivate, args.device_guards,
                                                     marker_of(row)));
}

LensObsAnswer video_devices(const ObsWsContext& context, const LensTargetRow& row, const LensWsScenesArgs& args) {
    // The list concerns the devices OBS offers and not a lens source, so neither marker nor
    // description is used; only the fallback flag tells the local command from the bridge one.
    return answer(row, list_video_devices(context, lens_ws_login(args), row.fallback),
                  write_lens_video_devices);
}

}  // namespace

// The span points into the static table, so callers may keep it and the views in its rows.
std::span<const LensTargetRow> lens_target_rows() { return kRows; }

// Matching is exact and case-sensitive. The pointer refers to the static table: it stays valid for
// the whole run and must not be freed.
const LensTargetRow* find_lens_target_row(std::string_view command) {
    for (const LensTargetRow& row : kRows)
        if (row.command == command) return &row;
    return nullptr;
}

ObsSourceTarget lens_row_source(const LensTargetRow& row, const SizedBrowserPage& page, std::string_view view_url) {
    // The description alone decides which argument is read: `page` counts only for `LensPage` and
    // `view_url` only for `RemoteView`, so callers may pass empty values for the rest. Without a
    // default label, a compiler that warns about unhandled enumerators can point out a new
    // description here.
    switch (row.description) {
        case D::LensPage: return page;
        case D::VirtualCamera: return CaptureDevice{std::string(kVirtualCamDeviceId)};
        case D::RemoteView: return BrowserPage{std::string(view_url)};
        case D::None:
        case D::EmptyBrowserPage:
        case D::SampledSources: break;
    }
    // Reached for descriptions without content of their own. Of these, only `EmptyBrowserPage` is
    // asked for by the runners in use; the empty URL then just marks the kind as a browser source.
    return BrowserPage{};
}

// --- the entry points ---------------------------------------------------------------

LensObsAnswer lens_ws_scenes(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return read_scenes(c, row_of("lens_ws_scenes", O::ReadScenes), a);
}
LensObsAnswer lens_ws_apply_scenes(const ObsWsContext& c, const LensWsApplyScenesArgs& a,
                                   const SizedBrowserPage& page) {
    // The view URL is empty because this row describes the lens page, which arrives complete from
    // the caller.
    return sync_scenes(c, row_of("lens_ws_apply_scenes", O::SyncScenes), a, page, {});
}
LensObsAnswer lens_ws_takeover_plan(const ObsWsContext& c, const LensWsTakeoverPlanArgs& a) {
    return takeover_plan(c, row_of("lens_ws_takeover_plan", O::TakeoverPlan), a);
}
LensObsAnswer lens_ws_apply_takeover(const ObsWsContext& c, const LensWsApplyTakeoverArgs& a,
                                     const SizedBrowserPage& page) {
    return apply_takeover(c, row_of("lens_ws_apply_takeover", O::ApplyTakeover), a, page, {});
}
LensObsAnswer lens_ws_apply_placement(const ObsWsContext& c, const LensWsApplyPlacementArgs& a,
                                      const SizedBrowserPage& page) {
    return apply_placement(c, row_of("lens_ws_apply_placement", O::ApplyPlacement), a, page);
}
LensObsAnswer lens_ws_revert_takeover(const ObsWsContext& c, const LensWsRevertTakeoverArgs& a) {
    return revert_takeover(c, row_of("lens_ws_revert_takeover", O::RevertTakeover), a);
}
LensObsAnswer lens_ws_video_devices(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return video_devices(c, row_of("lens_ws_video_devices", O::VideoDevices), a);
}
LensObsAnswer lens_browser_ws_refresh(const ObsWsContext& c, const LensWsScenesArgs& a,
                                      const SizedBrowserPage& page) {
    // The row is named once because the source, the marker and the answer all need it; using one
    // reference keeps them from being taken from different rows.
    constexpr const LensTargetRow& row = row_of("lens_browser_ws_refresh", O::RefreshInput);
    return answer_flag(row, refresh_source_input(c, lens_ws_login(a), lens_row_source(row, page, {}), marker_of(row)));
}

LensObsAnswer lens_vcam_ws_scenes(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return read_scenes(c, row_of("lens_vcam_ws_scenes", O::ReadScenes), a);
}
LensObsAnswer lens_vcam_ws_apply_scenes(const ObsWsContext& c, const LensWsApplyScenesArgs& a) {
    // The virtual camera is described by its fixed device id, so there is neither a page nor a URL
    // to pass.
    return sync_scenes(c, row_of("lens_vcam_ws_apply_scenes", O::SyncScenes), a, kNoPage, {});
}
LensObsAnswer lens_vcam_ws_takeover_plan(const ObsWsContext& c, const LensWsTakeoverPlanArgs& a) {
    return takeover_plan(c, row_of("lens_vcam_ws_takeover_plan", O::TakeoverPlan), a);
}
LensObsAnswer lens_vcam_ws_apply_takeover(const ObsWsContext& c, const LensWsApplyTakeoverArgs& a) {
    return apply_takeover(c, row_of("lens_vcam_ws_apply_takeover", O::ApplyTakeover), a, kNoPage, {});
}
LensObsAnswer lens_vcam_ws_apply_placement(const ObsWsContext& c, const LensWsApplyPlacementArgs& a) {
    return apply_placement(c, row_of("lens_vcam_ws_apply_placement", O::ApplyPlacement), a, kNoPage);
}
LensObsAnswer lens_vcam_ws_revert_takeover(const ObsWsContext& c, const LensWsRevertTakeoverArgs& a) {
    return revert_takeover(c, row_of("lens_vcam_ws_revert_takeover", O::RevertTakeover), a);
}
LensObsAnswer lens_vcam_ws_rebind(const ObsWsContext& c, const LensWsScenesArgs& a) {
    constexpr const LensTargetRow& row = row_of("lens_vcam_ws_rebind", O::RebindDevice);
    // The description hands over the fixed virtual camera id as the device, while the marker
    // identifies the input to rebind.
    return answer_flag(row, rebind_source_device(c, lens_ws_login(a), lens_row_source(row, kNoPage, {}), marker_of(row)));
}

LensObsAnswer lens_view_ws_scenes(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return read_scenes(c, row_of("lens_view_ws_scenes", O::ReadScenes), a);
}
LensObsAnswer lens_view_ws_apply_scenes(const ObsWsContext& c, const LensWsApplyScenesArgs& a,
                                        std::string_view view_url) {
    // The URL must be supplied here: the remote view row builds its browser page from it, and an
    // empty one would give the source no address.
    return sync_scenes(c, row_of("lens_view_ws_apply_scenes", O::SyncScenes), a, kNoPage, view_url);
}
LensObsAnswer lens_view_ws_takeover_plan(const ObsWsContext& c, const LensWsTakeoverPlanArgs& a) {
    return takeover_plan(c, row_of("lens_view_ws_takeover_plan", O::TakeoverPlan), a);
}
LensObsAnswer lens_view_ws_apply_takeover(const ObsWsContext& c, const LensWsApplyTakeoverArgs& a,
                                          std::string_view view_url) {
    return apply_takeover(c, row_of("lens_view_ws_apply_takeover", O::ApplyTakeover), a, kNoPage, view_url);
}
LensObsAnswer lens_view_ws_revert_takeover(const ObsWsContext& c, const LensWsRevertTakeoverArgs& a) {
    return revert_takeover(c, row_of("lens_view_ws_revert_takeover", O::RevertTakeover), a);
}

LensObsAnswer lens_bridge_ws_scenes(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return read_scenes(c, row_of("lens_bridge_ws_scenes", O::ReadScenes), a);
}
LensObsAnswer lens_bridge_ws_apply_scenes(const ObsWsContext& c, const LensWsApplyScenesArgs& a,
                                          const SizedBrowserPage& page) {
    // Runs the same code with the same kind of page as the local command. The row makes the
    // difference: it forbids the fallback and adds the line logged after a success.
    return sync_scenes(c, row_of("lens_bridge_ws_apply_scenes", O::SyncScenes), a, page, {});
}
LensObsAnswer lens_bridge_ws_takeover_plan(const ObsWsContext& c, const LensWsTakeoverPlanArgs& a) {
    return takeover_plan(c, row_of("lens_bridge_ws_takeover_plan", O::TakeoverPlan), a);
}
LensObsAnswer lens_bridge_ws_apply_takeover(const ObsWsContext& c, const LensWsApplyTakeoverArgs& a,
                                            const SizedBrowserPage& page) {
    return apply_takeover(c, row_of("lens_bridge_ws_apply_takeover", O::ApplyTakeover), a, page, {});
}
LensObsAnswer lens_bridge_ws_apply_placement(const ObsWsContext& c, const LensWsApplyPlacementArgs& a,
                                             const SizedBrowserPage& page) {
    return apply_placement(c, row_of("lens_bridge_ws_apply_placement", O::ApplyPlacement), a, page);
}
LensObsAnswer lens_bridge_ws_revert_takeover(const ObsWsContext& c, const LensWsRevertTakeoverArgs& a) {
    return revert_takeover(c, row_of("lens_bridge_ws_revert_takeover", O::RevertTakeover), a);
}
LensObsAnswer lens_bridge_ws_video_devices(const ObsWsContext& c, const LensWsScenesArgs& a) {
    return video_devices(c, row_of("lens_bridge_ws_video_devices", O::VideoDevices), a);
}

// --- the latency test ----------------------------------------------------------------

ObsWsResult<std::array<LatencyTrack, 3>> lens_latency_test(const ObsWsContext& context,
                                                           const LensWsScenesArgs& args) {
    // The sampling call below takes no fallback flag, so this ties the row to the behaviour relied
    // on: turning the row's flag off, or changing its operation, stops the build.
    static_assert(row_of("lens_latency_test", O::LatencyTest).fallback);
    // The wait comes before the connection is used, so it is spent even when sampling then fails.
    // It must stay ahead of the sampling, since the caller has only just switched the pages' probe
    // on.
    context.clock->sleep_for(std::chrono::milliseconds{700}, {});
    // The order fixes the meaning of the result: index 0 is the virtual camera, 1 the local lens
    // page and 2 the remote view. The last two have the same empty browser page, so only their
    // markers tell them apart.
    const std::array<SampleTarget, 3> targets{{
        {CaptureDevice{std::string(kVirtualCamDeviceId)}, std::string(kVcam)},
        {BrowserPage{}, std::string(kLens)},
        {BrowserPage{}, std::string(kRemote)},
    }};
    auto frames = sample_source_frames(context, lens_ws_login(args), targets, 6, std::chrono::milliseconds{150}, 960);
    // The error is passed on as it is, not as user text as in the other entry points; turning it
    // into text is left to the caller.
    if (!frames) return std::unexpected(frames.error());
    std::array<LatencyTrack, 3> tracks;
    // Both bounds are tested, so a shorter answer is not read past its end; tracks without a
    // counterpart keep `found` false and no latencies.
    for (std::size_t i = 0; i < tracks.size() && i < frames->size(); ++i) {
        tracks[i].found = (*frames)[i].found;
        for (const FrameSample& sample : (*frames)[i].samples) {
            const auto code = engine::decode_latency_code(sample.png);
            // A frame without a readable code is skipped, not counted as zero. Six frames with two
            // unreadable ones give at most four latencies, so an index in the list is not a frame
            // number.
            if (!code) continue;
            // The code wraps at 1,048,576. A frame taken at 2,097,252 with code 1,048,476 differs
            // by 1,048,776, which leaves 200 ms after the wrap. A sample beyond the accepted range
            // yields no value and is left out as well.
            if (auto latency = engine::latency_sample_ms(*code, sample.at_ms)) tracks[i].latencies_ms.push_back(*latency);
        }
    }
    return tracks;
}

}  // namespace qivo::lens
