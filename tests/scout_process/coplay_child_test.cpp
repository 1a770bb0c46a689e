// The co-play child role: the program itself run against the fake Steam
// client library, and the parent that starts it and reads its answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "core/clock.hpp"
#include "core/workers.hpp"
#include "scout/coplay_collect.hpp"
#include "scout/coplay_run.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using qivo::testing::EnvChange;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;
namespace fs = std::filesystem;

// Each variant is a folder with its own steam_api64.dll. The ones named "no_..." lead to the
// errors about a missing function that SessionErrors expects.
fs::path fake_steam_library(const std::string& variant = "full") {
    return fs::path(QIVO_FAKE_STEAM_DIR) / variant / "steam_api64.dll";
}

// A file that does not exist gives no lines, so a record that the fake library never started looks
// the same as an empty one.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream in(qivo::testing::read_file(file).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Compares whole lines, so "init" does not count "init_message" and an id must match to its last
// digit.
long count_of(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

constexpr std::uint32_t kSelf = 12345;
const std::uint64_t kOwnId = steam_id64_of_account(kSelf);
std::string id(std::uint64_t n) { return std::to_string(n); }
// Distinct ids above the Steam base: player(1) has account id 1000 + 1 = 1001, well away from
// kSelf.
std::string player(int n) { return id(kSteamId64Base + 1000 + static_cast<std::uint64_t>(n)); }

// The pointer leads into r.entries and holds only as long as r does. Null means that the player
// was not kept.
const CoplayEntry* entry_of(const CoplayChildResult& r, const std::string& steam_id) {
    for (const auto& e : r.entries)
        if (e.steam_id64 == steam_id) return &e;
    return nullptr;
}

// Keeps the order of the answer, so comparing with a list also checks the sorting.
std::vector<std::string> ids_of(const CoplayChildResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.steam_id64);
    return out;
}

// One child started directly with its own script and variables, so that
// several run at once.
struct DirectRun {
    // dir has to be declared first, since both paths are built from it. Each run has its own
    // folder, so children running side by side do not share a script, a record or a data folder.
    TempDir dir;
    fs::path script = dir / "script.txt";
    fs::path record = dir / "record.txt";

    qivo::testing::ProcessResult run(const std::string& script_text, const std::map<std::string, std::string>& vars,
                                     const fs::path& library = fake_steam_library()) {
        write_file(script, script_text);
        // The variables go into a change handed to this one child. Setting them in the test
        // process would mix up the runs, which share its environment.
        EnvChange env = qivo::testing::app_env((dir / "data").string());
        // The name is set below, so it is taken off the unset list; no name should stand in both
        // lists.
        std::erase(env.unset, std::string("QIVO_COPLAY_DLL"));
        // Values from the surrounding shell must not reach the child. A scenario that leaves one
        // of these out therefore tests the child's default, and the loop over vars brings back
        // those it does give.
        for (const char* name : {"QIVO_COPLAY_SELF", "QIVO_COPLAY_RECENT", "QIVO_COPLAY_STARTED", "QIVO_COPLAY_APPID"})
            env.unset.push_back(name);
        env.set["QIVO_COPLAY_DLL"] = library.string();
        env.set["QIVO_FAKE_STEAM_SCRIPT"] = script.string();
        env.set["QIVO_FAKE_STEAM_RECORD"] = record.string();
        for (const auto& [k, v] : vars) {
            env.set[k] = v;
            std::erase(env.unset, k);
        }
        return qivo::testing::run_process(QIVO_EXE, {}, env, 30s);
    }
};

// The check receives the parsed answer and the lines the fake library recorded, so a scenario can
// test both what was returned and which calls led to it.
struct Scenario {
    std::string name;
    std::string script;
    std::map<std::string, std::string> vars;
    std::function<void(const CoplayChildResult&, const std::vector<std::string>& record)> check;
};

