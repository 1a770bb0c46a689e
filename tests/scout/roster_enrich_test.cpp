// The roster enrichment against local Steam, Leetify and FACEIT services and
// a real stats.db: which requests a roster costs, the worker groups, what a
// second enrichment asks again (also after a new match), the give-up of
// failing look-ups, a merge overtaken by a new match, and the figures
// derived from Steam's answers.
#include "scout/roster_enrich.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster.hpp"
#include "scout/roster_merge.hpp"
#include "scout/scout_log.hpp"
#include "stats/encounters.hpp"
#include "stats/stats_db.hpp"
#include "support/http_client.hpp"
#include "support/json_reply.hpp"
#include "support/roster_services.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/friend_code.hpp"
#include "web/app_context.hpp"

namespace qivo::scout {
namespace {

using nlohmann::json;
using qivo::testing::FakeRosterServices;
using qivo::testing::reply;
using qivo::testing::SeenRequest;
using Kind = FakeRosterServices::Kind;

constexpr std::int64_t kBaseId = 76561198000000000;

// Numbers start at 1 in the tests, so player 1 is 76561198000000001. Several checks subtract
// kBaseId again to get the number back.
std::string player_id(int n) { return std::to_string(kBaseId + n); }

CoplayEntry candidate(std::string id, std::string persona) {
    CoplayEntry c;
    // The account id has to be taken before the next line moves the string away.
    c.account_id = account_id_from_steam_id(id);
    c.steam_id64 = std::move(id);
    c.persona = std::move(persona);
    c.seconds_ago = 30;
    return c;
}

// Players 1..n, named "listed-<n>".
std::vector<CoplayEntry> roster_of(int n) {
    std::vector<CoplayEntry> out;
    for (int i = 1; i <= n; ++i) out.push_back(candidate(player_id(i), "listed-" + std::to_string(i)));
    return out;
}

// Counts overlapping matches too, since the search goes on one character after the last hit.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// As members are built in this order, the temporary directory exists before the two environment
// variables that point into it, and shell and clock exist before app, which is constructed from
// them. The cache in state and the database in db outlive a single enrich call, and the tests rely
// on that to see what a second enrichment asks again.
class RosterEnrich : public ::testing::Test {
protected:
    void SetUp() override {
        app::load_feature_flags(json{{"feature_flags", {{"leetify_internal_merge", true}, {"premier_seasons", true}}}});
        app.states().put(state);
        auto opened = stats::open_stats_db(tmp.path() / "data");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null db.
        ASSERT_TRUE(opened) << opened.error();
        db = *opened;
        app.states().put(db);
    }

    // Player `n` met once before, as an enemy, at `when`.
    void met_before(int n, std::int64_t when) {
        auto lock = db->lock();
        // The final member of the player record marks an enemy and comes back as last_was_enemy.
        // The recorded name differs from the listed one, so a persona taken from the database
        // would show.
        stats::record_match_encounters(lock.conn(), {{player_id(n), "old name", {}, true}}, std::nullopt, "de_nuke",
                                       when, std::string("win"));
    }

    // Passes the key explicitly; an empty one stands for a user without a Steam Web API key.
    std::vector<RosterPlayer> enrich(const std::vector<CoplayEntry>& candidates, const std::string& key = "KEY") {
        return roster_enrich(app, candidates, key);
    }

    std::string scout_log() { return qivo::testing::read_file(*scout_log_path()).value_or(""); }

    qivo::testing::TempDir tmp;
    qivo::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path().c_str()};
    qivo::testing::ScopedEnv data_home{"XDG_DATA_HOME", tmp.path().c_str()};
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1772323200}}};
    platform::HeadlessShell shell{"app.qivo"};
    app::App app{shell, *web::generate_context(), clock};
    std::shared_ptr<RosterState> state = std::make_shared<RosterState>();
    std::shared_ptr<stats::StatsDb> db;
    FakeRosterServices services;
};

