// The roster publish with both event payloads for a full competitive roster
// of ten enriched players (target: well under 1 ms per publish).
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_publish.hpp"

namespace {

using namespace qivo;

// One benchmark publishes the same prepared roster over and over. enriched_player fills a player
// with profile, Leetify and FACEIT data, varied by index, and the benchmark puts ten of them into
// a RosterState together with team and friend data. The publish call receives only the app, so the
// roster must be registered in the app's states beforehand. The team and friend sets are built
// from the ids of the merged players, which therefore have to be added first.
scout::RosterPlayer enriched_player(int i) {
    scout::RosterPlayer p;
    p.steam_id64 = std::to_string(76561198000000000ll + i);
    p.account_id = static_cast<std::uint32_t>(i);
    p.persona = "player number " + std::to_string(i);
    p.is_self = i == 0;
    p.seconds_ago = 60 * i;
    p.avatar = "https://avatars.example.invalid/" + p.steam_id64 + "_full.jpg";
    p.account_created = 1'400'000'000 + i;
    p.country = "DE";
    p.kd = 1.1;
    p.hours = 2500.5;
    p.two_week_hours = 30.0;
    p.win_rate = 0.52;
    p.hs_pct = 0.48;
    p.matches_played = 1800;
    p.enriched = true;
    p.steam_level = 42;
    p.game_count = 120;
    p.mvps = 900;
    p.accuracy = 0.19;
    p.fav_weapon = "AK-47";
    p.cs_friendcode = "ABCDE-FGHIJ";
    p.friends = 150;
    p.seen_before = 3;
    p.last_seen_with = 1'699'000'000;
    p.last_was_enemy = i % 2 == 0;

    scout::LeetifyStats l;
    l.leetify_rating = 1.5;
    l.aim = 70.0;
    l.utility = 50.0;
    l.premier = 18000;
    l.competitive = {{"de_nuke", 12, 3}, {"de_inferno", 14, 5}, {"de_mirage", 11, 1}};
    // Match 29, for example, is a win of 0.58 on de_ancient with rating 15029 and the score 13-3,
    // since 29 % 13 is 3.
    for (int m = 0; m < 30; ++m)
        l.recent.push_back({m % 2 ? "win" : "loss", 0.02 * m, "de_ancient", "2024-05-01T10:00:00Z", 15000 + m, 11,
                            "13-" + std::to_string(m % 13), 6.5, 550.0});
    // Ids start 100 apart for each player and only 20 are used, so no two players share a recent
    // teammate here.
    for (int t = 0; t < 20; ++t) l.recent_teammates.push_back({std::to_string(76561198100000000ll + 100 * i + t), t});
    l.privacy_mode = "public";
    p.leetify = std::move(l);

    scout::FaceitStats f;
    f.nickname = "fc_" + std::to_string(i);
    f.elo = 2100;
    f.skill_level = 9;
    f.win_rate = 54.0;
    f.hs_pct = 48.0;
    f.adr = 85.5;
    f.kd = 1.2;
    f.matches = 700;
    f.recent_results = {true, false, true, true, false};
    f.country = "de";
    f.faceit_url = "https://www.faceit.example.invalid/players/fc";
    f.segments = {{"de_nuke", 100, 55.0, 1.2, 88.0, 47.0}, {"de_inferno", 80, 50.0, 1.1, 80.0, 45.0}};
    p.faceit = std::move(f);
    return p;
}

void BM_RosterPublishTenEnriched(benchmark::State& st) {
    platform::HeadlessShell shell;
    app::App app(shell, web::AppContext{});
    auto roster = std::make_shared<scout::RosterState>();
    app.states().put(roster);
    for (int i = 0; i < 10; ++i) roster->merged_players.push_back(enriched_player(i));
    roster->session.team_mode = true;
    roster->session.team_size = 5;
    roster->session.own_side = "CT";
    // The optional needs a set in it before the loop below inserts through it.
    roster->session.own_team = std::set<std::string>{};
    // Players 0 to 4, the user's own entry among them, form the own team; 5 to 9 are left out.
    for (int i = 0; i < 5; ++i) roster->session.own_team->insert(roster->merged_players[i].steam_id64);
    for (int i = 0; i < 10; ++i) {
        auto friends = std::make_shared<std::unordered_set<std::string>>();
        // Blocks of 1000 ids with 150 used keep these filler friends distinct between players and
        // outside the roster.
        for (int k = 0; k < 150; ++k) friends->insert(std::to_string(76561198200000000ll + 1000 * i + k));
        // Links the roster in a chain, 0 to 1 up to 8 to 9, each recorded on the lower player's
        // side only. The bound stops player 9 from reading past the tenth entry.
        if (i + 1 < 10) friends->insert(roster->merged_players[i + 1].steam_id64);
        // Indexing creates the cache entry for this player if there is none yet.
        roster->profile_cache[roster->merged_players[i].steam_id64].friend_set = std::move(friends);
    }
    for (auto _ : st) scout::roster_publish(app);
    app.shutdown();
}
BENCHMARK(BM_RosterPublishTenEnriched)->Unit(benchmark::kMicrosecond);

}  // namespace
