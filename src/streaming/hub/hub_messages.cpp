/*
 * Turns program state and overlay broadcasts into text frames for the viewer hub, and acts on the
 * texts the hub sends back. A snapshot carries the full state, relayed broadcasts carry single
 * changes, and a refresh compares fresh texts with the last ones sent. The relay and the refresh
 * share one HubMessageState, so a session must pass the same object to both. A false result stands
 * for a failed send; input that is malformed or of an unknown type is dropped and still counts as
 * success. Incoming texts update the shared StreamingState, emit events, run a viewer command or
 * produce a reply that the caller has to send.
 */
#include "streaming/hub/hub_messages.hpp"

#include <limits>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/json_parse.hpp"
#include "core/json_record.hpp"
#include "scout/roster.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/ledger_commands.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/hub/match_state.hpp"
#include "streaming/hub/page_config.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;
using engine::StreamingState;

// Invalid UTF-8 becomes the replacement character, where the library's default handler would
// throw. Equal values give equal texts, which refresh_hub_page needs for its comparisons.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A non-object and a missing key both give nullptr, but a key that holds JSON null gives a valid
// pointer. The pointer leads into the object and must not outlive it.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// The payload, null when the message has none.
json payload_or_null(const json& message) {
    const json* p = member(message, "payload");
    return p != nullptr ? *p : json(nullptr);
}

// The roster rows while a match is live and the scouting panel is on.
json hub_roster(app::App& app, const json& match) {
    json rows = json::array();
    if (match.is_null() || !app::feature_flag("hub_scout", true)) return rows;
    for (auto& row : scout::roster_hub_snapshot(app)) rows.push_back(std::move(row));
    return rows;
}

// Without a bet state the page still gets an object with both arrays, just empty.
json betting_snapshot(app::App& app) {
    if (auto state = betting::streaming_bet_state(app)) return to_json_value(*state);
    return json{{"markets", json::array()}, {"results", json::array()}};
}

json activity_snapshot(app::App& app) {
    json items = json::array();
    auto state = app.states().get<StreamingState>();
    if (!state) return items;
    // Held until every item is serialised, because the list is shared through StreamingState.
    std::lock_guard lock(state->activity.mu);
    for (const auto& item : state->activity.value) items.push_back(to_json_value(item));
    return items;
}

// The hub types the relay passes on unchanged, by broadcast type.
std::optional<std::string_view> relayed_type(std::string_view type) {
    // Only hub_recap changes its name on the way. The relay drops types that are missing here,
    // apart from gsi_state and gsi_kill, which it handles before this lookup.
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"activity", "activity"},     {"bet_state", "bet_state"},   {"hub_recap", "recap"},
        {"bet_result", "bet_result"}, {"raffle_win", "raffle_win"}, {"leaderboard", "leaderboard"},
    };
    for (const auto& [from, to] : kTypes)
        if (from == type) return to;
    return std::nullopt;
}

// The round's kill count when it makes an ace: a JSON integer of 5 or more
// within the signed 64-bit range.
std::optional<std::int64_t> ace_kills(const json& payload) {
    const json* kills = member(payload, "roundKills");
    if (kills == nullptr || !kills->is_number_integer()) return std::nullopt;
    std::int64_t n = 0;
    // The parser stores non-negative integers as unsigned, so 5 arrives through this branch. A
    // value above the signed maximum has to be refused before the cast, or it would turn negative.
    if (kills->is_number_unsigned()) {
        const auto u = kills->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        n = static_cast<std::int64_t>(u);
    } else {
        n = kills->get<std::int64_t>();
    }
    if (n < 5) return std::nullopt;
    return n;
}

// Testing the flag first spares later game states the configuration lookup. While momentum is
// switched off the flag stays clear, so a later call can still report it.
void note_momentum_shown(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state || state->hub_momentum_shown.load()) return;
    if (!engine::engine_effective_config(app).hub.momentum.enabled || !app::feature_flag("hub_momentum", true))
        return;
    state->hub_momentum_shown.store(true);
    app::track_event(app, "hub_momentum_shown");
}