// The thirty requests are three per player: statistics, level and owned games. Friend lists are
// counted apart, since the workers fetch them together with Leetify and FACEIT. Ten players make
// groups of 4, 4 and 2.
TEST_F(RosterEnrich, TenNewPlayersCostTwoBatchedAndThirtySteamRequestsThenWorkersInGroupsOfFour) {
    auto candidates = roster_of(10);
    // Leaves player 1 without a listed name, so that the name from Steam's summary has to fill in.
    candidates[0].persona = "";
    // An eleventh candidate whose id is not in the 64-bit form. It must come back in the roster
    // without causing a request.
    candidates.push_back(candidate("STEAM_0:1:5", "other notation"));
    std::set<std::string> known;
    for (int i = 1; i <= 10; ++i) known.insert(player_id(i));
    services.set_known(known);
    met_before(3, 1'700'000'000);
    // The first group's four workers are all held at their Leetify look-up
    // at once before any is answered.
    services.hold(Kind::LeetifyPublic);
    std::vector<RosterPlayer> players;
    // The enrichment needs a thread of its own: it cannot return while its look-ups are held, and
    // this thread has to count them and let them go.
    std::thread run([&] { players = enrich(candidates); });
    // Deliberately a non-fatal check: a fatal one would leave the test before release and join,
    // and destroying a thread that is still joinable ends the process.
    EXPECT_TRUE(services.wait_held(4)) << "four workers in flight together";
    services.release();
    run.join();

    // One request each for bans and summaries covers the ten players together.
    EXPECT_EQ(services.count(Kind::Bans), 1u);
    EXPECT_EQ(services.count(Kind::Summaries), 1u);
    EXPECT_EQ(services.count(Kind::UserStats), 10u);
    EXPECT_EQ(services.count(Kind::SteamLevel), 10u);
    EXPECT_EQ(services.count(Kind::OwnedGames), 10u);
    EXPECT_EQ(services.count(Kind::FriendList), 10u) << "one friend list per worker";
    EXPECT_EQ(services.count(Kind::LeetifyPublic), 10u);
    EXPECT_EQ(services.count(Kind::FaceitAccount), 10u);
    for (const SeenRequest& r : services.requests())
        EXPECT_EQ(r.target.find("STEAM_0"), std::string::npos) << "another notation is never looked up: " << r.target;
    // Keeps one copy of the list, as the iterators of the search below must come from the same
    // container.
    const auto requests = services.requests();
    const auto bans = std::find_if(requests.begin(), requests.end(), [](const SeenRequest& r) {
        return FakeRosterServices::kind_of(r) == Kind::Bans;
    });
    ASSERT_NE(bans, requests.end());
    // The ids go out comma-separated in candidate order, with the eleventh candidate left out.
    EXPECT_EQ(bans->query_value("steamids"), player_id(1) + "," + player_id(2) + "," + player_id(3) + "," +
                                                 player_id(4) + "," + player_id(5) + "," + player_id(6) + "," +
                                                 player_id(7) + "," + player_id(8) + "," + player_id(9) + "," +
                                                 player_id(10));

    // Workers run in candidate order, four at a time, each group finished
    // before the next begins.
    EXPECT_EQ(services.max_in_flight(), 4u);
    const auto events = services.events();
    // Integer division gives the group: players 1 to 4 are group 0, players 5 to 8 group 1, and
    // player 10 is (10 - 1) / 4 = 2.
    auto group_of = [](const std::string& id) { return (std::stoll(id) - kBaseId - 1) / 4; };
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Takes each arrival and looks through what follows it: an answer for a lower group would
        // mean that the groups overlapped. An arrival for player 5 followed by an answer for
        // player 4, for example, fails.
        if (!events[i].arrive) continue;
        const auto g = group_of(events[i].steam_id);
        for (std::size_t j = i + 1; j < events.size(); ++j)
            EXPECT_FALSE(!events[j].arrive && group_of(events[j].steam_id) < g)
                << "a worker of group " << g << " began before group " << group_of(events[j].steam_id) << " ended";
    }

    ASSERT_EQ(players.size(), 11u);
    // The first ten only; the candidate in the other notation is checked after the loop.
    for (int i = 0; i < 10; ++i) {
        const RosterPlayer& p = players[i];
        SCOPED_TRACE(p.steam_id64);
        EXPECT_EQ(p.steam_id64, player_id(i + 1)) << "candidate order";
        EXPECT_TRUE(p.enriched);
        EXPECT_EQ(p.persona, i == 0 ? "steam-01" : "listed-" + std::to_string(i + 1))
            << "an empty listed name takes Steam's, a listed one stays";
        EXPECT_EQ(p.kd, 2.0);
        EXPECT_EQ(p.hours, 15.0) << "owned-games playtime replaces the statistics' hours";
        EXPECT_EQ(p.fav_weapon, "AWP");
        EXPECT_EQ(p.steam_level, 12);
        EXPECT_EQ(p.game_count, 7);
        EXPECT_EQ(p.country, "DE");
        EXPECT_EQ(p.account_created, 1'500'000'000);
        EXPECT_FALSE(p.profile_private);
        EXPECT_FALSE(p.game_details_private);
        EXPECT_EQ(p.friends, 2u);
        EXPECT_EQ(p.leetify, std::nullopt);
        EXPECT_EQ(p.faceit, std::nullopt);
        EXPECT_EQ(p.cs_friendcode, sync::encode_friend_code(p.account_id));
        // Index 2 is player 3, the one recorded by met_before.
        EXPECT_EQ(p.seen_before, i == 2 ? 1u : 0u);
        EXPECT_EQ(p.last_seen_with, i == 2 ? std::optional<std::int64_t>(1'700'000'000) : std::nullopt);
        EXPECT_EQ(p.last_was_enemy, i == 2 ? std::optional<bool>(true) : std::nullopt);
    }
    const RosterPlayer& other = players[10];
    // Not looked up, yet not dropped either: the listed name stays and the encounter fields say
    // never met.
    EXPECT_FALSE(other.enriched);
    EXPECT_EQ(other.persona, "other notation");
    EXPECT_EQ(other.seen_before, 0u);
    EXPECT_EQ(other.last_seen_with, std::nullopt);
    EXPECT_EQ(other.last_was_enemy, std::nullopt);

    // Every look-up has settled (not found at Leetify and FACEIT): the same
    // roster again costs nothing.
    services.reset_counts();
    // Compares whole players, so what comes from the cache must equal what the first run fetched,
    // including the name that Steam supplied for player 1.
    EXPECT_EQ(enrich(candidates), players);
    EXPECT_EQ(services.steam_requests(), 0u);
    EXPECT_EQ(services.worker_requests(), 0u);
}

// The encounters come from the local database and the friend code is computed from the account id,
// so both are filled in although no request goes out.
TEST_F(RosterEnrich, WithoutAKeyOnlyTheEncountersAreAsked) {
    services.set_known({player_id(1), player_id(2)});
    met_before(2, 1'650'000'000);

    const auto players = enrich(roster_of(2), "");

    EXPECT_TRUE(services.requests().empty());
    ASSERT_EQ(players.size(), 2u);
    // Player 1 was never met and has no Steam data, but still gets a friend code.
    EXPECT_FALSE(players[0].enriched);
    EXPECT_EQ(players[0].kd, std::nullopt);
    EXPECT_EQ(players[0].cs_friendcode, sync::encode_friend_code(players[0].account_id));
    EXPECT_FALSE(players[1].enriched);
    EXPECT_EQ(players[1].seen_before, 1u);
    EXPECT_EQ(players[1].last_seen_with, 1'650'000'000);
}

// Where each look-up stands once the enrichment ran: the services
// answering, failing, not finding the player, and not asked for want of a
// key or of a SteamID.
TEST_F(RosterEnrich, EveryLookUpSaysWhereItStands) {
    using LS = LookupState;
    // The three members are the state, the reason for not asking and the error text. A reason goes
    // only with not_asked and an error only with failed, which the two helpers below keep to.
    const LS found{"found", std::nullopt, std::nullopt}, not_found{"not_found", std::nullopt, std::nullopt};
    const auto not_asked = [](const char* why) { return LS{"not_asked", why, std::nullopt}; };
    const auto failed = [](std::string error) { return LS{"failed", std::nullopt, std::move(error)}; };
    // The expected look-ups are listed in the order Steam, Leetify, FACEIT.
    struct Case {
        const char* name;
        std::function<void(FakeRosterServices&)> serve;
        std::string key = "KEY";
        std::string id = player_id(1);
        RosterLookups want;
    };
    // The answers for a player whom all three services know.
    const auto profiles = [](FakeRosterServices& s) {
        s.set_known({player_id(1)});
        s.answer(Kind::LeetifyPublic, [](const SeenRequest&) {
            return qivo::testing::json_reply({{"ranks", {{"leetify", 1.5}}}, {"rating", {{"aim", 60}}}});
        });
        s.answer(Kind::FaceitAccount, [](const SeenRequest&) {
            return qivo::testing::json_reply({{"player_id", "p1"}, {"nickname", "one"}, {"games", {{"cs2", {{"faceit_elo", 1200}}}}}});
        });
        // FACEIT is asked for statistics besides the account. An empty lifetime object is enough
        // for the look-up to count as found.
        s.answer(Kind::FaceitStats, [](const SeenRequest&) { return qivo::testing::json_reply({{"lifetime", json::object()}}); });
    };
    // Leetify and FACEIT depend on Steam: when Steam fails or does not know the player, they are
    // not asked and give no_steam_profile as the reason, even if only Steam itself was in trouble.
    // A missing key and a missing SteamID likewise stop all three.
    const std::vector<Case> cases{
        {"every service answers", profiles, "KEY", player_id(1), {found, found, found}},
        {"Steam knows the player, Leetify and FACEIT do not",
         [](FakeRosterServices& s) { s.set_known({player_id(1)}); }, "KEY", player_id(1), {found, not_found, not_found}},
        {"Leetify and FACEIT fail",
         [](FakeRosterServices& s) {
             s.set_known({player_id(1)});
             s.answer(Kind::LeetifyPublic, [](const SeenRequest&) { return reply(503, "busy"); });
             s.answer(Kind::FaceitAccount, [](const SeenRequest&) { return reply(500, "{}"); });
         },
         "KEY", player_id(1), {found, failed("Leetify answered HTTP 503"), failed("FACEIT answered HTTP 500")}},
        {"Steam does not know the player", [](FakeRosterServices&) {}, "KEY", player_id(1),
         {not_found, not_asked("no_steam_profile"), not_asked("no_steam_profile")}},
        {"Steam fails", [](FakeRosterServices& s) { s.answer(Kind::Bans, [](const SeenRequest&) { return reply(500, "x"); });
                                                    s.answer(Kind::Summaries, [](const SeenRequest&) { return reply(500, "x"); }); },
         "KEY", player_id(1), {failed("Steam Web API answered HTTP 500"), not_asked("no_steam_profile"), not_asked("no_steam_profile")}},
        {"no Steam Web API key", profiles, "", player_id(1),
         {not_asked("no_steam_key"), not_asked("no_steam_key"), not_asked("no_steam_key")}},
        {"known by name only", profiles, "KEY", "name:Brimstone",
         {not_asked("no_steam_id"), not_asked("no_steam_id"), not_asked("no_steam_id")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set of services per case, so that known players and answers of the previous case
        // do not carry over.
        FakeRosterServices fresh;
        c.serve(fresh);
        {
            std::lock_guard lock(state->profile_cache_mu);
            // Nearly every case uses player 1, and a cached entry would answer without a request,
            // hiding what the case's services reply.
            state->profile_cache.clear();
            state->steam_misses.clear();
        }
        const auto players = enrich({candidate(c.id, "someone")}, c.key);
        ASSERT_EQ(players.size(), 1u);
        EXPECT_EQ(players[0].lookups, c.want) << write_json_text(players[0].lookups);
        if (c.id.starts_with("name:")) {
            EXPECT_EQ(players[0].cs_friendcode, "") << "no account, no friend code";
        }
    }

    // A closed port: the connection's own failure; no FACEIT key: FACEIT
    // is not asked at all.
    FakeRosterServices fresh;
    profiles(fresh);
    // Moves only Steam to a port where nothing listens; the other services could still answer.
    steam::set_steam_api_base("http://127.0.0.1:" + std::to_string(qivo::testing::free_port()));
    {
        // The last cases may have left an entry for player 1, and with one Steam would not be
        // contacted at all.
        std::lock_guard lock(state->profile_cache_mu);
        state->profile_cache.clear();
    }
    auto refused = enrich({candidate(player_id(1), "someone")})[0].lookups.steam;
    EXPECT_EQ(refused.state, "failed");
    // Tests the optional before reading it. Only the start of the text is fixed, as the rest
    // depends on the connection error.
    EXPECT_TRUE(refused.error && refused.error->starts_with("ConnectionFailed: ")) << write_json_text(refused);
    EXPECT_EQ(refused.error->find("KEY"), std::string::npos) << "the key stays out of the text";

    // Steam is reachable again. The cache is not cleared this time, so the expected found also
    // shows that a refused connection is not remembered as an answer.
    steam::set_steam_api_base(fresh.base());
    // An empty runtime key counts as no key. Steam and Leetify go on as before; only FACEIT turns
    // to not_asked.
    app::load_runtime_keys(json{{"runtime_keys", {{std::string(app::kFaceitKeyKey), ""}}}});
    fresh.reset_counts();
    const auto keyless = enrich({candidate(player_id(1), "someone")})[0].lookups;
    EXPECT_EQ(keyless.steam, found);
    EXPECT_EQ(keyless.leetify, found);
    EXPECT_EQ(keyless.faceit, not_asked("no_faceit_key"));
    EXPECT_EQ(fresh.count(Kind::FaceitAccount), 0u);
}

// An unknown player is not settled the way a found one is: each enrichment puts the id into the
// batched requests again, while the costlier look-ups per player wait until Steam knows the id.
TEST_F(RosterEnrich, PlayersSteamDoesNotKnowAreAskedAgainNextTime) {
    const auto candidates = roster_of(2);
    // The services know nobody at first, so both players come back empty.
    enrich(candidates);
    EXPECT_EQ(services.steam_requests(), 2u) << "both batched answers empty: no per-player request";
    EXPECT_EQ(services.worker_requests(), 0u);

    // Now Steam knows player 2 but still not player 1, which splits the two in the next round.
    services.set_known({player_id(2)});
    services.reset_counts();
    const auto players = enrich(candidates);
    // Six in all: bans and summaries for both ids, then statistics, level, owned games and the
    // friend list for player 2.
    EXPECT_EQ(services.steam_requests(), 2u + 3u + 1u) << "the batch, one player's three look-ups and its friends";
    EXPECT_FALSE(players[0].enriched);
    EXPECT_TRUE(players[1].enriched);

    services.reset_counts();
    enrich(candidates);
    EXPECT_EQ(services.count(Kind::Bans), 1u);
    const auto requests = services.requests();
    // Player 2 is cached with its Leetify and FACEIT look-ups settled, so no worker request
    // follows the batch and the last request is still a batched one.
    EXPECT_EQ(requests.back().query_value("steamids"), player_id(1)) << "only the player still unknown";
}

TEST_F(RosterEnrich, LeetifyFailingSixTimesIsGivenUpWithOneLogLine) {
    services.set_known({player_id(1)});
    // An HTTP 500 counts as transient, unlike a not-found, and so leaves the look-up open for the
    // next enrichment.
    services.answer(Kind::LeetifyPublic, [](const SeenRequest&) { return reply(500, "busy"); });
    const auto candidates = roster_of(1);

    // One round more than the limit of six, to show that the seventh sends nothing.
    for (int round = 0; round < 7; ++round) enrich(candidates);

    EXPECT_EQ(services.count(Kind::LeetifyPublic), 6u) << "no seventh request";
    EXPECT_EQ(services.count(Kind::FaceitAccount), 1u) << "FACEIT's not-found settled at once";
    // The friend list is fetched whenever a worker runs for the player, and a worker runs only
    // while Leetify or FACEIT is unsettled. FACEIT settled in round one, so Leetify's six tries
    // account for all six lists.
    EXPECT_EQ(services.count(Kind::FriendList), 6u);
    const std::string line = "Leetify enrichment for " + player_id(1) + " gave up after 6 transient failures.";
    EXPECT_EQ(occurrences(scout_log(), line), 1u) << scout_log();
    std::lock_guard lock(state->profile_cache_mu);
    const ProfileCacheEntry& e = state->profile_cache.at(player_id(1));
    // Giving up sets the same flag as an answer does, so leetify_done alone does not mean that a
    // profile was found.
    EXPECT_TRUE(e.leetify_done);
    EXPECT_EQ(e.leetify_failures, 6);
}

TEST_F(RosterEnrich, NotFoundSettlesAtOnceAndAFoundProfileIsKept) {
    services.set_known({player_id(1), player_id(2)});
    // Two outcomes in one roster: player 2 has a profile, player 1 gets a 404.
    services.answer(Kind::LeetifyPublic, [](const SeenRequest& r) {
        if (r.query_value("steam64_id") == player_id(2))
            return reply(200, json{{"ranks", {{"leetify", 1.5}}}}.dump(), {{"Content-Type", "application/json"}});
        return reply(404, "{}");
    });
    const auto candidates = roster_of(2);

    const auto players = enrich(candidates);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0].leetify, std::nullopt);
    ASSERT_TRUE(players[1].leetify);
    EXPECT_EQ(players[1].leetify->leetify_rating, 1.5);
    EXPECT_EQ(services.count(Kind::LeetifyPublic), 2u);

    services.reset_counts();
    // Neither a 404 nor a profile is asked for again within the same match.
    EXPECT_EQ(enrich(candidates), players);
    EXPECT_EQ(services.worker_requests(), 0u) << "not found and found both settle";

    // A new match: the player without a profile is asked again, the one with
    // a profile is not.
    roster_on_gsi_state(app, player_id(1), "CT", "competitive", "de_mirage");
    services.reset_counts();
    enrich(candidates);
    EXPECT_EQ(services.count(Kind::LeetifyPublic), 1u);
    EXPECT_EQ(services.count(Kind::FaceitAccount), 2u) << "both had no FACEIT profile";
    // The count alone would not say who was asked; the events must name player 1, the one without
    // a Leetify profile.
    for (const auto& e : services.events()) {
        if (e.kind != Kind::LeetifyPublic) continue;
        EXPECT_EQ(e.steam_id, player_id(1));
    }
}

// The merge is stopped halfway, the match changes underneath it, and only then may it finish. Its
// results belong to the old match and must not reach the state of the new one.
TEST_F(RosterEnrich, AMergeOverlappingANewMatchStoresNothing) {
    // roster_merge takes no key argument, so the key has to come from the settings file. That lies
    // under XDG_DATA_HOME in a directory named after the id given to the shell.
    qivo::testing::write_file(tmp.path() / "app.qivo" / "qivo.json", R"({"steam":{"apiKey":"KEY"}})");
    services.set_known({player_id(1)});
    // Starts the first match before the state is filled, because a new match clears the status
    // block, as the end of this test checks.
    roster_on_gsi_state(app, player_id(1), "CT", "competitive", "de_mirage");
    {
        std::lock_guard lock(state->coplay_entries_mu);
        state->coplay_entries = {candidate(player_id(1), "p0")};
    }
    {
        std::lock_guard lock(state->session_mu);
        StatusBlock block;
        // Ten rows, p0 to p9, with the numbers 1 to 10. p0 is also the co-play candidate's name,
        // and its number 1 is the block's own slot.
        for (std::uint32_t i = 0; i < 10; ++i) block.rows.push_back({"p" + std::to_string(i), 60, i + 1});
        block.map = "de_mirage";
        block.slot = 1;
        block.player_count = 10;
        state->session.status_block = block;
    }

    // Bans belongs to the first, batched requests, so the merge stops after it has read the old
    // match's data and before it can store anything.
    services.hold(Kind::Bans);
    std::thread merge([&] { roster_merge(app); });
    ASSERT_TRUE(services.wait_held()) << "the merge reached the Steam look-ups";
    // The different map makes this a new match. It happens while the merge is still waiting, which
    // the hold guarantees.
    roster_on_gsi_state(app, player_id(1), "CT", "competitive", "de_inferno");
    services.release();
    merge.join();

    // The merge ran to its end, as the join shows, yet published no players.
    EXPECT_TRUE(copy_locked(state->merged_mu, state->merged_players).empty());
    std::lock_guard lock(state->session_mu);
    // The own team must stay unset too: one worked out from the old listing would describe the
    // wrong match.
    EXPECT_EQ(state->session.own_team, std::nullopt);
    EXPECT_EQ(state->session.status_block, std::nullopt);
}

TEST(RosterEnrichFigures, SteamAnswersBecomeTheCacheEntry) {
    steam::PlayerSummary public_profile;
    public_profile.profile_private = false;
    // Left at its defaults. The game_details_private check further down relies on these not
    // describing a public profile.
    steam::PlayerSummary private_profile;
    steam::OwnedGames no_games;
    steam::OwnedGames played;
    // Minutes, unlike the statistics' seconds: 900 / 60 = 15 hours.
    played.playtime_forever = 900;

    // The expected values are optional because an absent figure differs from zero: with statistics
    // that lack a counter, kd, hours and matches are 0, but without statistics they are empty.
    struct Case {
        const char* what;
        std::optional<steam::UserStats> stats;
        steam::OwnedGames owned;
        std::optional<double> kd, hours, win_rate;
        std::optional<std::int64_t> matches;
        std::optional<std::string> weapon;
    };
    // Worked figures: 500 kills over 0 deaths divide by 1 and give 500; 36000 seconds / 3600 = 10
    // hours; 10 wins of 40 matches give 25 percent. Weapons with zero kills do not count as a
    // favourite.
    const Case cases[] = {
        {"no deaths count as one", steam::UserStats{{"total_kills", 500}, {"total_deaths", 0}}, no_games, 500.0, 0.0,
         std::nullopt, 0, std::nullopt},
        {"kills per death", steam::UserStats{{"total_kills", 500}, {"total_deaths", 250}}, no_games, 2.0, 0.0, std::nullopt,
         0, std::nullopt},
        {"seconds played as hours", steam::UserStats{{"total_time_played", 36000}}, no_games, 0.0, 10.0, std::nullopt, 0,
         std::nullopt},
        {"owned-games minutes replace them", steam::UserStats{{"total_time_played", 36000}}, played, 0.0, 15.0,
         std::nullopt, 0, std::nullopt},
        {"win rate only with matches played",
         steam::UserStats{{"total_matches_played", 40}, {"total_matches_won", 10}}, no_games, 0.0, 0.0, 25.0, 40,
         std::nullopt},
        {"the later of equal maxima",
         steam::UserStats{{"total_kills_ak47", 300}, {"total_kills_awp", 300}, {"total_kills_m4a1", 100}}, no_games, 0.0,
         0.0, std::nullopt, 0, "AWP"},
        {"no weapon kill", steam::UserStats{{"total_kills_ak47", 0}, {"total_kills_taser", 0}}, no_games, 0.0, 0.0,
         std::nullopt, 0, std::nullopt},
        {"no statistics", std::nullopt, no_games, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bans are passed as null, which is allowed and leaves the figures checked here
        // unaffected.
        const auto e = steam_profile_entry(nullptr, &public_profile, c.stats, std::nullopt, c.owned);
        EXPECT_EQ(e.kd, c.kd);
        EXPECT_EQ(e.hours, c.hours);
        EXPECT_EQ(e.win_rate, c.win_rate);
        EXPECT_EQ(e.matches_played, c.matches);
        EXPECT_EQ(e.fav_weapon, c.weapon);
    }

    // The flag needs a public profile with neither statistics nor playtime. The two checks after
    // this one change one condition each, the profile or the playtime, and the flag goes away.
    EXPECT_TRUE(steam_profile_entry(nullptr, &public_profile, std::nullopt, std::nullopt, no_games)
                    .game_details_private)
        << "a public profile whose statistics and games cannot be read";
    EXPECT_FALSE(steam_profile_entry(nullptr, &private_profile, std::nullopt, std::nullopt, no_games)
                     .game_details_private);
    EXPECT_FALSE(steam_profile_entry(nullptr, &public_profile, std::nullopt, std::nullopt, played)
                     .game_details_private);

    // In order: VAC ban, number of game bans, economy ban, days since the last ban.
    steam::PlayerBans banned{true, 2, true, 40};
    const auto e = steam_profile_entry(&banned, nullptr, std::nullopt, 33, no_games);
    EXPECT_TRUE(e.vac_banned);
    EXPECT_EQ(e.game_bans, 2u);
    EXPECT_TRUE(e.economy_ban);
    EXPECT_EQ(e.days_since_last_ban, 40);
    EXPECT_EQ(e.steam_level, 33);
    EXPECT_FALSE(e.profile_private) << "no summary: nothing said about the profile";
}

// Follows one cache entry through three results in a row, so each step builds on what the previous
// one left.
TEST(RosterEnrichFigures, ProfileResultsFoldIntoTheEntry) {
    ManualClock clock;
    ProfileCacheEntry e;
    LeetifyStats found;
    found.leetify_rating = 1.0;
    // Held by shared pointer, so the later comparison with friend_set checks for the very same
    // set, not just equal content.
    auto friends = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string>{"7"});

    // Each service is folded in on its own: Leetify settles with a profile while FACEIT's failure
    // only raises its counter to 1 and stays open.
    apply_profile_result(e, {"1", LeetifyLookup{found}, FaceitLookup{FaceitFailed{}}, steam::FriendList{1, friends}}, clock);
    EXPECT_EQ(e.leetify, found);
    EXPECT_TRUE(e.leetify_done);
    EXPECT_FALSE(e.faceit_done);
    EXPECT_EQ(e.faceit_failures, 1);
    EXPECT_EQ(e.friends, 1u);

    // A not-found settles FACEIT, whereas for Leetify, already settled, it changes nothing.
    apply_profile_result(e, {"1", LeetifyLookup{LeetifyNotFound{}}, FaceitLookup{FaceitNotFound{}}, std::nullopt},
                         clock);
    EXPECT_EQ(e.leetify, found) << "a settled profile is not dropped by a later not-found";
    EXPECT_TRUE(e.faceit_done);
    EXPECT_EQ(e.friends, 1u) << "an unreadable friend list keeps the old one";
    EXPECT_EQ(e.friend_set, friends);

    // An empty optional means that the service was not asked, which leaves its part of the entry
    // alone.
    apply_profile_result(e, {"1", std::nullopt, FaceitLookup{FaceitFailed{}}, std::nullopt}, clock);
    EXPECT_EQ(e.faceit_failures, 1) << "a settled look-up counts no failure";
}

}  // namespace
}  // namespace qivo::scout
