// The share-code walk on a manual clock: discovery against a loopback Steam
// Web API, resolution through the fake sync helper, the queue and the cursor
// in a real stats.db, and the two commands.
#include <gtest/gtest.h>

#include <future>

#include "app/proxy_client.hpp"
#include "sync/share_code.hpp"
#include "sync/share_code_walk.hpp"
#include "sync_process/driving.hpp"
#include "sync_process/sync_world.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

// Codes of the share-code alphabet that differ only at the end; each decodes
// to its own match id. Later letters sort after earlier ones.
std::string code_ending(char c) { return std::string("CSGO-aaaaa-bbbbb-ccccc-ddddd-eeee") + c; }

// The helper is asked for a match by its decimal id, so this is the form found in its recorded
// runs. The code must be decodable, since the result is used unchecked.
std::string match_id_of(const std::string& code) { return std::to_string(decode_share_code(code)->match_id); }

// The world is given the address of the clock, so the clock is declared first and destroyed last.
struct Walk : public ::testing::Test {
    ManualClock clock;
    SyncWorld w{&clock};
    // With steps of 150 ms, a cooldown of 1 s takes 7 steps where the default of 45 s would take
    // 300.
    ScopedEnv fast{"QIVO_GC_RESOLVE_COOLDOWN_SECS", "1"};

    void SetUp() override {
        // Both flags are process-wide, so a request or a running mark left by an earlier test
        // would reach this one.
        share_code_walk_requested().store(false);
        share_code_walk_running().store(false);
    }

    // Runs one walk to its end, moving the manual clock on whenever the walk
    // (or a helper run inside it) sleeps.
    void walk() {
        // A stop is never requested here, so the walk ends by itself.
        std::stop_source stop;
        auto done = std::async(std::launch::async, [&] {
            run_share_code_walk(*w.fx.app, stop.get_token());
            return true;
        });
        drive(clock, done, 150ms, 2ms);
    }
    // The helper gives a match for `code`.
    void resolvable(const std::string& code, std::uint32_t started_at = 1'699'990'000) {
        MatchSpec m;
        // The match is filed under the id the code decodes to, because that is what the walk asks
        // the helper for.
        m.match_id = decode_share_code(code)->match_id;
        m.reservation = 7;
        m.started_at = started_at;
        w.helper_has(m);
    }
    // Each code is answered with the one after it: four codes make three answers. The last code
    // gets no entry, and so the chain ends there. The lock is needed because the loopback server
    // reads the map on another thread.
    void chain(const std::vector<std::string>& codes) {
        std::lock_guard lock(w.mu);
        for (std::size_t i = 0; i + 1 < codes.size(); ++i)
            w.next_codes[codes[i]] = qivo::testing::reply(200, json{{"result", {{"nextcode", codes[i + 1]}}}}.dump());
    }
    // Adds a code as an earlier walk would have left it: found but not yet resolved. The discovery
    // time matters, since it decides which code is newer.
    void queue(const std::string& code, std::int64_t discovered_at) {
        w.exec("INSERT INTO sharecode_queue (code, match_id, resolved, discovered_at) VALUES ('" + code + "', '', 0, " +
               std::to_string(discovered_at) + ")");
    }
    // Expects exactly one walk to have ended since the calls were last cleared. With no event it
    // returns null, so the test fails on its checks and does not read from an empty list.
    json complete() {
        auto all = w.events("sharecode:complete");
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? json() : all.back();
    }
    // The resolved column is 0 for a waiting code, 1 for a resolved one and 2 for a failed one.
    std::vector<json> states() { return w.rows("SELECT code, resolved, resolved_at IS NOT NULL FROM sharecode_queue ORDER BY code"); }
    // The first argument of a helper run is the match id, so this list shows which codes were
    // tried and in what order.
    std::vector<std::string> resolved_ids() {
        std::vector<std::string> ids;
        for (const auto& run : w.helper_runs())
            if (!run.empty()) ids.push_back(run[0]);
        return ids;
    }
};

