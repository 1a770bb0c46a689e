/*
 * Turns roster candidates into full player records by asking Steam, Leetify, FACEIT and the
 * encounters store, with the caches in RosterState carrying what was learned from one rebuild to
 * the next. The work runs in a fixed order: the Steam phase creates a cache entry per player, the
 * profile phase fills in entries that already exist, the encounter phase reads the database, and
 * the records are then built from copies. Each phase picks its work under a cache lock, releases
 * it for the slow look-ups, and takes it again to store the results. Outcomes are kept as settled
 * flags, failure counts and notes, from which each record's look-up states are later derived.
 */
#include "scout/roster_enrich.hpp"

#include <algorithm>
#include <system_error>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/panic.hpp"
#include "scout/scout_log.hpp"
#include "stats/encounters.hpp"
#include "stats/stats_db.hpp"
#include "sync/friend_code.hpp"

namespace qivo::scout {

namespace {

// The look-up ids of the candidates (each once, in candidate order) that
// `wanted` accepts.
template <class Wanted>
std::vector<std::string> candidate_ids(const std::vector<CoplayEntry>& candidates, Wanted&& wanted) {
    // The predicate runs for each candidate with a look-up id, repeats included, while the caller
    // holds its cache lock, so it must not take that lock itself. The same is_lookup_steam_id test
    // heads roster_lookups, which keeps a candidate skipped here from being shown as still asking.
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const CoplayEntry& c : candidates) {
        if (!is_lookup_steam_id(c.steam_id64) || !wanted(c.steam_id64)) continue;
        if (seen.insert(c.steam_id64).second) ids.push_back(c.steam_id64);
    }
    return ids;
}

std::string join_ids(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        if (!out.empty()) out += ',';
        out += id;
    }
    return out;
}

double as_double(std::int64_t v) { return static_cast<double>(v); }

// A missing statistic counts as 0.
std::int64_t stat(const steam::UserStats& stats, std::string_view name) {
    auto it = stats.find(std::string(name));
    return it == stats.end() ? 0 : it->second;
}

// Phase 1: the Steam Web API part of every candidate not yet cached.
void steam_lookups(RosterState& state, const std::vector<CoplayEntry>& candidates, const std::string& key) {
    // Only the choice of ids needs the lock. Holding it through the web requests below would block
    // every other user of the cache until Steam had answered.
    std::vector<std::string> ids;
    {
        std::lock_guard lock(state.profile_cache_mu);
        ids = candidate_ids(candidates, [&](const std::string& id) { return !state.profile_cache.contains(id); });
    }
    if (ids.empty()) return;

    // Bans and summaries are asked for all the ids in one request each; statistics, level and
    // owned games cost one request per player, further down.
    const std::string joined = join_ids(ids);
    std::string bans_failure, summaries_failure;
    const auto bans = steam::fetch_player_bans(key, joined, &bans_failure);
    const auto summaries = steam::fetch_player_summaries_chunk(key, joined, &summaries_failure);
    // Why the players the two answers lack were not brought: a failure when
    // neither request was answered; else Steam does not know them.
    const std::string miss = bans_failure.empty() || summaries_failure.empty() ? std::string() : bans_failure;

    std::vector<std::pair<std::string, ProfileCacheEntry>> fresh;
    std::vector<std::string> missed;
    for (const std::string& id : ids) {
        auto b = bans.find(id);
        auto s = summaries.find(id);
        // One of the two answers is enough to make an entry, and the absent half is passed on as
        // null. Only a player in neither answer is a miss.
        if (b == bans.end() && s == summaries.end()) {
            missed.push_back(id);  // tried again next time
            continue;
        }
        // These three are asked only for players Steam has just shown it knows, so a miss costs no
        // further requests.
        const auto stats = steam::fetch_user_stats(key, id);
        const auto level = steam::fetch_steam_level(key, id);
        const auto owned = steam::fetch_owned_games(key, id);
        fresh.emplace_back(id, steam_profile_entry(b == bans.end() ? nullptr : &b->second,
                                                   s == summaries.end() ? nullptr : &s->second, stats, level,
                                                   owned));
    }

    std::lock_guard lock(state.profile_cache_mu);
    for (auto& [id, entry] : fresh) {
        // The miss must be erased first: the next statement moves the id away, and it could no
        // longer serve as a key.
        state.steam_misses.erase(id);
        state.profile_cache.insert_or_assign(std::move(id), std::move(entry));
    }
    // A recorded miss does not stop a retry, because the choice of ids looks at profile_cache
    // alone. It only lets the record say why the player has no Steam data.
    for (const std::string& id : missed) state.steam_misses.insert_or_assign(id, SteamMiss{miss});
}

