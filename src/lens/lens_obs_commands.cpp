#include "lens/lens_obs_commands.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/diag.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_targets.hpp"
#include "lens/vcam_engine.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/obs/obs_screenshots.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::lens {

namespace obs = streaming::obs;

namespace {

// --- the command table --------------------------------------------------------

enum class Needs { Nothing, LiveCamera };

// One command: its record read from `args`, the camera's readiness where it
// is due, the lens page or the remote view URL where the entry point takes
// one, then the entry point on this thread and its JSON answer as it is.
template <class Args, auto Entry, Needs needs = Needs::Nothing>
app::Reply run_lens_obs(app::CallContext& c) {
    auto args = c.record<Args>("args");
    if (!args) return fail(std::move(args.error()));
    if constexpr (needs == Needs::LiveCamera) {
        if (auto live = require_vcam_live(c.app()); !live) return fail(std::move(live.error()));
    }
    using Context = const obs::ObsWsContext&;
    LensObsAnswer answer;
    if constexpr (std::is_invocable_v<decltype(Entry), Context, const Args&, const obs::SizedBrowserPage&>) {
        const auto page = lens_browser_page(c.app(), streaming::engine::engine_effective_config(c.app()).lenses);
        answer = Entry(obs::obs_ws_context(c.app()), *args, page);
    } else if constexpr (std::is_invocable_v<decltype(Entry), Context, const Args&, std::string_view>) {
        answer = Entry(obs::obs_ws_context(c.app()), *args, remote_view_url(c.app()));
    } else {
        answer = Entry(obs::obs_ws_context(c.app()), *args);
    }
    if (!answer) return fail(std::move(answer.error()));
    return app::Answer::raw(std::move(*answer));
}

struct LensObsCommand {
    std::string_view name;
    app::Reply (*handler)(app::CallContext&);
};

using Scenes = LensWsScenesArgs;
using ApplyScenes = LensWsApplyScenesArgs;
using Plan = LensWsTakeoverPlanArgs;
using Takeover = LensWsApplyTakeoverArgs;
using Placement = LensWsApplyPlacementArgs;
using Revert = LensWsRevertTakeoverArgs;
constexpr Needs kLive = Needs::LiveCamera;

constexpr std::array<LensObsCommand, 27> kCommands{{
    {"lens_ws_scenes", &run_lens_obs<Scenes, &lens_ws_scenes>},
    {"lens_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_ws_apply_scenes>},
    {"lens_ws_takeover_plan", &run_lens_obs<Plan, &lens_ws_takeover_plan>},
    {"lens_ws_apply_takeover", &run_lens_obs<Takeover, &lens_ws_apply_takeover>},
    {"lens_ws_apply_placement", &run_lens_obs<Placement, &lens_ws_apply_placement>},
    {"lens_ws_revert_takeover", &run_lens_obs<Revert, &lens_ws_revert_takeover>},
    {"lens_ws_video_devices", &run_lens_obs<Scenes, &lens_ws_video_devices>},
    {"lens_browser_ws_refresh", &run_lens_obs<Scenes, &lens_browser_ws_refresh>},
    {"lens_vcam_ws_scenes", &run_lens_obs<Scenes, &lens_vcam_ws_scenes>},
    {"lens_vcam_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_vcam_ws_apply_scenes, kLive>},
    {"lens_vcam_ws_takeover_plan", &run_lens_obs<Plan, &lens_vcam_ws_takeover_plan>},
    {"lens_vcam_ws_apply_takeover", &run_lens_obs<Takeover, &lens_vcam_ws_apply_takeover, kLive>},
    {"lens_vcam_ws_apply_placement", &run_lens_obs<Placement, &lens_vcam_ws_apply_placement, kLive>},
    {"lens_vcam_ws_revert_takeover", &run_lens_obs<Revert, &lens_vcam_ws_revert_takeover>},
    {"lens_vcam_ws_rebind", &run_lens_obs<Scenes, &lens_vcam_ws_rebind, kLive>},
    {"lens_view_ws_scenes", &run_lens_obs<Scenes, &lens_view_ws_scenes>},
    {"lens_view_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_view_ws_apply_scenes>},
    {"lens_view_ws_takeover_plan", &run_lens_obs<Plan, &lens_view_ws_takeover_plan>},
    {"lens_view_ws_apply_takeover", &run_lens_obs<Takeover, &lens_view_ws_apply_takeover>},
    {"lens_view_ws_revert_takeover", &run_lens_obs<Revert, &lens_view_ws_revert_takeover>},
    {"lens_bridge_ws_scenes", &run_lens_obs<Scenes, &lens_bridge_ws_scenes>},
    {"lens_bridge_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_bridge_ws_apply_scenes>},
    {"lens_bridge_ws_takeover_plan", &run_lens_obs<Plan, &lens_bridge_ws_takeover_plan>},
    {"lens_bridge_ws_apply_takeover", &run_lens_obs<Takeover, &lens_bridge_ws_apply_takeover>},
    {"lens_bridge_ws_apply_placement", &run_lens_obs<Placement, &lens_bridge_ws_apply_placement>},
    {"lens_bridge_ws_revert_takeover", &run_lens_obs<Revert, &lens_bridge_ws_revert_takeover>},
    {"lens_bridge_ws_video_devices", &run_lens_obs<Scenes, &lens_bridge_ws_video_devices>},
}};

// --- the latency test -----------------------------------------------------------

// Switches the pages' probe off when it goes out of scope, an exception
// unwinding included.
class ProbeOff {
public:
    explicit ProbeOff(app::App& app) : app_(app) {}
    ~ProbeOff() {
        try {
            send_latency_probe(app_, false);
        } catch (...) {  // nothing more can be done for the pages
        }
    }
    ProbeOff(const ProbeOff&) = delete;
    ProbeOff& operator=(const ProbeOff&) = delete;

private:
    app::App& app_;
};

void fill_path(const LatencyTrack& track, std::optional<double> cam_ms, bool& found,
               std::optional<std::uint64_t>& pipe_ms, std::uint32_t& samples, std::optional<double>& out_cam_ms) {
    found = track.found;
    pipe_ms = streaming::engine::median_ms(track.latencies_ms);
    samples = static_cast<std::uint32_t>(
        std::min<std::size_t>(track.latencies_ms.size(), std::numeric_limits<std::uint32_t>::max()));
    out_cam_ms = cam_ms && std::isfinite(*cam_ms) ? cam_ms : std::nullopt;
}

// --- the layout re-assert -----------------------------------------------------------

struct LensLayoutFlag {
    std::atomic<bool> reasserted{false};
};

std::shared_ptr<LensLayoutFlag> layout_flag(app::App& app) {
    return app.states().get_or_put<LensLayoutFlag>([] { return std::make_shared<LensLayoutFlag>(); });
}

// A stored takeover of the lens page on this PC's OBS that can be re-applied.
bool local_takeover(const LensTakeoverRecord& t) {
    const bool local_method = !t.method || *t.method == "browser" || *t.method == "vcam";
    return local_method && t.camera_item_id != 0 && t.lens_item_id != 0 && !t.scene.empty();
}

}  // namespace

Status require_vcam_live(app::App& app) {
    auto engine = app.states().get<VcamEngine>();
    if (engine && vcam_status_snapshot(*engine).state == VcamState::Running) return {};
    return fail(std::string(kVcamNotReadyText));
}

obs::SizedBrowserPage lens_browser_page(app::App& app, const LensesConfig& lenses) {
    const bool standard = lenses.browser_source.quality == VcamQuality::standard;
    return obs::SizedBrowserPage{lens_page_url(app), standard ? 1280u : 1920u, standard ? 720u : 1080u,
                                 lenses.browser_source.fps};
}

void send_latency_probe(app::App& app, bool on) {
    auto hub = app.states().get<LensHub>();
    if (!hub) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().wall_now().time_since_epoch()).count();
    const std::uint64_t now = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    send_to_pages(*hub, "latencyProbe", nlohmann::json{{"now", now}, {"on", on}});
}

std::optional<double> latency_report_since(const LensHub& hub, std::size_t slot, Clock::Instant since) {
    auto sample = lens_latency(hub, slot);
    if (!sample || sample->received < since) return std::nullopt;
    return sample->cam_ms;
}

LensLatencyResult lens_latency_result(const std::array<LatencyTrack, 3>& tracks, const LensHub& hub,
                                      Clock::Instant since) {
    LensLatencyResult r;
    fill_path(tracks[0], latency_report_since(hub, 0, since), r.vcamFound, r.vcamPipeMs, r.vcamSamples, r.vcamCamMs);
    fill_path(tracks[1], latency_report_since(hub, 1, since), r.browserFound, r.browserPipeMs, r.browserSamples,
              r.browserCamMs);
    fill_path(tracks[2], latency_report_since(hub, 2, since), r.remoteFound, r.remotePipeMs, r.remoteSamples,
              r.remoteCamMs);
    return r;
}

Result<LensLatencyResult> lens_latency_test(app::App& app, const LensWsScenesArgs& args) {
    auto hub = app.states().get<LensHub>();
    if (!hub || hub->clients.load() == 0) return fail(std::string(kNoLensPageText));
    const Clock::Instant start = hub->clock().now();
    send_latency_probe(app, true);
    auto tracks = [&] {
        const ProbeOff off(app);
        return lens_latency_test(obs::obs_ws_context(app), args);
    }();
    if (!tracks) return fail(obs::obs_ws_error_message(tracks.error()));
    return lens_latency_result(*tracks, *hub, start);
}

bool lens_layout_reasserted(app::App& app) { return layout_flag(app)->reasserted.load(); }

void spawn_lens_layout_reassert(app::App& app) {
    auto flag = layout_flag(app);
    if (flag->reasserted.load()) return;
    // Without the streaming state there are no lens settings to read.
    if (!app.states().get<streaming::engine::StreamingState>()) return;
    const LensesConfig lenses = streaming::engine::engine_effective_config(app).lenses;
    if (lenses.takeovers.empty()) {
        flag->reasserted.store(true);
        return;
    }
    if (lenses.setup_method == "remote") return;
    std::vector<LensTakeoverRecord> items;
    std::ranges::copy_if(lenses.takeovers, std::back_inserter(items), local_takeover);
    if (items.empty()) return;
    auto login = obs::load_obs_ws_settings(app);
    if (!login) return;
    app::App* owner = &app;
    (void)app.runtime().spawn_blocking(
        [owner, login = std::move(*login), page = lens_browser_page(app, lenses), items = std::move(items)] {
            reassert_lens_layout_thread(*owner, login, page, items);
        });
}

void reassert_lens_layout_thread(app::App& app, const obs::ObsWsLogin& login, const obs::SizedBrowserPage& page,
                                 const std::vector<LensTakeoverRecord>& items) {
    auto done = obs::reassert_lens_layout(obs::obs_ws_context(app), login, page, obs::SourceMarker{"qivo lens", {}},
                                          items);
    if (!done) return;
    layout_flag(app)->reasserted.store(true);
    diag_line("Qivo lenses: re-asserted the lens-cam layout for " + std::to_string(items.size()) +
              " local takeover(s) after update");
}

void bind_lens_obs_commands(app::Dispatcher& d) {
    for (const LensObsCommand& command : kCommands) d.bind(command.name, command.handler);
    d.bind("lens_latency_test", [](app::CallContext& c) -> app::Reply {
        auto args = c.record<LensWsScenesArgs>("args");
        if (!args) return fail(std::move(args.error()));
        return app::to_reply(lens_latency_test(c.app(), *args));
    });
}

}  // namespace qivo::lens