// Runs every scenario in its own child, all at once, and checks each answer.
void run_scenarios(std::vector<Scenario>& scenarios) {
    // The objects are held by pointer because the threads keep their addresses while the vector
    // grows. runs is also declared before results: on an early return the futures are destroyed
    // first and wait for their threads, which still use these objects.
    std::vector<std::unique_ptr<DirectRun>> runs;
    std::vector<std::future<qivo::testing::ProcessResult>> results;
    for (const auto& s : scenarios) {
        runs.push_back(std::make_unique<DirectRun>());
        // The launch policy forces a thread at once; a deferred task would not start until get(),
        // and the children would run one after another. s refers into scenarios, which must not
        // change until the results are in.
        results.push_back(std::async(std::launch::async, [run = runs.back().get(), &s] { return run->run(s.script, s.vars); }));
    }
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        SCOPED_TRACE(scenarios[i].name);
        auto r = results[i].get();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("@@QIVOCOPLAY@@ OK {")) << r.out;
        // Standard output is the channel to the parent, so anything else printed there would break
        // the rule of one answer line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "exactly one line: " << r.out;
        auto parsed = read_coplay_child_output(r.out);
        // A failed assertion here leaves the helper, so the scenarios after it are not checked.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        scenarios[i].check(*parsed, lines_of(runs[i]->record));
    }
}

TEST(CoplayChild, RealChildThroughTheParent) {
    TempDir dir;
    const fs::path script = dir / "script.txt", record = dir / "record.txt";
    const std::string a = player(1), f = player(2);
    const std::string lobby = "109775241000000001";
    // Alice was met 100 seconds ago and is no friend. Fiona is a friend whose lobby also holds the
    // user, but she has no co-play entry. The user's own name contains quotes, to be carried
    // through the JSON of the answer.
    write_file(script, "coplay " + a + " 730 now-100\nname " + a + " Alice\n" +  //
                           "friend " + f + " 730 0x0A000001 27015 " + lobby + "\nname " + f + " Fiona\n" +
                           "lobby " + lobby + " " + id(kOwnId) + " " + f + "\nself_name Me \"quoted\"\n");
    // Here the parent starts the child itself, so the script and record paths are set in this
    // process and inherited.
    ScopedEnv script_env("QIVO_FAKE_STEAM_SCRIPT", script.c_str());
    ScopedEnv record_env("QIVO_FAKE_STEAM_RECORD", record.c_str());
    ScopedEnv appid("QIVO_COPLAY_APPID", nullptr);

    ::testing::internal::CaptureStderr();
    auto result = run_coplay_child(fake_steam_library(), kSelf, 10800, std::nullopt, fs::path(QIVO_EXE));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(err.find("[coplay] read in child: 3 roster + 1 friends \u2014 Qivo's main process stays off appid 730\n"),
              std::string::npos)
        << err;

    ASSERT_EQ(result->entries.size(), 3u);
    // Alice is 100 seconds old and the other two are at 0, so she must come last. The order of
    // those two is left open, which is why they are looked up by id.
    EXPECT_EQ(result->entries.back().steam_id64, a) << "newest first: the party and the user carry now";
    const CoplayEntry* alice = entry_of(*result, a);
    const CoplayEntry* fiona = entry_of(*result, f);
    const CoplayEntry* me = entry_of(*result, id(kOwnId));
    ASSERT_TRUE(alice && fiona && me);
    EXPECT_EQ(alice->persona, "Alice");
    EXPECT_EQ(alice->seconds_ago, 100);
    EXPECT_FALSE(alice->from_party);
    EXPECT_EQ(alice->account_id, 1001u);
    EXPECT_EQ(fiona->persona, "Fiona");
    EXPECT_TRUE(fiona->from_party);
    EXPECT_EQ(fiona->seconds_ago, 0);
    // The address 0x0A000001 is read from its highest byte: 0A, 00, 00, 01 gives 10.0.0.1.
    EXPECT_EQ(fiona->server_endpoint, "10.0.0.1:27015");
    EXPECT_TRUE(me->is_self);
    // The user is in the lobby as well, but is marked as self and not as a party member.
    EXPECT_FALSE(me->from_party);
    EXPECT_EQ(me->persona, "Me \"quoted\"");
    EXPECT_EQ(me->account_id, kSelf);
    EXPECT_EQ(result->friends, (std::vector<CoplayFriend>{{f, "Fiona"}}));

    const auto rec = lines_of(record);
    EXPECT_EQ(count_of(rec, "appid 730|730"), 1);
    EXPECT_EQ(count_of(rec, "run_callbacks"), 15 + 10) << "both name waits ran";
    EXPECT_EQ(count_of(rec, "request_user_information " + a), 1);
    EXPECT_EQ(count_of(rec, "request_user_information " + id(kOwnId)), 1);
    EXPECT_EQ(count_of(rec, "request_user_information " + f), 2) << "for the entries, then for the friends list";
    ASSERT_FALSE(rec.empty());
    // Nothing may be called in the library after its shutdown, so that has to be the last line
    // recorded.
    EXPECT_EQ(rec.back(), "shutdown");
    auto first_accessor = std::find_if(rec.begin(), rec.end(), [](const auto& l) { return l.starts_with("friends_accessor"); });
    ASSERT_NE(first_accessor, rec.end());
    // v018 is tried first and works here; the order of the fallbacks is checked in SessionErrors.
    EXPECT_EQ(*first_accessor, "friends_accessor v018");
}