// Runs the workers of one group, one thread each, and waits for all of them.
void run_group(app::App& app, const std::vector<ProfileWork>& work, std::size_t first, std::size_t last,
               const std::string& key, std::vector<ProfileResult>& results) {
    std::vector<std::jthread> threads;
    threads.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        // The index is captured by value, since the loop variable moves on while the thread runs.
        // Each worker writes only its own element of results, which was sized beforehand and does
        // not grow, so no lock is needed there.
        auto body = [&app, &work, &key, &results, i] {
            run_guarded("roster-profile", [&] { results[i] = enrich_player_profile(app, work[i], key); });
        };
        try {
            // The closure is passed as an lvalue and therefore copied, which leaves body intact
            // for the direct call when the thread cannot be started.
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            body();  // no thread to be had: do this player's look-ups here
        }
    }
    // The jthreads join as they go out of scope.
}

// Phase 2: Leetify, FACEIT and the friend list of every cached candidate
// whose Leetify or FACEIT look-up has not settled.
void profile_lookups(app::App& app, RosterState& state, const std::vector<CoplayEntry>& candidates,
                     const std::string& key) {
    // No id is filtered out by the predicate here, because lookup_job_for decides from the cache
    // entry whether a player still needs a job.
    std::vector<ProfileWork> work;
    {
        std::lock_guard lock(state.profile_cache_mu);
        for (const std::string& id : candidate_ids(candidates, [](const std::string&) { return true; }))
            if (auto job = lookup_job_for(id, state.profile_cache)) work.push_back(std::move(*job));
    }
    if (work.empty()) return;

    std::vector<ProfileResult> results(work.size());
    // With 10 jobs and groups of 4 the ranges are [0,4), [4,8) and [8,10); the minimum cuts the
    // last one short. A slow player holds back the next group, as run_group returns only after its
    // threads have joined.
    for (std::size_t first = 0; first < work.size(); first += kProfileWorkerGroup)
        run_group(app, work, first, std::min(work.size(), first + kProfileWorkerGroup), key, results);

    std::lock_guard lock(state.profile_cache_mu);
    for (ProfileResult& r : results) {
        // The entry is looked up again by id because the cache was unlocked during the requests
        // and may have changed. Folding into the present entry also leaves its Steam fields as
        // they are.
        auto it = state.profile_cache.find(r.steam_id64);
        if (it == state.profile_cache.end()) continue;  // emptied meanwhile
        apply_profile_result(it->second, std::move(r), app.clock());
    }
}

// Phase 3: the encounters of every candidate not yet in the encounter cache.
void encounter_lookups(app::App& app, RosterState& state, const std::vector<CoplayEntry>& candidates) {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(state.encounter_cache_mu);
        ids = candidate_ids(candidates, [&](const std::string& id) { return !state.encounter_cache.contains(id); });
    }
    if (ids.empty()) return;

    auto db = app.states().get<stats::StatsDb>();
    if (!db) return;  // asked again next time
    std::map<std::string, stats::FamiliarFace> faces;
    {
        // The database lock ends with this block, before the cache lock is taken again. The two
        // are never held together here, so they cannot deadlock through this function.
        auto lock = db->lock();
        faces = stats::lookup_familiar_faces(lock.conn(), ids);
    }

    std::lock_guard lock(state.encounter_cache_mu);
    for (const std::string& id : ids) {
        // A player without a record is stored as well, with a default EncounterInfo. That marks
        // the id as asked; otherwise the database would be queried for it on each rebuild.
        EncounterInfo info;
        if (auto f = faces.find(id); f != faces.end())
            info = EncounterInfo{f->second.encounter_count, f->second.last_started_at, f->second.last_was_enemy};
        state.encounter_cache.insert_or_assign(id, info);
    }
}

// The failure text of a Leetify or FACEIT outcome that failed.
std::string failure_reason(const LeetifyLookup& outcome) { return std::get<LeetifyFailed>(outcome).reason; }
// Both overloads need the failed alternative, as std::get throws on any other. apply_lookup calls
// them only after ruling out indexes 0 and 1.
std::string failure_reason(const FaceitLookup& outcome) { return std::get<FaceitFailed>(outcome).reason; }
// Leetify has no such case; the overload exists so that apply_lookup can treat both services
// alike.
bool for_want_of_key(const LeetifyLookup&) { return false; }
bool for_want_of_key(const FaceitLookup& outcome) {
    const auto* nf = std::get_if<FaceitNotFound>(&outcome);
    return nf != nullptr && nf->no_key;
}

