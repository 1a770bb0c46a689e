// What an overlay page receives first.
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_record.hpp"
#include "game/gsi_shared.hpp"
#include "game/overlay.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/obs/obs_routes.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

// Works for a record type that has a write_json_value overload.
template <class T>
json value_of(const T& record) {
    json out;
    write_json_value(record, out);
    return out;
}

// The effective configuration as the page may see it: the GIF service key
// is held in the clear in memory and never leaves the program.
json page_streaming_config(const config::StreamingConfig& cfg) {
    json out = config::streaming_config_to_json_value(cfg);
    // The key is overwritten only where it exists, so a configuration without a giphy object or
    // without the key gains neither. The change is made on the JSON value, and cfg keeps its own
    // key.
    if (auto giphy = out.find("giphy"); giphy != out.end() && giphy->is_object() && giphy->contains("apiKey"))
        (*giphy)["apiKey"] = "";
    return out;
}

}  // namespace

// The same keys are present whatever state exists, so a page can read them without testing for
// absence: missing parts become null, an empty object, an empty list or a default flag. The parts
// are read one after another under separate locks, so they may belong to slightly different
// moments.
json build_obs_snapshot(app::App& app) {
    json snap = json::object();
    if (auto gsi = app.states().get<game::GsiShared>()) {
        {
            std::lock_guard lock(gsi->state_mu);
            snap["gsiState"] = *gsi->state;
        }
        // The block above has already released state_mu, so the two mutexes are not held together
        // and no lock order arises between them.
        std::lock_guard lock(gsi->connected_mu);
        snap["gsiConnected"] = gsi->connected;
    } else {
        snap["gsiState"] = json::object();
        snap["gsiConnected"] = false;
    }

    auto st = app.states().get<engine::StreamingState>();
    if (st) {
        // Here and in the parts below the value is copied under its mutex and turned into JSON
        // after the release, which keeps the time under the lock short for the threads that update
        // it.
        std::optional<engine::EffectsStatus> status;
        {
            std::lock_guard lock(st->effects_status_last.mu);
            status = st->effects_status_last.value;
        }
        snap["effectsStatus"] = status ? value_of(*status) : json(nullptr);

        std::deque<engine::ActivityItem> activity;
        {
            std::lock_guard lock(st->activity.mu);
            activity = st->activity.value;
        }
        json items = json::array();
        for (const auto& item : activity) items.push_back(value_of(item));
        snap["activity"] = std::move(items);

        std::optional<bot::RaffleWinner> last;
        {
            std::lock_guard lock(st->part<bot::EngagementParts>().engage_state.mu);
            last = st->part<bot::EngagementParts>().engage_state.value.last_raffle;
        }
        snap["lastRaffle"] = last ? value_of(*last) : json(nullptr);

        std::optional<config::StreamingConfig> cfg;
        {
            std::lock_guard lock(st->config_cache.mu);
            // An empty cache leaves cfg unset, and the page then gets null instead of a default
            // configuration.
            if (st->config_cache.value) cfg = config::clone_streaming_config(*st->config_cache.value);
        }
        snap["streamingConfig"] = cfg ? page_streaming_config(*cfg) : json(nullptr);

        auto bets = betting::streaming_bet_state(app);
        // By now the locks taken above are released, so the bet and leaderboard builders run with
        // none of them held by this function.
        snap["betState"] = bets ? value_of(*bets) : json(nullptr);
        snap["leaderboardState"] = bot::build_leaderboard(app);
    } else {
        for (const char* key : {"effectsStatus", "lastRaffle", "streamingConfig", "betState", "leaderboardState"})
            snap[key] = nullptr;
        snap["activity"] = json::array();
    }

    auto hud = game::get_active_hud(app);
    snap["hud"] = hud ? std::move(*hud) : json(nullptr);
    auto hub = app.states().get<ObsHub>();
    // Without a hub both switches read as on.
    snap["giphyOnObs"] = hub ? hub->giphy_on_obs.load() : true;
    snap["effectsOnObs"] = hub ? hub->effects_on_obs.load() : true;
    return snap;
}

}  // namespace qivo::streaming::obs