TEST_F(Walk, DiscoversTheChainThenResolvesNewestFirst) {
    const std::string start = SyncWorld::kStartCode;
    // The endings skip g because the share-code alphabet does not contain it.
    const std::vector<std::string> codes = {start, code_ending('f'), code_ending('h'), code_ending('i')};
    chain(codes);
    for (const auto& c : codes) resolvable(c);
    walk();

    // The starting code is queued too, so three discovered codes make four rows.
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM sharecode_queue")[0][0], 4);
    EXPECT_EQ(w.rows("SELECT last_code FROM sharecode_cursor")[0][0], codes[3]);
    EXPECT_EQ(w.rows("SELECT match_id FROM sharecode_queue WHERE code = '" + start + "'")[0][0],
              decode_share_code(start)->text());
    std::vector<json> progress = w.events("sharecode:progress");
    // Three discovering events and four resolving ones. The length of the chain is unknown during
    // discovery, so total stays 0 there, and the starting code is resolved but not counted as a
    // discovery.
    ASSERT_EQ(progress.size(), 7u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(progress[i], (json{{"phase", "discovering"}, {"done", i + 1}, {"total", 0}}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(progress[3 + i], (json{{"phase", "resolving"}, {"done", i + 1}, {"total", 4}}));
    // The reverse of the chain: the last code found is resolved first.
    EXPECT_EQ(resolved_ids(), (std::vector<std::string>{match_id_of(codes[3]), match_id_of(codes[2]),
                                                        match_id_of(codes[1]), match_id_of(codes[0])}));
    json end = complete();
    EXPECT_EQ(end, (json{{"cursor", codes[3]}, {"totalDiscovered", 4}, {"totalResolved", 4}, {"totalPending", 0},
                         {"totalFailed", 0}, {"running", false}, {"cs2Blocked", false}, {"lastError", nullptr}}));
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM matches WHERE source = 'sync'")[0][0], 4);
    EXPECT_TRUE(w.events("sharecode:error").empty());

    // Every request carried the four values; the key went only to Steam.
    auto seen = w.steam_api.requests();
    // Three requests bring a new code, and the fourth asks for what follows the last one and finds
    // the end.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].query(), (std::vector<std::pair<std::string, std::string>>{
                                   {"key", kApiKey}, {"steamid", kSelfId}, {"steamidkey", kAuthCode}, {"knowncode", start}}));
}

TEST_F(Walk, AStoredCursorWinsOverTheStartingCode) {
    const std::string cursor = code_ending('f');
    w.exec("INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (1, '" + cursor + "', 5)");
    // The settings now name another starting code, which must have no effect once a cursor is
    // stored.
    w.set_settings({{"integrations", {{"matchAuthCode", kAuthCode}, {"knownShareCode", code_ending('z')}}}});
    walk();
    // A single request, made from the cursor, finds nothing newer.
    ASSERT_EQ(w.steam_api.requests().size(), 1u);
    EXPECT_EQ(w.steam_api.requests()[0].query_value("knowncode"), cursor);
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM sharecode_queue")[0][0], 0) << "the changed start is not queued";
    EXPECT_EQ(complete()["lastError"], nullptr);
}

