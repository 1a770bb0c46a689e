/*
 * Registers the lens hub's OBS commands and measures camera-to-OBS latency. For a measurement, a
 * probe message goes to the connected pages through the hub, the blocking OBS step yields one
 * track per path, and the pages' own reports are read back from the hub by slot. Both halves are
 * then merged into one result. The start time ties them together: it is taken before the probe
 * goes out, and older reports are ignored.
 */
#include "lens/lens_obs_commands.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_targets.hpp"
#include "lens/vcam_engine.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "streaming/obs/obs_screenshots.hpp"
#include "streaming/obs/obs_ws_client.hpp"

namespace qivo::lens {

namespace obs = streaming::obs;

namespace {

// --- the latency test -----------------------------------------------------------

// Switches the pages' probe off when it goes out of scope, an exception
// unwinding included.
class ProbeOff {
public:
    explicit ProbeOff(app::App& app) : app_(app) {}
    // Destructors are noexcept by default, so an exception leaving this one would end the process;
    // hence the catch-all.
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
    // Clamped before the narrowing cast, so a huge count stays at the 32-bit maximum instead of
    // wrapping to a small number.
    samples = static_cast<std::uint32_t>(
        std::min<std::size_t>(track.latencies_ms.size(), std::numeric_limits<std::uint32_t>::max()));
    // NaN and infinity have no JSON form, so such a reading is reported as none.
    out_cam_ms = cam_ms && std::isfinite(*cam_ms) ? cam_ms : std::nullopt;
}

}  // namespace

Status require_vcam_live(app::App& app) {
    auto engine = app.states().get<VcamEngine>();
    if (engine && vcam_status_snapshot(*engine).state == VcamState::Running) return {};
    return fail(std::string(kVcamNotReadyText));
}

obs::SizedBrowserPage lens_browser_page(app::App& app, const LensesConfig& lenses) {
    // Any quality other than standard gets the 1920 × 1080 page.
    const bool standard = lenses.browser_source.quality == VcamQuality::standard;
    return obs::SizedBrowserPage{lens_page_url(app), standard ? 1280u : 1920u, standard ? 720u : 1080u,
                                 lenses.browser_source.fps};
}

void send_latency_probe(app::App& app, bool on) {
    auto hub = app.states().get<LensHub>();
    if (!hub) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().wall_now().time_since_epoch()).count();
    // A wall clock set before 1970 gives a negative count; cast directly, -1 would become
    // 18446744073709551615, so it is sent as 0.
    const std::uint64_t now = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    send_to_pages(*hub, "latencyProbe", nlohmann::json{{"now", now}, {"on", on}});
}

std::optional<double> latency_report_since(const LensHub& hub, std::size_t slot, Clock::Instant since) {
    auto sample = lens_latency(hub, slot);
    // With `since` at 1000 ms, a report received at 999 is dropped and one at 1000 is kept.
    if (!sample || sample->received < since) return std::nullopt;
    return sample->cam_ms;
}

LensLatencyResult lens_latency_result(const std::array<LatencyTrack, 3>& tracks, const LensHub& hub,
                                      Clock::Instant since) {
    LensLatencyResult r;
    // Track index and hub slot must name the same path: 0 virtual camera, 1 browser source, 2
    // remote view.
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
    // Read from the hub's clock, because the reports' receive times are compared with it later.
    const Clock::Instant start = hub->clock().now();
    send_latency_probe(app, true);
    // The lambda bounds the guard's life: the probe is switched off as soon as the measurement
    // returns or throws, before the result is examined. The two-argument call inside is the
    // measuring overload, not this function again.
    auto tracks = [&] {
        const ProbeOff off(app);
        return lens_latency_test(obs::obs_ws_context(app), args);
    }();
    if (!tracks) return fail(obs::obs_ws_error_message(tracks.error()));
    return lens_latency_result(*tracks, *hub, start);
}

void bind_lens_obs_commands(app::Dispatcher& d) {
    obs_table::bind_scene_commands(d);
    obs_table::bind_takeover_commands(d);
    obs_table::bind_placement_commands(d);
    // Bound apart from the tables because its answer is a record that still has to be turned into
    // a reply, whereas the table's entry points return finished JSON text.
    d.bind("lens_latency_test", [](app::CallContext& c) -> app::Reply {
        auto args = c.record<LensWsScenesArgs>("args");
        if (!args) return fail(std::move(args.error()));
        return app::to_reply(lens_latency_test(c.app(), *args));
    });
}

}  // namespace qivo::lens
