/*
 * Fetches bans, profiles, friends, game statistics, level and owned games from the Steam Web API
 * and turns the JSON into plain records. The fetch functions build a request on the current base
 * address, send it through get_json and pick out members with readers that give nothing for a
 * missing or wrongly typed one. A failed request shows as an empty map, an empty optional or a
 * record with unset fields; only the ban fetch and the summary chunk fetch can also hand back a
 * failure text.
 */
#include "steam/steam_api.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/store_keys.hpp"
#include "core/json_parse.hpp"
#include "core/service_base.hpp"
#include "core/service_failure.hpp"
#include "core/text.hpp"

namespace qivo::steam {

using nlohmann::json;

namespace {

// Read again for each request built by steam_request, so a new base takes effect from the next
// request on.
ServiceBase g_base{kSteamApiDefaultBase};

// --- reading Steam's JSON ----------------------------------------------------

const json* member(const json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    // The pointer looks into j and is valid only while j lives, which is why callers keep the
    // parsed document in a local. A member that holds null gives a pointer to that null, not
    // nullptr.
    return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> text_at(const json& j, std::string_view key) {
    const json* v = member(j, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> integer_value(const json& v) {
    // The unsigned case must come first, because is_number_integer is true for unsigned numbers
    // too. Without the range check 9223372036854775808 would turn negative; here it gives nothing.
    // A float such as 3.0 gives nothing either.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> integer_at(const json& j, std::string_view key) {
    const json* v = member(j, key);
    return v ? integer_value(*v) : std::nullopt;
}

bool flag_at(const json& j, std::string_view key) {
    const json* v = member(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

const json* array_at(const json& j, std::string_view key) {
    const json* v = member(j, key);
    return v && v->is_array() ? v : nullptr;
}

PlayerBans bans_from(const json& e) {
    PlayerBans b;
    b.vac_banned = flag_at(e, "VACBanned");
    if (auto n = integer_at(e, "NumberOfGameBans"); n && *n >= 0) b.game_bans = static_cast<std::uint32_t>(*n);
    if (auto eco = text_at(e, "EconomyBan")) b.economy_ban = !ascii_iequals(*eco, "none");
    // Steam sends 0 days for a player without a ban, which would read as banned today, so the days
    // are taken only with a VAC or game ban. The two fields tested must be filled first; an
    // economy ban alone does not count.
    if (b.vac_banned || b.game_bans > 0) b.days_since_last_ban = integer_at(e, "DaysSinceLastBan");
    return b;
}

PlayerSummary summary_from(const json& e) {
    PlayerSummary s;
    s.account_created = integer_at(e, "timecreated");
    s.persona = text_at(e, "personaname");
    s.avatar = text_at(e, "avatarfull");
    s.country = text_at(e, "loccountrycode");
    const json* vis = member(e, "communityvisibilitystate");
    // Only the integer 3 makes a profile count as not private. A missing member, another number or
    // the text "3" leaves it private, as an empty optional never equals 3.
    s.profile_private = !(vis && integer_value(*vis) == 3);
    return s;
}

// The records of a player list keyed by each element's id text; elements
// without one are passed over, a later element replaces an earlier one.
template <class Build>
auto by_player_id(const json* players, std::string_view id_key, Build build) {
    std::map<std::string, decltype(build(json()))> out;
    // A null list gives an empty map, so callers can pass on a failed request or a missing array
    // without a branch of their own.
    if (!players) return out;
    for (const json& e : *players)
        if (auto id = text_at(e, id_key)) out.insert_or_assign(std::move(*id), build(e));
    return out;
}

// --- requests ----------------------------------------------------------------

app::HttpRequest steam_request(std::string_view path) { return app::proxied_get(steam_api_base() + std::string(path)); }

constexpr std::string_view kServiceName = "Steam Web API";

// Sends the request and parses the answer; nothing on any failure, whose
// text goes to `failure` when given. The request's URL holds the key: it
// goes nowhere else, and out of the failure text.
std::optional<json> get_json(app::HttpRequest request, std::chrono::seconds timeout, std::string* failure = nullptr,
                             std::string_view key = {}) {
    request.timeout(timeout).max_body(kSteamApiMaxBody);
    auto response = request.send();
    const auto failed = [&](std::string text) -> std::optional<json> {
        // With the key ABC, a text containing "key=ABC" is handed over with "key=***". A caller
        // that asks for the failure text must therefore pass the key as well.
        if (failure) *failure = key.empty() ? std::move(text) : replace_all(std::move(text), key, "***");
        return std::nullopt;
    };
    if (!response) return failed(response.error().text());
    // Tested before the body is parsed, so an error page that is not JSON is reported by its
    // status and not as an unreadable answer.
    if (response->status >= 400) return failed(answered_status(kServiceName, response->status));
    // The core reader, with its nesting limit: a reply nested without end
    // is refused instead of being built.
    auto parsed = parse_json(response->body);
    if (!parsed) return failed(unreadable_answer(kServiceName));
    return std::move(*parsed);
}

std::optional<json> get_json(app::HttpRequest request) { return get_json(std::move(request), kSteamApiTimeout); }

}  // namespace

std::string steam_api_base() { return g_base.get(); }

void set_steam_api_base(std::string base) { g_base.set(std::move(base)); }

// Takes a complete URL, so the base set by set_steam_api_base has no effect here.
std::optional<json> steam_get_json(const std::string& url) { return get_json(app::proxied_get(url)); }

UserStats read_user_stats(const json& stats) {
    UserStats out;
    if (!stats.is_array()) return out;
    for (const json& e : stats) {
        auto name = text_at(e, "name");
        auto value = integer_at(e, "value");
        // An entry needs both a name and an integer value to be kept; when a name repeats, the
        // last value wins.
        if (name && value) out.insert_or_assign(std::move(*name), *value);
    }
    return out;
}

std::map<std::string, PlayerBans> fetch_player_bans(std::string_view key, std::string_view steam_ids,
                                                    std::string* failure) {
    auto doc = get_json(steam_request("/ISteamUser/GetPlayerBans/v1/").query("key", key).query("steamids", steam_ids),
                        kSteamApiTimeout, failure, key);
    // An empty map means either a failed request or an answer without players. failure is written
    // only in the first case, so it tells them apart if the caller passes it in empty.
    return by_player_id(doc ? array_at(*doc, "players") : nullptr, "SteamId", bans_from);
}

std::map<std::string, PlayerSummary> fetch_player_summaries_chunk(std::string_view key, std::string_view steam_ids,
                                                                  std::string* failure) {
    auto doc = get_json(
        steam_request("/ISteamUser/GetPlayerSummaries/v2/").query("key", key).query("steamids", steam_ids),
        kSteamApiTimeout, failure, key);
    const json* response = doc ? member(*doc, "response") : nullptr;
    return by_player_id(response ? array_at(*response, "players") : nullptr, "steamid", summary_from);
}

std::map<std::string, SummaryBrief> fetch_player_summaries(std::string_view key,
                                                           const std::vector<std::string>& steam_ids) {
    std::map<std::string, SummaryBrief> out;
    if (key.empty() || steam_ids.empty()) return out;
    // If kSummariesPerRequest were 100, 250 ids would go out as requests of 100, 100 and 50.
    for (std::size_t start = 0; start < steam_ids.size(); start += kSummariesPerRequest) {
        std::string joined;
        const std::size_t end = std::min(steam_ids.size(), start + kSummariesPerRequest);
        for (std::size_t i = start; i < end; ++i) {
            if (i > start) joined += ',';
            joined += steam_ids[i];
        }
        // A failed chunk comes back empty and only its own ids are missing from the result; the
        // other chunks still count. The returned map lives until the loop ends, so its strings can
        // be moved out.
        for (auto& [id, s] : fetch_player_summaries_chunk(key, joined))
            out.insert_or_assign(id, SummaryBrief{std::move(s.avatar), std::move(s.persona)});
    }
    return out;
}

std::optional<FriendList> fetch_friend_list(std::string_view key, std::string_view steam_id) {
    if (key.empty()) return std::nullopt;
    auto doc = get_json(steam_request("/ISteamUser/GetFriendList/v1/")
                            .query("key", key)
                            .query("steamid", steam_id)
                            .query("relationship", "friend"),
                        kFriendListTimeout);
    if (!doc) return std::nullopt;
    const json* list = member(*doc, "friendslist");
    const json* friends = list ? array_at(*list, "friends") : nullptr;
    // No list at all gives an empty optional, while an empty friends array goes on and gives a
    // list with a count of 0.
    if (!friends) return std::nullopt;
    auto ids = std::make_shared<std::unordered_set<std::string>>();
    for (const json& e : *friends)
        if (auto id = text_at(e, "steamid")) ids->insert(std::move(*id));
    // The count is the size of Steam's array, the set holds only ids that could be read: 3
    // entries, one without a steamid, give a count of 3 and 2 ids.
    return FriendList{static_cast<std::uint32_t>(friends->size()), std::move(ids)};
}

std::optional<UserStats> fetch_user_stats(std::string_view key, std::string_view steam_id) {
    auto doc = get_json(steam_request("/ISteamUserStats/GetUserStatsForGame/v2/")
                            .query("appid", "730")
                            .query("key", key)
                            .query("steamid", steam_id));
    if (!doc) return std::nullopt;
    const json* player_stats = member(*doc, "playerstats");
    const json* stats = player_stats ? array_at(*player_stats, "stats") : nullptr;
    // An empty array is treated like a missing one, so the caller does not take it for a player
    // whose figures are all zero.
    if (!stats || stats->empty()) return std::nullopt;
    return read_user_stats(*stats);
}

std::optional<std::int64_t> fetch_steam_level(std::string_view key, std::string_view steam_id) {
    auto doc = get_json(steam_request("/IPlayerService/GetSteamLevel/v1/").query("key", key).query("steamid", steam_id));
    if (!doc) return std::nullopt;
    const json* response = member(*doc, "response");
    return response ? integer_at(*response, "player_level") : std::nullopt;
}

OwnedGames fetch_owned_games(std::string_view key, std::string_view steam_id) {
    OwnedGames out;
    // Steam leaves free games out of this list unless asked for those that were played.
    auto doc = get_json(steam_request("/IPlayerService/GetOwnedGames/v1/")
                            .query("key", key)
                            .query("steamid", steam_id)
                            .query("include_played_free_games", "1"));
    if (!doc) return out;
    const json* response = member(*doc, "response");
    if (!response) return out;
    out.game_count = integer_at(*response, "game_count");
    if (const json* games = array_at(*response, "games")) {
        for (const json& g : *games) {
            // An entry without a readable appid gives an empty optional, which differs from 730,
            // and is passed over as well.
            if (integer_at(g, "appid") != 730) continue;
            out.playtime_forever = integer_at(g, "playtime_forever");
            out.playtime_two_weeks = integer_at(g, "playtime_2weeks");
            break;
        }
    }
    return out;
}

std::string stored_steam_api_key(app::App& app) {
    // A failed load and a missing key both end as an empty string. fetch_player_summaries and
    // fetch_friend_list send nothing for an empty key; the other fetch functions leave that check
    // to their caller.
    auto keys = app::load_store_keys(app);
    return keys ? keys->api_key : std::string();
}

}  // namespace qivo::steam