// Folds one Leetify or FACEIT outcome (alternatives: data, not found,
// failed) into the entry's slot, settled flag, failure count and note.
template <class Outcome, class Data>
void apply_lookup(const std::optional<Outcome>& outcome, std::optional<Data>& data, bool& done,
                  std::uint8_t& failures, LookupNote& note, std::string_view service, const std::string& steam_id64,
                  const Clock& clock) {
    if (!outcome) return;  // not asked
    // Chosen by position, so data must stay the first alternative of both variants and not found
    // the second. Data is accepted even when the look-up has already settled, and the failure
    // count is left standing, which does no harm because profile_lookup_state tests for data
    // first.
    if (const Data* found = std::get_if<0>(&*outcome)) {
        data = *found;
        done = true;
        note = {};
        return;
    }
    // Once settled, a later not-found or failure changes nothing, so it cannot wipe a stored
    // profile or replace the note.
    if (done) return;
    if (outcome->index() == 1) {
        data.reset();
        done = true;
        note = LookupNote{{}, for_want_of_key(*outcome)};
        return;
    }
    note = LookupNote{failure_reason(*outcome), false};
    // The cap keeps the 8-bit counter from wrapping from 255 to 0, which would start the count
    // afresh.
    if (failures < 255) ++failures;
    // Failures one to five leave the look-up unsettled, so the next round asks again. The sixth
    // settles it, and the early return above then keeps the log line from being repeated.
    if (failures >= kLookupGiveUp) {
        done = true;
        roster_log(fmt::format("{} enrichment for {} gave up after {} transient failures.", service, steam_id64,
                               kLookupGiveUp),
                   clock);
    }
}

// Where a settled or unsettled Leetify or FACEIT look-up of a cached player
// stands.
template <class Data>
LookupState profile_lookup_state(const std::optional<Data>& data, bool done, std::uint8_t failures,
                                 const LookupNote& note) {
    if (data) return {"found", std::nullopt, std::nullopt};
    if (note.no_key) return {"not_asked", "no_faceit_key", std::nullopt};
    // The count alone does not mean failure. Three failures and unsettled is failed so far; six
    // and settled is given up; three and settled means a not-found answer came after them, which
    // falls through to the next line.
    if (failures > 0 && (!done || failures >= kLookupGiveUp)) return {"failed", std::nullopt, note.error};
    if (done) return {"not_found", std::nullopt, std::nullopt};
    return {"asking", std::nullopt, std::nullopt};
}

// The candidates' entries of one cache, copied under its lock alone.
template <class Cache>
Cache copy_entries(std::mutex& mu, const Cache& cache, const std::vector<CoplayEntry>& candidates) {
    // Copying lets the records be built without a lock. A candidate listed twice is harmless,
    // since insert ignores a key already present.
    Cache out;
    std::lock_guard lock(mu);
    for (const CoplayEntry& c : candidates)
        if (auto it = cache.find(c.steam_id64); it != cache.end()) out.insert(*it);
    return out;
}

}  // namespace

std::optional<std::string> favourite_weapon(const steam::UserStats& stats) {
    const std::pair<std::string_view, std::string_view>* best = nullptr;
    std::int64_t best_kills = 0;
    for (const auto& row : kWeaponTable) {
        const std::int64_t kills = stat(stats, row.first);
        // The test for more than 0 keeps unused weapons out, and >= lets a tie move on: with 120
        // kills for both the AK-47 and the AWP, the AWP row comes later and is returned.
        if (kills > 0 && (best == nullptr || kills >= best_kills)) {
            best = &row;
            best_kills = kills;
        }
    }
    if (best == nullptr) return std::nullopt;
    return std::string(best->second);
}