TEST(CoplayChild, WhoIsKept) {
    // One hour ago by the real clock, used for the absolute times in the map start scenario.
    const std::int64_t start = unix_now_secs() - 3600;
    const std::string lobby = "109775241000000001", lobby2 = "109775241000000002";
    const std::string own = id(kOwnId), self_var = std::to_string(kSelf);
    std::string twenty;
    // player(i) was met i seconds ago, so player(1) is the newest and player(20) the oldest.
    for (int i = 1; i <= 20; ++i) twenty += "coplay " + player(i) + " 730 now-" + std::to_string(i) + "\n";
    const std::string f = player(50), p = player(51), q = player(52);
    // f was met 30 seconds ago and shares a lobby with the user and p, who has no co-play entry.
    // Two scenarios use this script and differ in whether the child is told the user's own id.
    const std::string party_script = "coplay " + f + " 730 now-30\nfriend " + f + " 730 0 0 " + lobby + "\nlobby " +
                                     lobby + " " + f + " " + own + " " + p + "\nself_name Me\n";

    std::vector<Scenario> scenarios = {
        {"co-play times around now with no window",
         "coplay " + player(1) + " 730 0\ncoplay " + player(2) + " 730 now+60\ncoplay " + player(3) +
             " 730 now+61\ncoplay " + player(4) + " 730 now\ncoplay " + player(5) + " 730 now-1\ncoplay " + player(6) +
             " 440 now\n",
         {},
         [&](const CoplayChildResult& r, const auto&) {
             // With a window of 0 a player met one second ago is already too old. Times up to 60
             // seconds ahead are accepted and 61 is not; a time of 0 and another app id are
             // dropped as well.
             EXPECT_EQ(ids_of(r), (std::vector<std::string>{player(2), player(4)}));
             ASSERT_EQ(r.entries.size(), 2u);
             // A time in the future gives a negative age, which is passed on and not raised to 0.
             EXPECT_EQ(r.entries[0].seconds_ago, -60);
             EXPECT_EQ(r.entries[1].seconds_ago, 0);
             EXPECT_TRUE(r.friends.empty());
         }},
        {"map start margin whatever the window",
         "coplay " + player(1) + " 730 " + std::to_string(start - 180) + "\ncoplay " + player(2) + " 730 " +
             std::to_string(start - 181) + "\n",
         {{"QIVO_COPLAY_STARTED", std::to_string(start)}, {"QIVO_COPLAY_RECENT", "10"}},
         [&](const CoplayChildResult& r, const auto&) {
             // The start time reaches back 180 seconds: start - 180 is kept and start - 181 is
             // not. Both lie more than 3700 seconds back, so the window of 10 seconds would have
             // dropped them; a given start replaces it.
             EXPECT_EQ(ids_of(r), (std::vector<std::string>{player(1)}));
         }},
        {"twenty eligible give the eighteen newest", twenty, {{"QIVO_COPLAY_RECENT", "10800"}},
         [&](const CoplayChildResult& r, const auto&) {
             std::vector<std::string> expected;
             // The cut comes after sorting by age, so players 19 and 20, the oldest, are the ones
             // lost.
             for (int i = 1; i <= 18; ++i) expected.push_back(player(i));
             EXPECT_EQ(ids_of(r), expected);
         }},
        {"party member in co-play, party only, and the user", party_script,
         {{"QIVO_COPLAY_SELF", self_var}, {"QIVO_COPLAY_RECENT", "10800"}},
         [&](const CoplayChildResult& r, const auto&) {
             ASSERT_EQ(r.entries.size(), 3u);
             EXPECT_EQ(r.entries.back().steam_id64, f);
             EXPECT_TRUE(r.entries.back().from_party);
             EXPECT_EQ(r.entries.back().seconds_ago, 30) << "its co-play time";
             const CoplayEntry* member = entry_of(r, p);
             ASSERT_NE(member, nullptr);
             EXPECT_TRUE(member->from_party);
             // p is known from the lobby alone and so counts as present now.
             EXPECT_EQ(member->seconds_ago, 0);
             const CoplayEntry* me = entry_of(r, own);
             ASSERT_NE(me, nullptr);
             EXPECT_TRUE(me->is_self);
             EXPECT_FALSE(me->from_party);
             EXPECT_EQ(me->persona, "Me");
         }},
        {"no own id: no party, no self", party_script, {{"QIVO_COPLAY_RECENT", "10800"}},
         [&](const CoplayChildResult& r, const auto& rec) {
             // The same script without an own id: the lobby cannot be recognised as the user's, so
             // f stays as an ordinary co-play entry and p is missing.
             ASSERT_EQ(ids_of(r), (std::vector<std::string>{f}));
             EXPECT_FALSE(r.entries[0].from_party);
             EXPECT_FALSE(r.entries[0].is_self);
             // The lobby is not even asked for its members when the own id is unknown.
             EXPECT_EQ(std::count_if(rec.begin(), rec.end(), [](const auto& l) { return l.starts_with("lobby_members"); }), 0);
         }},
        {"lobbies of 1 or 11, without the user, and one shared by two friends",
         "friend " + player(60) + " 730 0 0 " + lobby + "\nlobby " + lobby + " " + player(60) + "\n" +  //
             "friend " + player(61) + " 730 0 0 " + lobby2 + "\nlobby " + lobby2 + " " + own + " " + player(61) + " " +
             player(70) + " " + player(71) + " " + player(72) + " " + player(73) + " " + player(74) + " " + player(75) +
             " " + player(76) + " " + player(77) + " " + player(78) + "\n" +  //
             "friend " + player(62) + " 730 0 0 109775241000000003\nlobby 109775241000000003 " + player(62) + " " + q +
             "\n" +  //
             "friend " + player(63) + " 730 0 0 109775241000000004\nfriend " + player(64) +
             " 730 0 0 109775241000000004\nlobby 109775241000000004 " + player(63) + " " + own + " " + player(64) + "\n",
         {{"QIVO_COPLAY_SELF", self_var}},
         [&](const CoplayChildResult& r, const auto& rec) {
             // These players all carry the same time, so the ids are sorted before comparing. The
             // second lobby counts the user, player 61 and players 70 to 78, which makes 11 and is
             // refused. The third has two members but not the user. The last has three with the
             // user among them, and is the one that counts.
             auto ids = ids_of(r);
             std::sort(ids.begin(), ids.end());
             std::vector<std::string> expected = {own, player(63), player(64)};
             std::sort(expected.begin(), expected.end());
             EXPECT_EQ(ids, expected);
             EXPECT_EQ(count_of(rec, "lobby_members 109775241000000004"), 1) << "examined once";
         }},
        {"server endpoints and friends without names",
         "coplay " + player(1) + " 730 now-10\nfriend " + player(1) + " 730 0x0A000001 27015 0\nname " + player(1) +
             " Gus\n" +  //
             "coplay " + player(2) + " 730 now-20\nfriend " + player(2) + " 730 0 27015 0\nname " + player(2) + "\n" +
             "friend " + player(3) + " 730 0 0 0\n" +  //
             "friend " + player(4) + " 440 0x0A000002 27015 0\nname " + player(4) + " Other game\n",
         {{"QIVO_COPLAY_RECENT", "60"}},
         [&](const CoplayChildResult& r, const auto&) {
             // Players 3 and 4 are friends without a co-play entry or a lobby, so they do not
             // become entries.
             ASSERT_EQ(ids_of(r), (std::vector<std::string>{player(1), player(2)}));
             EXPECT_EQ(r.entries[0].server_endpoint, "10.0.0.1:27015");
             EXPECT_EQ(r.entries[1].server_endpoint, std::nullopt) << "address 0";
             EXPECT_EQ(r.entries[1].persona, "") << "entries keep players without a name";
             // Player 2 has an empty name, player 3 has none, and player 4 is in app 440, which
             // leaves one friend to list.
             EXPECT_EQ(r.friends, (std::vector<CoplayFriend>{{player(1), "Gus"}}));
         }},
    };
    run_scenarios(scenarios);
}