TEST_F(Walk, DiscoveryEndsQuietlyOrReportsWithoutSecrets) {
    struct Case {
        const char* what;
        std::optional<qivo::testing::Reply> answer;  // none: nothing listens
        std::string error;                           // empty: a quiet end
    } cases[] = {
        {"n/a", qivo::testing::reply(200, R"({"result":{"nextcode":"n/a"}})"), ""},
        {"empty", qivo::testing::reply(200, R"({"result":{"nextcode":""}})"), ""},
        {"missing", qivo::testing::reply(200, R"({"result":{}})"), ""},
        {"403", qivo::testing::reply(403, "no"),
         "Steam rejected the request \u2014 check your Web API key, SteamID64, and match auth code"},
        {"412", qivo::testing::reply(412, ""), "Invalid starting share code or match auth code"},
        {"429", qivo::testing::reply(429, ""), "Steam API rate-limited"},
        {"500", qivo::testing::reply(500, ""), "Steam API HTTP 500"},
        {"refused", std::nullopt, "network error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A cursor or a resolved code from the case before would change where this walk begins and
        // what is left to resolve.
        w.exec("DELETE FROM sharecode_queue; DELETE FROM sharecode_cursor; DELETE FROM matches");
        w.fx.shell.clear_calls();
        resolvable(SyncWorld::kStartCode);
        if (c.answer) {
            std::lock_guard lock(w.mu);
            w.next_codes = {{SyncWorld::kStartCode, *c.answer}};
        } else {
            // Nothing listens on this port, so the request fails in the transport and there is no
            // HTTP status to report.
            steam::set_steam_api_base("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()));
        }
        const auto before = w.events("sharecode:error").size();
        walk();
        // The base address is a global setting, so the next case needs the loopback server put
        // back.
        steam::set_steam_api_base(w.steam_api.url(""));
        auto errors = w.events("sharecode:error");
        if (c.error.empty()) {
            EXPECT_EQ(errors.size(), before);
        } else {
            ASSERT_EQ(errors.size(), before + 1);
            const std::string text = errors.back().get<std::string>();
            EXPECT_TRUE(text.starts_with(c.error)) << text;
            // The third entry is the start of the key in percent-encoded form, which an error text
            // quoting the request address would contain.
            for (const std::string& secret : {std::string(kApiKey), std::string(kAuthCode), std::string("K3Y%2B")})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
        // The queued starting code is resolved all the same.
        EXPECT_EQ(w.rows("SELECT resolved FROM sharecode_queue")[0][0], 1);
        // A discovery error is sent as its own event and does not become the lastError of the
        // walk, which goes on to resolve the queue.
        EXPECT_EQ(w.last_event("sharecode:complete")["lastError"], nullptr);
    }
}

TEST(WalkSecrets, ATransportErrorCarryingTheKeyLosesItInEveryForm) {
    // A transport error may quote the request address, where the key and
    // the authentication code travel percent-encoded.
    const std::string text = "Failed to connect to http://127.0.0.1:1/x?key=K3Y%2Bsecret%2F1&steamidkey=" +
                             app::percent_encode(kAuthCode) + " (K3Y+secret/1)";
    // The key appears twice, encoded in the address (+ as %2B, / as %2F) and plain in the
    // brackets. Both forms must become ***.
    const std::string scrubbed = without_secrets(text, {kApiKey, kAuthCode});
    EXPECT_EQ(scrubbed, "Failed to connect to http://127.0.0.1:1/x?key=***&steamidkey=*** (***)");
    EXPECT_EQ(without_secrets("no secret here", {"", kApiKey}), "no secret here");
}

// A busy helper (exit 4) is tried four times at most: "4 4 4 0" ends in a match, while "4 4 4 4 0"
// never reaches its 0. A code stays waiting after busy answers, a failed store or another helper
// error, so a later walk can take it again; only a helper run that lists no match marks it as
// failed.
TEST_F(Walk, ResolutionRetriesBusyAnswersAndKeepsWhatItCannotStore) {
    struct Case {
        const char* what;
        std::string exits;  // the helper's exit codes, run by run
        bool empty_list;    // the helper lists no match
        bool refuse_store;
        int state;  // of the code afterwards
        std::optional<std::string> outcome;
        std::size_t runs;
    } cases[] = {
        {"busy three times, then a match", "4 4 4 0", false, false, 1, std::nullopt, 4},
        {"a fourth busy answer", "4 4 4 4 0", false, false, 0, std::string(kWalkRateLimitedText), 4},
        {"no match info", "0", true, false, 2, std::nullopt, 1},
        {"the store fails", "0", false, true, 0, std::nullopt, 1},
        {"another helper error", "7", false, false, 0,
         std::string("The sync helper couldn't fetch a match from the Game Coordinator: Sync helper error (exit 7)"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The trigger lives in the database and would make the stores of later cases fail too.
        w.exec("DELETE FROM sharecode_queue; DELETE FROM sharecode_cursor; DELETE FROM matches;"
               "DROP TRIGGER IF EXISTS refuse");
        w.fx.shell.clear_calls();
        std::filesystem::remove(w / "helper.txt");
        // A file without content lets the helper succeed while listing no match, which differs
        // from a helper that fails.
        if (c.empty_list)
            write_file(w / "matches" / (match_id_of(SyncWorld::kStartCode) + ".bin"), "");
        else
            resolvable(SyncWorld::kStartCode);
        // The trigger aborts inserts into matches only, so the queue and the cursor can still be
        // written.
        if (c.refuse_store)
            w.exec("CREATE TRIGGER refuse BEFORE INSERT ON matches BEGIN SELECT RAISE(ABORT, 'full'); END");
        w.helper_exits(c.exits);
        walk();
        EXPECT_EQ(w.rows("SELECT resolved FROM sharecode_queue")[0][0], c.state);
        EXPECT_EQ(w.helper_runs().size(), c.runs);
        // Only the busy limit and the other helper error set lastError; a missing match and a
        // refused store leave it null.
        EXPECT_EQ(w.last_event("sharecode:complete")["lastError"], c.outcome ? json(*c.outcome) : json(nullptr));
    }
}

TEST_F(Walk, UndecodableCodesFailWithoutAHelperRun) {
    queue("CSGO-IIIII-bbbbb-ccccc-ddddd-eeeee", 1'699'999'000);
    queue(code_ending('f'), 1'699'998'000);
    resolvable(code_ending('f'));
    // With a cursor present the starting code is not queued, so the queue holds just the two codes
    // above.
    w.exec("INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (1, 'x', 5)");
    walk();
    // The failed code gets a resolved_at time as well, so that column alone does not mean success.
    EXPECT_EQ(states(), (std::vector<json>{{"CSGO-IIIII-bbbbb-ccccc-ddddd-eeeee", 2, 1}, {code_ending('f'), 1, 1}}));
    EXPECT_EQ(resolved_ids(), (std::vector<std::string>{match_id_of(code_ending('f'))}));
    EXPECT_EQ(w.last_event("sharecode:progress"), (json{{"phase", "resolving"}, {"done", 2}, {"total", 2}}))
        << "the failed code counts as handled";
}

TEST_F(Walk, TheGameAtTheGateStopsResolutionButNotTheMerge) {
    w.exec("INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (1, 'x', 5)");
    queue(code_ending('f'), 1'699'998'000);
    // Two records of one match: the synced one has a share code, the other has none and starts 100
    // s later. The merge at the end of the walk joins them into a single row.
    w.exec("INSERT INTO matches (map, mode, started_at, result, share_code, source) VALUES "
           "('de_vertigo', 'premier', 1699990000, 'win', '4-40', 'sync'),"
           "('de_vertigo', 'competitive', 1699990100, 'win', NULL, 'gsi')");
    // A real process under the game's name, which has to live for the whole walk so that the gate
    // finds it.
    NamedProcess game("cs2.exe");
    walk();
    EXPECT_EQ(complete()["lastError"], kWalkGameOpenText);
    EXPECT_EQ(complete()["cs2Blocked"], true);
    EXPECT_TRUE(w.helper_runs().empty());
    // The code is still waiting and not failed, so a later walk can resolve it.
    EXPECT_EQ(w.rows("SELECT resolved FROM sharecode_queue")[0][0], 0);
    EXPECT_EQ(w.rows("SELECT source FROM matches"), (std::vector<json>{{"merged"}}));
}

TEST(ResolveCooldown, WholeSecondsWithAnOptionalPlus) {
    // Only digits with an optional plus are taken. Zero, a minus sign, letters, a leading space, a
    // number too large for 64 bits and an unset variable all give the default of 45.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"+30", 30}, {"30", 30}, {"0", 45}, {"-5", 45}, {"abc", 45}, {"", 45}, {" 30", 45},
        {"99999999999999999999999", 45}, {nullptr, 45},
    };
    for (const auto& [value, secs] : cases) {
        ScopedEnv env("QIVO_GC_RESOLVE_COOLDOWN_SECS", value);
        EXPECT_EQ(resolve_cooldown_secs(), secs) << (value ? value : "unset");
    }
}

TEST_F(Walk, CommandsStartAWalkOnlyWithEveryKeyAndReportTheQueue) {
    // The key is present but the SteamID64 is blank, so the command refuses before it sets the
    // request flag.
    w.set_settings({{"steam", {{"apiKey", kApiKey}, {"steamId", ""}}}});
    auto refused = w.fx.shell.invoke("sharecode_start_walk");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json), "Add your SteamID64 in Settings \u2192 Integrations first.");
    EXPECT_FALSE(share_code_walk_requested().load());

    w.set_settings({{"steam", {{"apiKey", kApiKey}, {"steamId", kSelfId}}}});
    auto started = w.fx.shell.invoke("sharecode_start_walk");
    ASSERT_TRUE(started.ok) << started.json;
    EXPECT_EQ(started.json, "null");
    EXPECT_TRUE(share_code_walk_requested().load());
    EXPECT_TRUE(w.steam_api.requests().empty()) << "the command only asks for a walk";

    // The walk thread takes the request.
    resolvable(SyncWorld::kStartCode);
    std::jthread thread([&](std::stop_token stop) { share_code_walk_thread(*w.fx.app, stop); });
    // The clock moves only while the walk sleeps on it. Each round waits up to 2 ms of real time
    // for that, so a walk that never ends fails the test after about 10 s.
    for (int i = 0; i < 5000 && w.events("sharecode:complete").empty(); ++i)
        if (clock.wait_for_sleepers(1, 2ms)) clock.advance(150ms);
    ASSERT_EQ(w.events("sharecode:complete").size(), 1u);
    // The thread must be gone before the rows below are added, so that it cannot work on the queue
    // while the test counts it.
    thread.request_stop();
    thread.join();

    // With the starting code resolved by the walk, one more waiting and one set to failed, the
    // status must report 3 = 1 + 1 + 1.
    queue(code_ending('f'), 1'699'998'000);
    queue(code_ending('h'), 1'699'998'000);
    w.exec("UPDATE sharecode_queue SET resolved = 2 WHERE code = '" + code_ending('h') + "'");
    auto status = w.fx.shell.invoke("sharecode_walk_status");
    ASSERT_TRUE(status.ok) << status.json;
    EXPECT_EQ(json::parse(status.json),
              (json{{"cursor", SyncWorld::kStartCode}, {"totalDiscovered", 3}, {"totalResolved", 1}, {"totalPending", 1},
                    {"totalFailed", 1}, {"running", false}, {"cs2Blocked", false}, {"lastError", nullptr}}));
    // Checked on the raw text, because parsing sorts the keys and hides their order.
    EXPECT_TRUE(status.json.starts_with(R"({"cursor":)")) << "keys in their order";
}

}  // namespace
}  // namespace qivo::sync