ProfileCacheEntry steam_profile_entry(const steam::PlayerBans* bans, const steam::PlayerSummary* summary,
                                      const std::optional<steam::UserStats>& stats, std::optional<std::int64_t> steam_level,
                                      const steam::OwnedGames& owned) {
    ProfileCacheEntry e;
    // A missing answer leaves the entry's defaults in place, here and for the summary.
    if (bans) {
        e.vac_banned = bans->vac_banned;
        e.game_bans = bans->game_bans;
        e.economy_ban = bans->economy_ban;
        e.days_since_last_ban = bans->days_since_last_ban;
    }
    if (summary) {
        e.persona = summary->persona;
        e.avatar = summary->avatar;
        e.account_created = summary->account_created;
        e.profile_private = summary->profile_private;
        e.country = summary->country;
    }
    if (stats) {
        const steam::UserStats& s = *stats;
        const double kills = as_double(stat(s, "total_kills"));
        const std::int64_t deaths = stat(s, "total_deaths");
        // Without deaths the divisor is 1, so 25 kills and 0 deaths give 25.0 instead of a
        // division by zero.
        e.kd = kills / (deaths > 0 ? as_double(deaths) : 1.0);
        e.hours = as_double(stat(s, "total_time_played")) / 3600.0;
        const std::int64_t played = stat(s, "total_matches_played");
        // Each percentage is set only when its divisor is positive; 55 wins in 110 matches give
        // 50.0, and no matches leave the field untouched.
        if (played > 0) e.win_rate = as_double(stat(s, "total_matches_won")) / as_double(played) * 100.0;
        if (stat(s, "total_kills") > 0) e.hs_pct = as_double(stat(s, "total_kills_headshot")) / kills * 100.0;
        const std::int64_t fired = stat(s, "total_shots_fired");
        if (fired > 0) e.accuracy = as_double(stat(s, "total_shots_hit")) / as_double(fired) * 100.0;
        e.matches_played = played;
        e.mvps = stat(s, "total_mvps");
        e.fav_weapon = favourite_weapon(s);
    }
    e.steam_level = steam_level;
    e.game_count = owned.game_count;
    // The owned-games playtime is in minutes, so 90 becomes 1.5 hours. It must follow the
    // statistics block, because it replaces the hours worked out there from seconds.
    if (owned.playtime_forever) e.hours = as_double(*owned.playtime_forever) / 60.0;
    if (owned.playtime_two_weeks) e.two_week_hours = as_double(*owned.playtime_two_weeks) / 60.0;
    // Worked out last, since it depends on kd from the statistics and on hours from either source.
    e.game_details_private = !e.profile_private && !e.kd && !e.hours;
    return e;
}

void apply_profile_result(ProfileCacheEntry& entry, ProfileResult&& result, const Clock& clock) {
    apply_lookup(result.leetify, entry.leetify, entry.leetify_done, entry.leetify_failures, entry.leetify_note,
                 "Leetify", result.steam_id64, clock);
    apply_lookup(result.faceit, entry.faceit, entry.faceit_done, entry.faceit_failures, entry.faceit_note, "FACEIT",
                 result.steam_id64, clock);
    // When no friend list came back, the one from an earlier round stays. Count and ids are
    // replaced together so that they describe the same answer.
    if (result.friends) {
        entry.friends = result.friends->count;
        entry.friend_set = std::move(result.friends->steam_ids);
    }
}

ProfileResult enrich_player_profile(app::App& app, const ProfileWork& work, std::string_view steam_api_key) {
    // Works only on its own result and never touches the roster caches, so several workers can run
    // at once; profile_lookups merges the results under the lock. The id is copied in because it
    // is the key for finding the entry again.
    ProfileResult r;
    r.steam_id64 = work.steam_id64;
    if (work.fetch_leetify) r.leetify = fetch_leetify_profile(app, work.steam_id64);
    if (work.fetch_faceit) r.faceit = fetch_faceit_profile(app, work.steam_id64);
    r.friends = steam::fetch_friend_list(steam_api_key, work.steam_id64);
    return r;
}

RosterLookups roster_lookups(std::string_view steam_id64, const ProfileCacheEntry* entry, const SteamMiss* miss,
                             bool steam_key) {
    const auto not_asked = [](const char* why) {
        const LookupState s{"not_asked", why, std::nullopt};
        return RosterLookups{s, s, s};
    };
    // The order decides which reason is shown: a candidate without a usable id says so even when
    // the key is missing too, and without a key even a cached player is reported as not asked.
    if (!is_lookup_steam_id(steam_id64)) return not_asked("no_steam_id");
    if (!steam_key) return not_asked("no_steam_key");
    if (entry)
        return {{"found", std::nullopt, std::nullopt},
                profile_lookup_state(entry->leetify, entry->leetify_done, entry->leetify_failures, entry->leetify_note),
                profile_lookup_state(entry->faceit, entry->faceit_done, entry->faceit_failures, entry->faceit_note)};
    if (!miss) return {};  // all three asking
    // Leetify and FACEIT are asked only for players with a cache entry, so after a Steam miss both
    // stand as not asked. The miss's error text then separates a failed request from a player
    // Steam does not know.
    const LookupState after{"not_asked", "no_steam_profile", std::nullopt};
    if (miss->error.empty()) return {{"not_found", std::nullopt, std::nullopt}, after, after};
    return {{"failed", std::nullopt, miss->error}, after, after};
}

