/*
 * Looks a player up at Leetify and turns either of two reply formats into one `LeetifyStats`.
 * `fetch_leetify_profile` asks the public service first; a usable reply is enriched with figures
 * from the older service, and a reply without usable data is replaced by the older one.
 * `fetch_leetify_premier_seasons` does the older request alone and also serves the own-seasons
 * look-up. Outcomes stay apart throughout: not found is an answer about the player, failed is a
 * problem with the request or the reply.
 */
#include "scout/leetify_lookup.hpp"

#include <algorithm>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/clock.hpp"
#include "core/saturating.hpp"
#include "core/service_base.hpp"
#include "core/service_failure.hpp"
#include "core/utf8_scan.hpp"
#include "scout/leetify_records.hpp"
#include "scout/scout_log.hpp"
#include "stats/own_seasons.hpp"

namespace qivo::scout {

namespace {

// Shared by the whole process and read anew for each request, so a changed base takes effect with
// the next look-up.
ServiceBase g_public_base{kLeetifyPublicDefaultBase};
ServiceBase g_legacy_base{kLeetifyLegacyDefaultBase};

// --- reading the public reply ------------------------------------------------

std::optional<JsonView> member(std::optional<JsonView> object, std::string_view key) {
    // Accepts an absent object, so a path such as ranks, then premier, can be read without checks
    // in between: a missing "ranks" makes each figure under it absent.
    if (!object || !object->is_object()) return std::nullopt;
    return object->find(key);
}

std::optional<double> number_at(std::optional<JsonView> object, std::string_view key) {
    return number_of(member(object, key));
}

std::optional<std::int64_t> integer_at(std::optional<JsonView> object, std::string_view key) {
    return integer_of(member(object, key));
}

std::optional<std::string> text_at(std::optional<JsonView> object, std::string_view key) {
    return text_of(member(object, key));
}

// --- bytes -------------------------------------------------------------------

// The bytes as UTF-8, each byte that starts no well-formed sequence replaced
// by U+FFFD.
std::string utf8_lossy(std::string bytes) {
    if (utf8_valid(bytes)) return bytes;
    std::string out;
    // Each replacement turns one byte into three, so the extra 16 cover eight bad bytes before the
    // text has to grow. The bytes "a", 0xFF, "b" become five bytes.
    out.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8_sequence_length(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

// The characters with Unicode's White_Space property. U+FEFF and U+200B are not among them, so a
// byte order mark before "{" makes `starts_with_object` answer false.
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Whether the text's first character after white space is "{".
bool starts_with_object(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_length(text, i);
        // A malformed byte stands for U+FFFD, which is no white space, so it ends the scan with
        // false. An empty or wholly blank text is false too.
        const char32_t c = len == 0 ? char32_t{0xFFFD} : utf8_decode(text, i, len);
        if (!unicode_space(c)) return c == U'{';
        i += len == 0 ? 1 : len;
    }
    return false;
}

app::HttpRequest leetify_request(app::App& app, std::string url, std::chrono::seconds timeout) {
    auto request = app::proxied_get(std::move(url));
    request.header("User-Agent", leetify_user_agent(app.context().version)).timeout(timeout);
    return request;
}

// --- the older reply ---------------------------------------------------------

void add_competitive_game(std::vector<LeetifyMapRank>& list, const IGame& g) {
    // Folds one game into the entry of its map; games of another rank type or without a map name
    // are left out. Games with level 0 lost, 9 won and 11 won, in that order, give rank 9 and 2
    // wins.
    if (g.rank_type != 12 || !g.map_name) return;
    const bool won = g.match_result == "win";
    const std::int64_t level = g.skill_level && *g.skill_level > 0 ? *g.skill_level : 0;
    auto it = std::find_if(list.begin(), list.end(), [&](const LeetifyMapRank& r) { return r.map_name == *g.map_name; });
    if (it == list.end()) {
        list.push_back(LeetifyMapRank{*g.map_name, level, won ? 1 : 0});
        return;
    }
    if (won) it->wins = it->wins.value_or(0) + 1;
    // The first positive level met is kept and later ones do not replace it, so the result depends
    // on the order in which games are passed in.
    if (it->rank == 0 && level > 0) it->rank = level;
}

void sort_competitive(std::vector<LeetifyMapRank>& list) {
    if (list.size() < 2) return;
    // Entries with a win count come first, by wins descending, and ties go by map name. Wins of B
    // 3, A 3 and C unknown sort as A, B, C.
    std::stable_sort(list.begin(), list.end(), [](const LeetifyMapRank& a, const LeetifyMapRank& b) {
        if (a.wins.has_value() != b.wins.has_value()) return a.wins.has_value();
        if (a.wins && *a.wins != *b.wins) return *a.wins > *b.wins;
        return a.map_name < b.map_name;
    });
}

}  // namespace

std::string leetify_public_base() { return g_public_base.get(); }
void set_leetify_public_base(std::string base) { g_public_base.set(std::move(base)); }
std::string leetify_legacy_base() { return g_legacy_base.get(); }
void set_leetify_legacy_base(std::string base) { g_legacy_base.set(std::move(base)); }

std::string leetify_user_agent(std::string_view version) {
    return "Qivo/" + std::string(version) + " (+" + std::string(app::kProductWebsite) + ")";
}

// Missing or mistyped parts leave their fields absent; the look-up does not fail here. `kd`,
// `premier_peak` and `seasons` are not set from this reply and come from `merge_leetify_legacy`.
LeetifyStats leetify_stats_from_public(JsonView root) {
    const auto ranks = member(root, "ranks");
    const auto rating = member(root, "rating");
    const auto stats = member(root, "stats");
    LeetifyStats s;
    s.leetify_rating = number_at(ranks, "leetify");
    s.aim = number_at(rating, "aim");
    s.utility = number_at(rating, "utility");
    s.positioning = number_at(rating, "positioning");
    s.opening = number_at(rating, "opening");
    s.clutch = number_at(rating, "clutch");
    s.reaction_time_ms = number_at(stats, "reaction_time_ms");
    s.preaim = number_at(stats, "preaim");
    s.he_dmg = number_at(stats, "he_foes_damage_avg");
    s.winrate = number_at(root, "winrate");
    s.total_matches = integer_at(root, "total_matches");
    s.premier = integer_at(ranks, "premier");
    s.wingman = integer_at(ranks, "wingman");
    s.faceit_elo = integer_at(ranks, "faceit_elo");
    // The key "faceit" holds the level; the Elo has its own key, "faceit_elo".
    s.faceit_level = integer_at(ranks, "faceit");
    s.renown = integer_at(ranks, "renown");
    s.ct_rating = number_at(rating, "ct_leetify");
    s.t_rating = number_at(rating, "t_leetify");
    s.first_match_date = text_at(root, "first_match_date");
    s.accuracy_head = number_at(stats, "accuracy_head");
    s.spray_accuracy = number_at(stats, "spray_accuracy");
    s.counter_strafing_good_shots_ratio = number_at(stats, "counter_strafing_good_shots_ratio");
    s.ct_opening_duel_success_percentage = number_at(stats, "ct_opening_duel_success_percentage");
    s.t_opening_duel_success_percentage = number_at(stats, "t_opening_duel_success_percentage");
    s.trade_kills_success_percentage = number_at(stats, "trade_kills_success_percentage");
    s.traded_deaths_success_percentage = number_at(stats, "traded_deaths_success_percentage");
    s.utility_on_death_avg = number_at(stats, "utility_on_death_avg");
    s.flashbang_leading_to_kill = number_at(stats, "flashbang_leading_to_kill");
    s.flashbang_hit_foe_per_flashbang = number_at(stats, "flashbang_hit_foe_per_flashbang");
    s.accuracy_enemy_spotted = number_at(stats, "accuracy_enemy_spotted");
    if (ranks) s.competitive = read_leetify_list<LeetifyMapRank>(*ranks, "competitive", &read_leetify_map_rank);
    s.recent = read_leetify_list<LeetifyRecentMatch>(root, "recent_matches", &read_leetify_recent_match);
    s.recent_teammates = read_leetify_list<LeetifyTeammate>(root, "recent_teammates", &read_leetify_teammate);
    s.privacy_mode = text_at(root, "privacy_mode");
    return s;
}

LeetifyLookup leetify_stats_from_legacy(const IProfile& profile, std::string_view steam_id64, bool with_seasons,
                                        std::int64_t now) {
    // Without ratings and without games there is nothing to build from, which counts as not found.
    // Either one alone is enough to go on.
    const bool no_games = !profile.games || profile.games->empty();
    if (!profile.recent_game_ratings && no_games) return LeetifyNotFound{};

    // Games marked as CS2, or all games when none carries the mark. The pointers refer into
    // `profile`, which outlives them, and keep its order. The totals, maps and seasons below are
    // built from this same selection.
    std::vector<const IGame*> selected;
    if (profile.games) {
        for (const IGame& g : *profile.games)
            if (g.is_cs2 == true) selected.push_back(&g);
        if (selected.empty())
            for (const IGame& g : *profile.games) selected.push_back(&g);
    }

    LeetifyStats s;
    std::int64_t wins = 0, kills = 0, deaths = 0;
    std::optional<std::int64_t> peak;
    for (const IGame* g : selected) {
        if (g->match_result == "win") ++wins;
        // Missing counts add 0, and sums stop at the end of the range instead of overflowing.
        kills = saturating_add(kills, g->kills.value_or(0));
        deaths = saturating_add(deaths, g->deaths.value_or(0));
        // Highest positive level among games of rank type 11: levels 14200, 0 and 15100 give
        // 15100. It stays absent when no game qualifies.
        if (g->rank_type == 11 && g->skill_level && *g->skill_level > 0)
            peak = std::max(peak.value_or(*g->skill_level), *g->skill_level);
    }
    // Looks at the first 30 selected games. One that cannot be converted is dropped without a
    // later game taking its place, so the list may be shorter.
    for (std::size_t i = 0; i < selected.size() && i < 30; ++i)
        if (auto m = leetify_game_to_recent_match(*selected[i], steam_id64)) s.recent.push_back(std::move(*m));

    if (const auto& r = profile.recent_game_ratings) {
        // This rating is scaled by 100 to match the public reply's field, so 0.035 becomes 3.5;
        // the other ratings are copied unscaled.
        if (r->leetify) s.leetify_rating = *r->leetify * 100.0;
        s.aim = r->aim;
        s.utility = r->utility;
        s.positioning = r->positioning;
        s.opening = r->opening;
        s.clutch = r->clutch;
        s.ct_rating = r->ct_leetify;
        s.t_rating = r->t_leetify;
    }
    const auto n = static_cast<std::int64_t>(selected.size());
    // Guards the division and leaves both figures absent without games. The win rate is a
    // fraction: 13 wins in 20 games give 0.65.
    if (n > 0) {
        s.winrate = static_cast<double>(wins) / static_cast<double>(n);
        s.total_matches = n;
    }
    // Without a death the ratio stays absent, however many kills there are.
    if (deaths > 0) s.kd = static_cast<double>(kills) / static_cast<double>(deaths);
    s.premier_peak = peak;
    // Takes the last entry, so it relies on the games running from newest to oldest.
    if (!selected.empty()) s.first_match_date = selected.back()->game_finished_at;

    for (const IGame* g : selected) add_competitive_game(s.competitive, *g);
    sort_competitive(s.competitive);

    if (with_seasons) {
        std::vector<stats::SeasonMatch> rows;
        for (const IGame* g : selected) {
            // The seasons need a finish time that can be parsed; games without one still count in
            // the totals above.
            if (g->rank_type != 11 || !g->game_finished_at) continue;
            auto finished = parse_iso8601_utc(*g->game_finished_at);
            if (!finished) continue;
            // A level of 0 or less means no rating, but the row is kept so that its result still
            // counts.
            std::optional<std::int64_t> rating;
            if (g->skill_level && *g->skill_level > 0) rating = g->skill_level;
            rows.push_back(stats::SeasonMatch{*finished, rating, g->match_result});
        }
        s.seasons = stats::compute_season_stats(rows, stats::load_premier_seasons(), now);
    }
    // A missing visibility flag is treated like false and gives "private".
    s.privacy_mode = profile.is_sensitive_data_visible == true ? "public" : "private";
    return s;
}

// Adds what the public reply lacks. The first three fields are overwritten even with absent
// values, which loses nothing because `leetify_stats_from_public` leaves them unset.
void merge_leetify_legacy(LeetifyStats& into, LeetifyStats&& legacy) {
    into.kd = legacy.kd;
    into.premier_peak = legacy.premier_peak;
    into.seasons = std::move(legacy.seasons);
    for (auto& entry : legacy.competitive) {
        auto it = std::find_if(into.competitive.begin(), into.competitive.end(),
                               [&](const LeetifyMapRank& r) { return r.map_name == entry.map_name; });
        if (it != into.competitive.end())
            it->wins = entry.wins;
        else
            into.competitive.push_back(std::move(entry));
    }
}

LeetifyLookup fetch_leetify_premier_seasons(app::App& app, std::string_view steam_id64,
                                            std::chrono::seconds timeout, std::size_t cap_bytes,
                                            bool over_cap_fails) {
    auto request = leetify_request(app, leetify_legacy_base() + "/api/profile/id/" + app::percent_encode(steam_id64),
                                   timeout);
    // The client ends the transfer once the decoded body would pass the cap.
    request.max_body(cap_bytes);
    auto response = request.send();
    if (!response) {
        // Going over the cap is told apart from other failures by its kind. It is logged in either
        // case, and `over_cap_fails` decides whether the caller sees a failure or not found.
        if (response.error().kind != "BodyTooLarge") return LeetifyFailed{response.error().text()};
        roster_log("Leetify internal profile for " + std::string(steam_id64) + " exceeds the " +
                       std::to_string(cap_bytes / (1024 * 1024)) + " MiB cap \xE2\x80\x94 skipped.",
                   app.clock());
        if (over_cap_fails) return LeetifyFailed{response.error().text()};
        return LeetifyNotFound{};
    }
    // Must come before the general check, which would turn a 404 into a failure.
    if (response->status == 404) return LeetifyNotFound{};
    if (response->status >= 400) return LeetifyFailed{answered_status("Leetify", response->status)};
    const std::string text = utf8_lossy(std::move(response->body));
    // A body that does not open an object, such as an HTML page, is a failed reply. One that does
    // but yields no profile counts as not found below.
    if (!starts_with_object(text)) return LeetifyFailed{unreadable_answer("Leetify")};
    auto profile = read_leetify_legacy_profile(text);
    if (!profile) return LeetifyNotFound{};
    return leetify_stats_from_legacy(*profile, steam_id64, app::feature_flag("premier_seasons", true),
                                     unix_now_secs(app.clock()));
}

LeetifyLookup fetch_leetify_profile(app::App& app, std::string_view steam_id64) {
    // The main look-up: one public request, then at most one request to the older service, made
    // either as a replacement or for the merge.
    auto request = leetify_request(app, leetify_public_base() + "/v3/profile", kLeetifyPublicTimeout);
    request.query("steam64_id", steam_id64).max_body(kLeetifyPublicMaxBody);
    auto response = request.send();
    if (!response) return LeetifyFailed{response.error().text()};
    // Sends its request when called, not here, so the paths that do not need it cost nothing.
    const auto fallback = [&] {
        return fetch_leetify_premier_seasons(app, steam_id64, kLeetifyFallbackTimeout, kLeetifyFallbackCap);
    };
    if (response->status == 404) return fallback();
    // Other error statuses end the look-up without trying the older service.
    if (response->status >= 400) return LeetifyFailed{answered_status("Leetify", response->status)};

    // Parsing without exceptions: malformed text gives a discarded value, which is checked next.
    const auto root = nlohmann::json::parse(utf8_lossy(std::move(response->body)), nullptr, false);
    if (root.is_discarded()) {
        auto legacy = fallback();
        // The unreadable public reply said nothing about the player, so not found from the older
        // service alone is reported as a failure. Its other outcomes pass through.
        if (std::holds_alternative<LeetifyNotFound>(legacy)) return LeetifyFailed{unreadable_answer("Leetify")};
        return legacy;
    }
    // "error": null counts as no error. The `contains` test must come first, because indexing a
    // constant object with a missing key is undefined.
    const bool error_free = !root.is_object() || !root.contains("error") || root["error"].is_null();
    // Needs "ranks" or "rating" as well: {"error": "x", "ranks": {}} and {} both go to the older
    // service.
    const bool usable = root.is_object() && error_free && (root.contains("ranks") || root.contains("rating"));
    if (!usable) return fallback();

    LeetifyStats profile = leetify_stats_from_public(JsonView(root));
    if (app::feature_flag("leetify_internal_merge", true)) {
        auto legacy = fetch_leetify_premier_seasons(app, steam_id64, kLeetifyMergeTimeout, kLeetifyMergeCap);
        // A failed or empty merge is dropped, and the player still gets the public figures.
        if (auto* found = std::get_if<LeetifyStats>(&legacy)) merge_leetify_legacy(profile, std::move(*found));
    }
    return profile;
}

stats::OwnSeasonsFetch fetch_own_premier_seasons(app::App& app, const std::string& steam_id64) {
    // The final `true` makes an oversized reply a failure, so it is not mistaken for a player
    // without a profile.
    auto outcome = fetch_leetify_premier_seasons(app, steam_id64, stats::kOwnSeasonsFetchTimeout,
                                                 stats::kOwnSeasonsFetchCap, true);
    // A failed look-up matches neither branch below and leaves the outcome at its default.
    stats::OwnSeasonsFetch out;
    if (auto* profile = std::get_if<LeetifyStats>(&outcome)) {
        out.outcome = stats::OwnSeasonsFetch::Outcome::Found;
        out.seasons = std::move(profile->seasons);
    } else if (std::holds_alternative<LeetifyNotFound>(outcome)) {
        out.outcome = stats::OwnSeasonsFetch::Outcome::NotFound;
    }
    return out;
}

}  // namespace qivo::scout
