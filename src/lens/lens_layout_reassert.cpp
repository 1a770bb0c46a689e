/*
 * Puts the stored lens takeovers back into OBS in the background and remembers success in one flag
 * held among the App's states. The spawning call filters the takeovers, loads the OBS login and
 * hands its own copies to a blocking-pool job, which sets the flag only when the OBS call reports
 * success. Apart from an empty takeover list, an early exit leaves the flag as it was, so a later
 * call can try again.
 */
#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "lens/lens_obs_commands.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/obs/obs_screenshots.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::lens {

namespace obs = streaming::obs;

namespace {

// --- the layout re-assert -----------------------------------------------------------

struct LensLayoutFlag {
    // Atomic because the pool job stores it while other threads may be loading it.
    std::atomic<bool> reasserted{false};
};

std::shared_ptr<LensLayoutFlag> layout_flag(app::App& app) {
    return app.states().get_or_put<LensLayoutFlag>([] { return std::make_shared<LensLayoutFlag>(); });
}

// A stored takeover of the lens page on this PC's OBS that can be re-applied.
bool local_takeover(const LensTakeoverRecord& t) {
    // A record without a method counts as local. With method "vcam", item ids 7 and 9 and scene
    // "Main" it passes; the same record with a lens id of 0 is dropped.
    const bool local_method = !t.method || *t.method == "browser" || *t.method == "vcam";
    return local_method && t.camera_item_id != 0 && t.lens_item_id != 0 && !t.scene.empty();
}

}  // namespace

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
    // Takeovers are stored but none is local: the flag stays clear here, unlike for the empty list
    // above.
    if (items.empty()) return;
    auto login = obs::load_obs_ws_settings(app);
    if (!login) return;
    // The job keeps a bare pointer, so the App must outlive it. The login, page and items belong
    // to the closure, since this function's locals may be gone when it runs.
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

}  // namespace qivo::lens