TEST(CoplayChild, EnvironmentVariables) {
    const std::string own = id(kOwnId);
    std::vector<Scenario> scenarios;
    // Spaces around the number and a leading plus sign are accepted, and both spellings give
    // account 12345.
    for (const char* self : {" 12345 ", "+12345"})
        scenarios.push_back({std::string("self '") + self + "'", "", {{"QIVO_COPLAY_SELF", self}},
                             [own](const CoplayChildResult& r, const auto&) {
                                 ASSERT_EQ(ids_of(r), std::vector<std::string>{own});
                                 EXPECT_EQ(r.entries[0].account_id, kSelf);
                                 EXPECT_EQ(r.entries[0].persona, "") << "no own name set";
                             }});
    // A sign, trailing letters, and 2^32, one more than 32 bits can hold, each read as no own id.
    // With an empty script that leaves no entries.
    for (const char* self : {"-1", "12a", "4294967296"})
        scenarios.push_back({std::string("self '") + self + "'", "", {{"QIVO_COPLAY_SELF", self}},
                             [](const CoplayChildResult& r, const auto&) { EXPECT_TRUE(r.entries.empty()); }});
    // The four times lie on both sides of two limits: the age 0 for an absent window, and the age
    // -5 for a negative one.
    const std::string recent_script = "coplay " + player(1) + " 730 now+5\ncoplay " + player(2) + " 730 now+4\ncoplay " +
                                      player(3) + " 730 now\ncoplay " + player(4) + " 730 now-1\n";
    scenarios.push_back({"recent absent reads as 0", recent_script, {},
                         [](const CoplayChildResult& r, const auto&) {
                             EXPECT_EQ(ids_of(r), (std::vector<std::string>{player(1), player(2), player(3)}));
                         }});
    scenarios.push_back({"recent -5", recent_script, {{"QIVO_COPLAY_RECENT", "-5"}},
                         [](const CoplayChildResult& r, const auto&) {
                             // With a window of -5 the age must be -5 or less. now+5 has age -5
                             // and stays; now+4 has age -4 and goes.
                             EXPECT_EQ(ids_of(r), (std::vector<std::string>{player(1)}));
                         }});
    // A value is passed on with its spaces, but one made of nothing but spaces counts as absent
    // and gives 730. The recorded line shows the value twice, each time as the child set it.
    const std::pair<std::optional<std::string>, std::string> appids[] = {
        {" 440 ", "appid  440 | 440 "}, {"  ", "appid 730|730"}, {std::nullopt, "appid 730|730"}};
    for (const auto& [value, line] : appids) {
        std::map<std::string, std::string> vars;
        // An empty optional adds no variable, and DirectRun has already put the name on the unset
        // list.
        if (value) vars["QIVO_COPLAY_APPID"] = *value;
        scenarios.push_back({"appid '" + value.value_or("(unset)") + "'", "", vars,
                             [line](const CoplayChildResult&, const auto& rec) { EXPECT_EQ(count_of(rec, line), 1); }});
    }
    run_scenarios(scenarios);
}