std::vector<RosterPlayer> build_roster_players(const std::vector<CoplayEntry>& candidates,
                                               const ProfileCache& profiles, const EncounterCache& encounters,
                                               const LookupContext& context) {
    std::vector<RosterPlayer> players;
    players.reserve(candidates.size());
    for (const CoplayEntry& c : candidates) {
        RosterPlayer p;
        p.steam_id64 = c.steam_id64;
        p.account_id = c.account_id;
        p.persona = c.persona;
        p.seconds_ago = c.seconds_ago;
        p.is_self = c.is_self;
        p.from_party = c.from_party;
        // No account, no friend code: the code of account 0 names nobody.
        if (c.account_id != 0) p.cs_friendcode = sync::encode_friend_code(c.account_id);
        const auto profile = profiles.find(c.steam_id64);
        const SteamMiss* miss = nullptr;
        if (context.steam_misses)
            if (auto m = context.steam_misses->find(c.steam_id64); m != context.steam_misses->end()) miss = &m->second;
        p.lookups = roster_lookups(c.steam_id64, profile == profiles.end() ? nullptr : &profile->second, miss,
                                   context.steam_key);
        if (profile != profiles.end()) {
            const ProfileCacheEntry& e = profile->second;
            // The candidate's own name wins; the Steam name only fills a blank one.
            if (p.persona.empty() && e.persona) p.persona = *e.persona;
            p.enriched = true;
            p.account_created = e.account_created;
            p.days_since_last_ban = e.days_since_last_ban;
            p.kd = e.kd;
            p.hours = e.hours;
            p.two_week_hours = e.two_week_hours;
            p.win_rate = e.win_rate;
            p.hs_pct = e.hs_pct;
            p.matches_played = e.matches_played;
            p.steam_level = e.steam_level;
            p.game_count = e.game_count;
            p.mvps = e.mvps;
            p.accuracy = e.accuracy;
            p.avatar = e.avatar;
            p.country = e.country;
            p.fav_weapon = e.fav_weapon;
            p.leetify = e.leetify;
            p.faceit = e.faceit;
            p.friends = e.friends;
            p.game_bans = e.game_bans;
            p.profile_private = e.profile_private;
            p.game_details_private = e.game_details_private;
            p.vac_banned = e.vac_banned;
            p.economy_ban = e.economy_ban;
        }
        // A player absent from the encounter copy, for instance because there was no database,
        // keeps the record's defaults.
        if (auto it = encounters.find(c.steam_id64); it != encounters.end()) {
            p.seen_before = it->second.seen_before;
            p.last_seen_with = it->second.last_seen_with;
            p.last_was_enemy = it->second.last_was_enemy;
        }
        players.push_back(std::move(p));
    }
    return players;
}

std::vector<RosterPlayer> roster_enrich(app::App& app, const std::vector<CoplayEntry>& candidates,
                                        const std::string& steam_api_key) {
    auto state = app.states().get<RosterState>();
    const bool steam_key = !steam_api_key.empty();
    // Without a RosterState there is nowhere to cache, so nothing is looked up, but the caller
    // still gets one plain record per candidate.
    if (!state) return build_roster_players(candidates, {}, {}, LookupContext{steam_key, nullptr});

    if (!steam_api_key.empty()) {
        // The order matters: the profile phase works on cache entries, so a player new to this
        // rebuild gets Leetify and FACEIT data in the same pass only if the Steam phase ran first.
        steam_lookups(*state, candidates, steam_api_key);
        profile_lookups(app, *state, candidates, steam_api_key);
    }
    // Outside the key test because the encounters come from the app's own database and need no
    // Steam key.
    encounter_lookups(app, *state, candidates);

    // Copied after all phases so that their results are included. Each copy takes and releases its
    // lock by itself, so no two cache locks are held at once.
    const ProfileCache profiles = copy_entries(state->profile_cache_mu, state->profile_cache, candidates);
    const SteamMisses misses = copy_entries(state->profile_cache_mu, state->steam_misses, candidates);
    const EncounterCache encounters = copy_entries(state->encounter_cache_mu, state->encounter_cache, candidates);
    return build_roster_players(candidates, profiles, encounters, LookupContext{steam_key, &misses});
}

}  // namespace qivo::scout
