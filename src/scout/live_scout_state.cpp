/*
 * Fills the shared settings from the store, and drops the cached frame when it no longer fits the
 * game.
 */
#include "scout/live_scout_state.hpp"

#include "app/app.hpp"
#include "platform/settings_store.hpp"

namespace qivo::scout {

void load_live_scout_config(app::App& app) {
    auto state = app.states().get<LiveScoutState>();
    if (!state) return;
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    auto value = (*store)->get(kLiveScoutSettingsKey);
    if (!value) return;
    auto cfg = read_json<LiveScoutCfg>(JsonView(*value));
    if (!cfg) return;
    std::lock_guard lock(state->cfg_mu);
    state->cfg = std::move(*cfg);
}

void live_scout_invalidate(LiveScoutState& state) {
    std::lock_guard lock(state.frame_cache_mu);
    // Raised under the lock accept_scan_frame() takes for its check, so an older scan cannot store
    // its frame after the reset.
    state.invalidation_generation.fetch_add(1);
    state.frame_cache.reset();
}

}  // namespace qivo::scout
