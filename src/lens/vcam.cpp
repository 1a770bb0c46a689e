/*
 * Decides what the virtual camera should be doing and brings its engine there. Each reconcile
 * compares the wish (settings and feature flag) with the facts (driver file, registration, running
 * worker) and then starts, stops, restarts or merely reports. Status queries, page reports and
 * pushed frames go to the same shared engine, each kind of engine data under its own mutex. Apart
 * from the status query, which falls back to a default engine, these calls leave the camera alone
 * when no engine is registered.
 */
#include "lens/vcam.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "lens/frame_source.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam_driver.hpp"
#include "lens/vcam_engine.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::lens {

namespace {

const char* flag_text(bool b) { return b ? "true" : "false"; }

// The state to show while no worker runs. A missing driver file outweighs the registration:
// without the file the answer is Uninstalled whatever the second argument says.
VcamState quiet_state(bool dll, bool registered) {
    if (!dll) return VcamState::Uninstalled;
    return registered ? VcamState::Registered : VcamState::NeedsInstall;
}

}  // namespace

VcamStatus vcam_status(app::App& app) {
    auto engine = app.states().get<VcamEngine>();
    if (!engine) {
        // The full status is computed from an engine, so a local default one supplies the starting
        // values.
        VcamEngine initial;
        return vcam_full_status(initial, app);
    }
    return vcam_full_status(*engine, app);
}

void vcam_on_ready(app::App& app) {
    if (!ensure_frame_source_window(app, kVcamLabel, 1280, 720, lens_idle_url(app)))
        diag("vcam", "persistent frame-source window not available at Ready");
    // Without an engine there is nothing to reconcile (nor settings to read).
    if (app.states().get<VcamEngine>()) reconcile_vcam(app, streaming::engine::engine_effective_config(app).lenses);
}

void reconcile_vcam(app::App& app, const LensesConfig& config) {
    auto engine_ptr = app.states().get<VcamEngine>();
    if (!engine_ptr) return;
    VcamEngine& engine = *engine_ptr;
    // Held to the end, so two reconciles cannot both see a stopped camera and start it twice.
    std::lock_guard reconcile(engine.reconcile_lock);

    const bool desired = config.virtual_cam.enabled && app::feature_flag(kVcamFlag, true);
    const bool standard = config.virtual_cam.quality == VcamQuality::standard;
    const std::uint32_t width = standard ? 1280 : 1920;
    const std::uint32_t height = standard ? 720 : 1080;

    auto located = locate_vcam_driver(app);
    // Each fact builds on the one before: registered implies dll, and dll implies located. That is
    // why the branches below may dereference located once registered is true.
    const bool dll = located && metadata_readable(*located);
    const bool registered = dll && read_vcam_registration(app, *located).live();
    const bool running = engine.running.load();

    // The idle case returns before the log line, so settings changes with the camera off leave no
    // trace in the diagnostics.
    if (!running && !desired) {
        vcam_set_state(engine, app, quiet_state(dll, registered), std::nullopt, false, registered);
        return;
    }
    diag("vcam", fmt::format("reconcile desired={} dll={} registered={} running={}", flag_text(desired),
                             flag_text(dll), flag_text(registered), flag_text(running)));
    if (desired && registered && !running) {
        vcam_set_state(engine, app, VcamState::Registered, std::nullopt, true, true);
        start_vcam(engine_ptr, app, *located, width, height);
    } else if (running && !desired) {
        // The worker is told to stop before its picture source is parked.
        vcam_stop_worker(engine);
        park_vcam_window(app);
        vcam_set_state(engine, app, quiet_state(dll, registered), std::nullopt, false, registered);
    } else if (desired && !running) {
        // Wanted but not registered, since the first branch took the registered case; the state is
        // therefore Uninstalled or NeedsInstall.
        vcam_set_state(engine, app, quiet_state(dll, registered), std::nullopt, true, false);
    } else {
        // What remains is a camera that is wanted and already running. Only a changed size
        // restarts it, for example 1280x720 to 1920x1080 when the quality leaves standard.
        std::pair<std::uint32_t, std::uint32_t> size;
        {
            std::lock_guard lock(engine.size_mu);
            size = engine.frame_size;
        }
        if (registered && size != std::pair{width, height}) {
            diag("vcam", fmt::format("quality change {}x{} -> {}x{} \u2014 restarting the camera", size.first,
                                     size.second, width, height));
            vcam_stop_worker(engine);
            vcam_set_state(engine, app, VcamState::Registered, std::nullopt, true, true);
            start_vcam(engine_ptr, app, *located, width, height);
            return;
        }
        // State and error are copied under the lock and reported again unchanged, so that an Error
        // is not overwritten; only the enabled and registered flags are refreshed.
        VcamState state;
        std::optional<std::string> error;
        {
            std::lock_guard lock(engine.status_mu);
            state = engine.status.state;
            error = engine.status.error;
        }
        vcam_set_state(engine, app, state, std::move(error), desired, registered);
    }
}

void shutdown_vcam(app::App& app) {
    destroy_frame_source_window(app, kVcamLabel);
    auto engine_ptr = app.states().get<VcamEngine>();
    if (!engine_ptr) return;
    VcamEngine& engine = *engine_ptr;
    // A worker can still be present after running has gone false, and it must be joined too, so
    // both are checked.
    bool has_worker = false;
    {
        std::lock_guard lock(engine.worker_mu);
        has_worker = engine.worker.has_value();
    }
    if (!engine.running.load() && !has_worker) return;
    vcam_stop_and_join(engine);
    engine.running = false;
}

void set_vcam_page_status(app::App& app, std::string_view state, std::optional<std::string> detail) {
    auto engine = app.states().get<VcamEngine>();
    if (!engine) return;
    std::lock_guard lock(engine->page_mu);
    engine->page_report = {std::string(state), std::move(detail)};
}

void push_vcam_frame(app::App& app, std::string frame) {
    if (auto engine = app.states().get<VcamEngine>()) push_vcam_frame(*engine, std::move(frame));
}

}  // namespace qivo::lens
