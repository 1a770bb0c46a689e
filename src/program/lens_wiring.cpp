/*
 * Collects the lens features' functions in one StreamingHooks object and installs it, after which
 * streaming calls them without knowing the lens code. Installed lens settings take the longest
 * path, through four listeners: lens pages, virtual camera, relay and OBS layout.
 */
#include "program/lens_wiring.hpp"

#include "app/app.hpp"
#include "lens/lens_announce.hpp"
#include "lens/lens_chat.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_obs_commands.hpp"
#include "lens/lens_triggers.hpp"
#include "lens/vcam.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_hooks.hpp"

namespace qivo::program {

void wire_lens(app::App& app) {
    using streaming::config::StreamingConfig;
    // Stops before anything is collected if hooks exist already, whoever installed them.
    if (streaming::engine::streaming_hooks(app)) return;
    streaming::engine::StreamingHooks hooks;
    hooks.chat_families.push_back(lens::take_lens_chat_command);
    hooks.game_event.push_back([](app::App& a, streaming::config::TriggerEvent event,
                                  const game::EventContext& context, const StreamingConfig& config) {
        lens::fire_lens_for_cs2_event(a, event, context, config.lenses);
    });
    hooks.tick.push_back(lens::announce_lens_commands);
    hooks.lenses_installed.push_back([](app::App& a, const lens::LensesConfig& lenses) {
        // The hub is looked up at each call because setup_hook wires the lenses before
        // start_game_link loads the hub. Until then nothing is pushed. Consent is likewise read
        // fresh for each push.
        if (auto hub = a.states().get<lens::LensHub>()) lens::push_lens_config(*hub, lenses, lens::lens_consent(*hub));
    });
    hooks.lenses_installed.push_back(lens::reconcile_vcam);
    hooks.lenses_installed.push_back(lens::reconcile_relay);
    hooks.lenses_installed.push_back([](app::App& a, const lens::LensesConfig&) { lens::spawn_lens_layout_reassert(a); });
    hooks.lens_cam_online = lens::lens_cam_connected;
    // The overlay's leaderboard follows every balance the ledger moves.
    hooks.ledger_moved.push_back(streaming::bot::push_leaderboard_to_overlay);
    (void)streaming::engine::install_streaming_hooks(app, std::move(hooks));
}

}  // namespace qivo::program
