/*
 * Builds two objects that the statistics look up in the application's states: the match listeners,
 * and the source of the user's own seasons. A match passes through the lists as begun, finished
 * and announced, or ends as abandoned, and each listener hands the part it needs to one feature.
 * The listeners capture nothing, so all state stays with the application and the features.
 */
#include "program/match_wiring.hpp"

#include <memory>
#include <string>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "scout/leetify_lookup.hpp"
#include "scout/roster_players.hpp"
#include "stats/match_hooks.hpp"
#include "stats/own_seasons.hpp"
#include "streaming/alerts/milestones.hpp"
#include "streaming/betting/match_markets.hpp"
#include "streaming/bot/predictions.hpp"
#include "streaming/trigger_engine.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/hub/hub_messages.hpp"
#include "streaming/config/match_outcome.hpp"
#include "sync/post_match_sync.hpp"

namespace qivo::program {

namespace {

using stats::MatchBegun;
using stats::MatchFinished;

// Win is tested first, so it would prevail if both flags were set. A match with neither, such as a
// draw, gives None, and predictions and markets are then resolved with that value.
streaming::MatchOutcome outcome_of(const MatchFinished& m) {
    return m.win ? streaming::MatchOutcome::Win : m.loss ? streaming::MatchOutcome::Loss : streaming::MatchOutcome::None;
}

std::shared_ptr<stats::MatchHooks> match_hooks() {
    auto hooks = std::make_shared<stats::MatchHooks>();
    // The engine is reset first and the match_start trigger comes last, so what the trigger sets
    // off belongs to the new match and is not wiped by the reset.
    hooks->begun = {
        [](app::App& app, const MatchBegun&) { streaming::engine::engine_reset_match(app); },
        [](app::App& app, const MatchBegun& m) { streaming::bot::auto_start_prediction(app, m.context); },
        [](app::App& app, const MatchBegun& m) { streaming::engine::update_channel_on_match_start(app, m.channel); },
        [](app::App& app, const MatchBegun& m) { streaming::engine::engine_fire(app, "match_start", m.context); },
    };
    hooks->finished = {
        [](app::App& app, const MatchFinished& m) {
            for (auto moment : m.moments) streaming::engine::engine_fire(app, moment, *m.context);
        },
        [](app::App& app, const MatchFinished& m) {
            if (m.context) streaming::alerts::post_discord_milestones(app, *m.context, m.personal_best);
        },
        [](app::App& app, const MatchFinished& m) {
            if (m.context) streaming::alerts::post_telegram_milestones(app, *m.context, m.personal_best);
        },
        [](app::App& app, const MatchFinished& m) { streaming::bot::auto_resolve_prediction(app, outcome_of(m)); },
        [](app::App& app, const MatchFinished& m) { streaming::betting::settle_match_markets(app, outcome_of(m)); },
        [](app::App& app, const MatchFinished& m) { streaming::engine::update_channel_on_match_end(app, m.channel); },
        [](app::App& app, const MatchFinished& m) { streaming::hub::publish_hub_recap(app, m.recap); },
    };
    // The result of starting the sync is dropped, so a sync that cannot start does not disturb the
    // handling of the match.
    hooks->announced = {
        [](app::App& app, const MatchFinished&) { (void)sync::spawn_post_match_sync(app); },
    };
    // An abandoned match has no outcome to settle by, so its markets are voided instead.
    hooks->abandoned = {
        [](app::App& app) { streaming::betting::void_match_markets(app); },
    };
    hooks->players_of_map = [](app::App& app, std::string_view map) { return scout::roster_players_for_map(app, map); };
    hooks->players_listed = [](app::App& app, std::string_view map) { return scout::roster_listed_players(app, map); };
    return hooks;
}

// The look-up sits behind a function member, so the statistics can ask for seasons without
// depending on the scout code that fetches them.
std::shared_ptr<stats::OwnSeasonsSource> own_seasons_source() {
    auto source = std::make_shared<stats::OwnSeasonsSource>();
    source->fetch = [](app::App& app, const std::string& steam_id64) {
        return scout::fetch_own_premier_seasons(app, steam_id64);
    };
    return source;
}

}  // namespace

// The builders are passed uncalled, and each object is looked up under its own type, so one that
// is already present does not keep the other from being added.
void wire_match(app::App& app) {
    (void)app.states().get_or_put<stats::MatchHooks>(match_hooks);
    (void)app.states().get_or_put<stats::OwnSeasonsSource>(own_seasons_source);
}

}  // namespace qivo::program