bool relay_game_state(app::App& app, const json& gsi, HubMessageState& state, HubSend send) {
    json payload = build_match_state(gsi);
    const std::string* phase = text_member(payload, "phase");
    if (phase != nullptr && (*phase == "live" || *phase == "warmup" || *phase == "intermission")) {
        note_momentum_shown(app);
        // Overwrites any text still waiting, so several game states between two sends leave just
        // the newest.
        state.pending_match_state = hub_message_text("match_state", payload);
        state.idle = false;
        return true;
    }
    // A new session starts idle, so states outside a match send nothing. With the phases live,
    // gameover, gameover, the second goes past this line once and the third returns here.
    if (state.idle) return true;
    state.pending_match_state = hub_message_text("match_state", nullptr);
    if (!send(hub_message_text("roster", json::array()))) return false;
    // This is the text dump gives for an empty array, so refresh_hub_page does not send the empty
    // roster a second time.
    state.last_roster_text = "[]";
    state.idle = true;
    return true;
}

// A message without a payload stores and emits JSON null. The event goes out even when there is no
// StreamingState.
void handle_stats(app::App& app, json value) {
    if (auto state = app.states().get<StreamingState>()) state->hub_stats.set(value);
    obs::emit_event_text(app, "streaming:hub_stats", dump(value));
}

void handle_energy(app::App& app, const json& value) {
    if (!app::feature_flag("hub_reactions", true)) return;
    obs::emit_and_broadcast(app, "streaming:hub_energy", "hub_energy", value);
    auto state = app.states().get<StreamingState>();
    // exchange sets the flag and returns its old value in one step, so only the first energy
    // message is tracked.
    if (state && !state->hub_reactions_seen.exchange(true)) app::track_event(app, "hub_reactions_seen");
}

}  // namespace

std::string hub_message_text(std::string_view type, const json& payload) {
    return dump(json{{"payload", payload}, {"type", type}});
}

std::string build_hub_snapshot(app::App& app) {
    json out = json::object();
    out["config"] = build_hub_page_config(app, engine::engine_effective_config(app));
    json match = live_match_state(app);
    // Must run before match is moved into the object below: a moved-from JSON value is null, which
    // hub_roster takes as no live match.
    out["roster"] = hub_roster(app, match);
    out["match"] = std::move(match);
    out["betting"] = betting_snapshot(app);
    out["leaderboard"] = bot::build_leaderboard(app);
    out["activity"] = activity_snapshot(app);
    if (auto state = app.states().get<StreamingState>()) {
        json recap = state->hub_recap_payload.copy();
        if (!recap.is_null()) out["recap"] = std::move(recap);
    }
    return hub_message_text("snapshot", out);
}

bool relay_hub_broadcast(app::App& app, std::string_view broadcast, HubMessageState& state, HubSend send) {
    auto message = parse_json(broadcast);
    // Returning true skips the broadcast; false would end the session over one unreadable text.
    if (!message) return true;
    const std::string* type = text_member(*message, "type");
    if (type == nullptr) return true;
    const json* payload = member(*message, "payload");
    if (*type == "gsi_state") return payload == nullptr || relay_game_state(app, *payload, state, send);
    if (*type == "gsi_kill") {
        if (payload == nullptr) return true;
        // A roundKills of 4 sends nothing, while 5 sends an ace highlight.
        auto kills = ace_kills(*payload);
        if (!kills) return true;
        auto [hub_type, body] = hub_highlight_payload(*kills);
        return send(hub_message_text(hub_type, body));
    }
    auto hub_type = relayed_type(*type);
    // Only a missing payload is dropped here; one that is JSON null is still relayed.
    if (!hub_type || payload == nullptr) return true;
    return send(hub_message_text(*hub_type, *payload));
}