TEST(CoplayChild, SessionErrors) {
    TempDir dir;
    const fs::path script = dir / "script.txt", record = dir / "record.txt";
    ScopedEnv script_env("QIVO_FAKE_STEAM_SCRIPT", script.c_str());
    ScopedEnv record_env("QIVO_FAKE_STEAM_RECORD", record.c_str());
    write_file(dir / "not_a_library.dll", "MZ this is no library");
    // The two flags give the point at which the session stopped. A missing InitFlat or
    // RunCallbacks is noticed before anything is initialised. A refused InitFlat is recorded but
    // needs no shutdown, while any failure after a successful one must still shut the library
    // down.
    struct Case {
        std::string name;
        fs::path library;
        std::string script;
        std::string error;
        bool initialised;
        bool shut_down;
    } cases[] = {
        {"missing file", dir / "absent" / "steam_api64.dll", "",
         "steam_api64.dll not found at " + (dir / "absent" / "steam_api64.dll").string(), false, false},
        {"not a library", dir / "not_a_library.dll", "", "load steam_api64.dll: LoadLibraryExW failed", false, false},
        {"no InitFlat", fake_steam_library("no_SteamAPI_InitFlat"), "", "SteamAPI_InitFlat missing", false, false},
        {"no RunCallbacks", fake_steam_library("no_SteamAPI_RunCallbacks"), "", "RunCallbacks missing", false, false},
        {"InitFlat refused", fake_steam_library(), "init 1\ninit_message no user\n",
         "SteamAPI_InitFlat failed (result 1): no user \u2014 is Steam running and logged in?", true, false},
        {"no friends accessor", fake_steam_library("no_friends_accessors"), "",
         "could not acquire ISteamFriends (no flat accessor resolved)", true, true},
        {"every friends accessor null", fake_steam_library(),
         "friends_accessor v018 null\nfriends_accessor v017 null\nfriends_accessor v019 null\nfriends_accessor v016 null\n",
         "could not acquire ISteamFriends (no flat accessor resolved)", true, true},
        {"no GetCoplayFriend", fake_steam_library("no_SteamAPI_ISteamFriends_GetCoplayFriend"), "",
         "GetCoplayFriend missing", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record must not carry lines over from the case before, or the counts below would be
        // wrong. Removing a file that is not there is no error.
        fs::remove(record);
        write_file(script, c.script);
        auto result = run_coplay_child(c.library, kSelf, 10800, std::nullopt, fs::path(QIVO_EXE));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        const auto rec = lines_of(record);
        EXPECT_EQ(count_of(rec, "init"), c.initialised ? 1 : 0);
        EXPECT_EQ(count_of(rec, "shutdown"), c.shut_down ? 1 : 0);
        if (c.shut_down) {
            EXPECT_EQ(rec.back(), "shutdown");
        }
        if (c.name == "every friends accessor null") {
            std::vector<std::string> tried;
            for (const auto& l : rec)
                if (l.starts_with("friends_accessor ")) tried.push_back(l.substr(17));
            // With each accessor returning null the child goes through the whole list, and the
            // order in which it tries the versions is part of the check. The prefix cut off is 17
            // characters long, space included.
            EXPECT_EQ(tried, (std::vector<std::string>{"v018", "v017", "v019", "v016"}));
        }
    }
}

// A stand-in child: a shell script that prints what a test gives it.
fs::path script_child(const TempDir& dir, const std::string& body) {
    const fs::path path = dir / "child.sh";
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(CoplayParent, ReadsTheLastMarkedLineOfEverythingTheChildWrites) {
    TempDir dir;
    const fs::path library = dir / "steam_api64.dll";
    // The bodies test the parent's reading alone, with no Steam library involved. The large
    // outputs exceed what a pipe holds, so a parent that stopped reading either stream would leave
    // the child blocked before its marked line. In the first case an ERR line comes before the OK
    // line, and the later one counts.
    struct Case {
        const char* name;
        std::string body;
        std::string expected;  // the error, or "ok <n entries>"
    } cases[] = {
        {"two marked lines, CRLF, a lot on standard error",
         "head -c 1000000 /dev/zero >&2\n"
         "printf '@@QIVOCOPLAY@@ ERR first\\r\\nnoise\\n@@QIVOCOPLAY@@ OK {\"entries\":[],\"friends\":[[\"1\",\"x\"]]}\\r\\n'",
         "ok 0"},
        {"empty object", "printf '@@QIVOCOPLAY@@ OK {}\\n'", "parse coplay result: missing field `entries`"},
        {"repeated key", "printf '@@QIVOCOPLAY@@ OK {\"entries\":[],\"entries\":[],\"friends\":[]}\\n'",
         "parse coplay result: duplicate field `entries`"},
        {"bare OK", "printf '@@QIVOCOPLAY@@ OK \\n'", "coplay child: unrecognized result"},
        {"no marker", "echo hello; exit 3", "coplay child produced no result"},
        {"error text", "printf '@@QIVOCOPLAY@@ ERR serialize: broken\\n'", "serialize: broken"},
        {"the marked line after 6 MB of other output, an overlong line among it",
         "head -c 6000000 /dev/zero | tr '\\0' 'x'; echo; head -c 5000000 /dev/zero | tr '\\0' '@'; echo\n"
         "printf '@@QIVOCOPLAY@@ OK {\"entries\":[],\"friends\":[[\"1\",\"x\"]]}\\nafter\\n'",
         "ok 0"},
        {"invalid UTF-8 in a persona",
         "printf '@@QIVOCOPLAY@@ OK {\"entries\":[],\"friends\":[[\"1\",\"a\\377b\"]]}\\n'", "ok 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_coplay_child(library, std::nullopt, 0, std::nullopt, script_child(dir, c.body));
        if (c.expected.starts_with("ok ")) {
            ASSERT_TRUE(result.has_value()) << result.error();
            // What follows "ok " is the expected number of entries. The scripts that succeed send
            // one friend each, which shows that the answer was parsed and not just defaulted.
            EXPECT_EQ(std::to_string(result->entries.size()), c.expected.substr(3));
            ASSERT_EQ(result->friends.size(), 1u);
            if (std::string(c.name).starts_with("invalid")) {
                // The byte \377 is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD.
                // The literal is split because b is a hex digit and would otherwise be taken into
                // the escape before it.
                EXPECT_EQ(result->friends[0].second, "a\xEF\xBF\xBD" "b");
            }
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.expected);
        }
    }
}

TEST(CoplayParent, QuittingTheProgramKillsAndReapsTheChild) {
    TempDir dir;
    const fs::path pid_file = dir / "pid";
    // exec puts sleep in the place of the shell, so the pid written to the file is that of the
    // process to be killed. A sleep started as the shell's own child could outlive it.
    const fs::path child = script_child(dir, "echo $$ > " + pid_file.string() + "\nexec sleep 600");
    WorkerSet workers;  // what the program stops when it quits
    auto result = std::async(std::launch::async, [&] {
        // The last argument is the stop token that workers.stop_all() sets off, so the wait ends
        // long before the child would finish.
        return run_coplay_child(dir / "lib.dll", std::nullopt, 0, std::nullopt, child, kCoplayChildDeadline,
                                Clock::system(), workers.stop_token());
    });
    std::optional<pid_t> pid;
    // Waits up to 1000 * 10 ms, about ten seconds, for the child to start. The newline at the end
    // shows that the whole number has been written, since the file exists before its content does.
    for (int i = 0; i < 1000 && !pid; ++i) {
        if (auto text = qivo::testing::read_file(pid_file); text && text->ends_with('\n')) pid = std::stoi(*text);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(pid.has_value());
    workers.stop_all();
    auto r = result.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "coplay child produced no result");
    // Signal 0 sends nothing and just tests whether the pid exists. A killed child that nobody
    // waited for would still be found, so the failure proves that it was reaped too.
    EXPECT_NE(::kill(*pid, 0), 0) << "the child is killed and reaped";
}

TEST(CoplayParent, PassesItsVariablesAndNullInput) {
    TempDir dir;
    const fs::path seen = dir / "seen.txt";
    // The form ${NAME-unset} prints "unset" for a missing variable but nothing for an empty one,
    // so the test can tell them apart. cat copies standard input into the same file: any input
    // would show up after the last line, and an input left open would keep the child from ending.
    const fs::path child = script_child(
        dir, "{ echo \"dll=$QIVO_COPLAY_DLL\"; echo \"recent=$QIVO_COPLAY_RECENT\"; echo \"self=${QIVO_COPLAY_SELF-unset}\"; "
             "echo \"started=${QIVO_COPLAY_STARTED-unset}\"; echo \"inherited=$QIVO_TEST_INHERITED\"; cat; } > " +
                 seen.string() + "\nprintf '@@QIVOCOPLAY@@ OK {\"entries\":[],\"friends\":[]}\\n'");
    ScopedEnv inherited("QIVO_TEST_INHERITED", "yes");
    // An absent own id or start time must leave its variable out altogether, while the window is
    // passed even when negative, as the second call shows.
    ASSERT_TRUE(run_coplay_child(dir / "lib.dll", std::nullopt, 10800, std::nullopt, child).has_value());
    EXPECT_EQ(qivo::testing::read_file(seen).value_or(""), "dll=" + (dir / "lib.dll").string() +
                                                               "\nrecent=10800\nself=unset\nstarted=unset\ninherited=yes\n");
    ASSERT_TRUE(run_coplay_child(dir / "lib.dll", 7u, -5, 1700000000, child).has_value());
    EXPECT_EQ(qivo::testing::read_file(seen).value_or(""), "dll=" + (dir / "lib.dll").string() +
                                                               "\nrecent=-5\nself=7\nstarted=1700000000\ninherited=yes\n");
}

TEST(CoplayParent, AChildThatNeverAnswersIsKilledAtTheDeadline) {
    TempDir dir;
    const fs::path script = dir / "script.txt", record = dir / "record.txt";
    write_file(script, "init hang\n");
    ScopedEnv script_env("QIVO_FAKE_STEAM_SCRIPT", script.c_str());
    ScopedEnv record_env("QIVO_FAKE_STEAM_RECORD", record.c_str());
    // The shorter deadline replaces the default, and leaves the real program time to start and
    // load the library before it is killed.
    auto result = run_coplay_child(fake_steam_library(), kSelf, 10800, std::nullopt, fs::path(QIVO_EXE), 6000ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "coplay child produced no result");
    const auto rec = lines_of(record);
    EXPECT_EQ(count_of(rec, "init"), 1) << "it was inside SteamAPI_InitFlat";
    ASSERT_FALSE(rec.empty());
    ASSERT_TRUE(rec.front().starts_with("load "));
    // The fake library's first record is "load " and the pid of the process that loaded it, which
    // is how the test learns the child's pid. The number starts after those five characters.
    const pid_t pid = std::stoi(rec.front().substr(5));
    EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped";
}

TEST(CoplayParent, StartFailures) {
    TempDir dir;
    auto result = run_coplay_child(dir / "lib.dll", std::nullopt, 0, std::nullopt, dir / "no_such_program");
    ASSERT_FALSE(result.has_value());
    // A program that cannot be started comes back as an error, not as an exception. Just the
    // prefix is compared, because the rest depends on the system.
    EXPECT_TRUE(result.error().starts_with("spawn coplay child: ")) << result.error();
}

}  // namespace
}  // namespace qivo::scout