std::optional<std::string> handle_hub_incoming(app::App& app, std::string_view text) {
    auto message = parse_json_strict(text);
    if (!message) return std::nullopt;
    const std::string* type = text_member(*message, "type");
    if (type == nullptr) return std::nullopt;
    // Statistics and energy come before the payload check because they accept a message without
    // one.
    if (*type == "stats") {
        handle_stats(app, payload_or_null(*message));
        return std::nullopt;
    }
    if (*type == "energy") {
        handle_energy(app, payload_or_null(*message));
        return std::nullopt;
    }
    const json* payload = member(*message, "payload");
    if (payload == nullptr) return std::nullopt;
    const std::string* viewer = text_member(*payload, "viewer");
    if (viewer == nullptr) return std::nullopt;
    if (*type == "wallet_request") {
        json wallet = build_wallet_response(app, *viewer);
        // Echoes the id so that the hub can match the reply to its request. An id that is not text
        // is left out.
        if (const std::string* id = text_member(*payload, "requestId")) wallet["requestId"] = *id;
        return hub_message_text("wallet_response", wallet);
    }
    if (*type == "cmd") {
        const std::string* command = text_member(*payload, "command");
        if (command == nullptr) return std::nullopt;
        const std::string* display = text_member(*payload, "display");
        run_hub_viewer_command(app, *viewer, *command, display != nullptr ? std::string_view(*display) : "");
    }
    return std::nullopt;
}

bool send_hub_idle_pair(HubSend send) {
    return send(hub_message_text("match_state", nullptr)) && send(hub_message_text("roster", json::array()));
}

// Each text is remembered only after its send succeeded, so a failed frame never counts as
// delivered. A fresh state holds no texts, so its first call sends both messages; a second call
// with nothing changed sends none.
bool refresh_hub_page(app::App& app, HubMessageState& state, HubSend send) {
    json config = build_hub_page_config(app, engine::engine_effective_config(app));
    std::string config_text = dump(config);
    if (config_text != state.last_config_text) {
        if (!send(hub_message_text("config", config))) return false;
        state.last_config_text = std::move(config_text);
    }
    json roster = hub_roster(app, live_match_state(app));
    std::string roster_text = dump(roster);
    if (roster_text != state.last_roster_text) {
        if (!send(hub_message_text("roster", roster))) return false;
        state.last_roster_text = std::move(roster_text);
    }
    return true;
}

json build_wallet_response(app::App& app, std::string_view viewer) {
    const std::string currency = engine::engine_effective_config(app).tickets.currency_name;
    std::int64_t balance = 0;
    json history = json::array();
    const auto colon = viewer.find(':');
    // Splits at the first colon and needs text on both sides. "twitch:42" gives "twitch" and "42",
    // "a:b:c" gives the user "b:c", and "twitch:" keeps the zero balance and empty history.
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < viewer.size()) {
        balance = betting::ledger_balance(app, viewer.substr(0, colon), viewer.substr(colon + 1));
        for (const auto& entry : betting::ledger_history(app, viewer, kHubWalletHistory))
            history.push_back(to_json_value(entry));
    }
    return json{{"balance", balance}, {"currencyName", currency}, {"history", std::move(history)}, {"viewer", viewer}};
}

std::pair<std::string, json> hub_highlight_payload(std::int64_t kills) {
    return {"highlight", json{{"kind", "ace"}, {"roundKills", kills}}};
}

void publish_hub_recap(app::App& app, json recap) {
    if (!app::feature_flag("hub_recap", true)) return;
    // Stored before the overlay hub is looked up, so later snapshots contain the recap even when
    // there is no hub to broadcast it.
    if (auto state = app.states().get<StreamingState>()) state->hub_recap_payload.set(recap);
    auto hub = app.states().get<obs::ObsHub>();
    if (!hub) return;
    obs::obs_hub_broadcast_text(*hub, "hub_recap", dump(recap));
    app::track_event(app, "hub_recap_posted");
}

}  // namespace qivo::streaming::hub
