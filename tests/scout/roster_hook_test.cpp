// The roster's game-state hook on a real roster state and game-state record:
// when a new match resets the roster, what the reset clears and keeps, the
// scout log line, the console-log floor and the republished roster.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "../game/steam_tree.hpp"
#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "game/steam_locate.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/registry.hpp"
#include "scout/roster.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_state.hpp"
#include "scout/scout_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kOwn = "76561198012345678";
// A std::string and not a char pointer like the constant above, because the reset test adds it
// straight to a string literal, and two pointers cannot be added.
const std::string kTail = " \u2014 roster reset; holding for this match's first TAB.";

// Runs the hook against records that the test shares with the application: the constructor
// registers gsi_ and state_, and the tests then read and seed them directly. Log lines and events
// pile up over a test, so two cursors, log_seen_ and events_seen_, let each step look at only what
// it caused.
class RosterHook : public ::testing::Test {
protected:
    RosterHook() : app_(shell_, web::AppContext{}, clock_) {
        app_.states().put(gsi_);
        app_.states().put(state_);
        // The floor is reached without the application or the fixture, so a value left by one test
        // would otherwise carry into the next.
        console_log_floor().store(0);
    }

    // One post: the scores go into the game state the hook reads, the rest
    // is what the post handler hands over.
    void post(const std::string& map, json ct, json t, std::optional<std::string> mode = "competitive",
              std::optional<std::string> side = "CT", std::optional<std::string> id = kOwn) {
        {
            // The block ends the lock before the hook runs; the hook reads this same game state,
            // so the mutex must not be held across the call.
            std::lock_guard lock(gsi_->state_mu);
            *gsi_->state = {{"map", {{"name", map}, {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}}};
        }
        roster_on_gsi_state(app_, std::move(id), std::move(side), std::move(mode), map);
    }

    // The scout log lines written since the last call.
    std::vector<std::string> new_log_lines() {
        std::vector<std::string> out;
        // A log file that does not exist yet reads as empty text, so asking before the first reset
        // gives no lines instead of an error.
        const std::string text = qivo::testing::read_file(tmp_ / "qivo" / std::string(kScoutLogFile)).value_or("");
        std::size_t start = log_seen_;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        // The cursor stops just behind the last newline. A line without its newline is not
        // returned and not skipped either: the next call starts at its first character.
        log_seen_ = start;
        return out;
    }
    // The "roster:updated" payloads emitted since the last call.
    std::vector<json> new_publishes() {
        std::vector<json> out;
        auto events = shell_.events();
        for (std::size_t i = events_seen_; i < events.size(); ++i)
            if (events[i].event == "roster:updated") out.push_back(json::parse(events[i].payload));
        // Moves past events of other names too, so a later call never looks at them again.
        events_seen_ = events.size();
        return out;
    }
    RosterSession session() {
        // The copy is made under the lock, so the caller can check field after field without
        // holding it.
        std::lock_guard lock(state_->session_mu);
        return state_->session;
    }
    template <class F>
    void change_session(F&& change) {
        std::lock_guard lock(state_->session_mu);
        change(state_->session);
    }

    qivo::testing::TempDir tmp_;
    // Declared after tmp_, whose path it reads, and before app_, so the variable already points
    // into the temporary directory when the application is built. This is where new_log_lines
    // looks for the log.
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    platform::HeadlessShell shell_;
    // No test here moves this clock, which is why 1700000000 is both the stamp in the log lines
    // and the fetchedAt of the published roster.
    ManualClock clock_;
    app::App app_;
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<RosterState> state_ = std::make_shared<RosterState>();
    std::size_t log_seen_ = 0;
    std::size_t events_seen_ = 0;
};

TEST_F(RosterHook, NewMatchOnAnotherMapOrALowerRoundTotal) {
    struct Step {
        std::string map;
        json ct, t;
        const char* reason;  // nullptr: the same match
    };
    // The steps build on each other, since a post is judged against the one before it, so their
    // order matters. The round total is the sum of both scores: 3:2 and 2:3 both give 5 and are
    // the same match, 3:3 gives 6, and 0:0 then falls below 6. An empty map is no change at the
    // start, but it is one after de_inferno.
    const Step steps[] = {
        {"", 0, 0, nullptr},  // no map yet: nothing to reset
        {"de_mirage", 0, 0, "map change"},
        {"de_mirage", 1, 0, nullptr},
        {"de_mirage", 3, 2, nullptr},
        {"de_mirage", 2, 3, nullptr},
        {"de_mirage", 3, 3, nullptr},
        {"de_mirage", 0, 0, "same-map requeue: round total reset"},
        {"de_inferno", 7, 5, "map change"},
        // A score that is not an integer counts 0: 2 is below 12.
        {"de_inferno", "9", 2, "same-map requeue: round total reset"},
        {"de_inferno", 9.0, 2, nullptr},  // a float counts 0 as well: 2 is not below 2
        {"", 1, 1, "map change"},
        {"de_\"odd\\map\n", 0, 0, "map change"},
    };
    // A marker other than the constructor's 0, so any write to the floor would show. This test
    // registers no platform registry through which the game's folder could be found.
    console_log_floor().store(77);
    std::uint64_t resets = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.map + " " + s.ct.dump() + ":" + s.t.dump());
        post(s.map, s.ct, s.t);
        if (s.reason) ++resets;
        // The generation goes up by exactly one for a reset and stays put for any other post.
        EXPECT_EQ(state_->generation.load(), resets);
        EXPECT_EQ(session().map_name, s.map);
        auto lines = new_log_lines();
        if (!s.reason) {
            // The streamed part is evaluated only when the check fails, so front() is never called
            // on an empty vector.
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        std::string quoted = "\"" + s.map + "\"";
        // The log must escape the quotes, the backslash and the newline. A raw newline would split
        // the entry, and new_log_lines would return two lines instead of one.
        if (s.map == "de_\"odd\\map\n") quoted = R"("de_\"odd\\map\n")";
        EXPECT_EQ(lines, std::vector<std::string>{"[1700000000] NEW MATCH map=" + quoted + " (" + s.reason + ")" + kTail});
    }
    EXPECT_EQ(console_log_floor().load(), 77u) << "without the game's folder the floor stays";
}

TEST_F(RosterHook, ResetClearsTheMatchAndKeepsWhoTheUserIs) {
    // The game's folder with a console log that already holds a listing.
    const fs::path steam = tmp_ / "Steam";
    const fs::path cfg = qivo::testing::install_game(steam, game::kCs2DefaultInstallDir);
    const fs::path console_log = cfg.parent_path() / "console.log";
    qivo::testing::write_file(console_log, "first match\n");
    auto reg = std::make_shared<platform::HeadlessRegistry>();
    reg->set(platform::Hive::CurrentUser, game::kSteamRegistryKey, game::kSteamPathValue, steam.string());
    app_.states().put<platform::Registry>(reg);

    // Going from no map to de_mirage is itself a new match, so this post already sets the floor to
    // the size of the log: "first match" and its newline are 12 bytes.
    post("de_mirage", 4, 4, "premier", "T");
    EXPECT_EQ(console_log_floor().load(), 12u);
    const std::string old_log = "first match\nold status lines\n#end\n";
    qivo::testing::write_file(console_log, old_log);
    const auto generation = state_->generation.load();
    // Gives the session values that differ from a fresh one, so that each field the reset clears
    // can be told from one it never touched. The API key flag is set to show the opposite, that it
    // survives.
    change_session([](RosterSession& s) {
        s.has_api_key = true;
        s.status_block = StatusBlock{};
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, the b would become part of the escape.
        s.status_signature = "a\x01" "b";
        s.status_repeat_count = 3;
        s.confirmed = true;
        s.gsi_teammates = {"1"};
        s.gsi_name_ids = {{"n", "1"}};
        s.ocr_ratings = {{"1", 15000}};
        s.ocr_unranked = {"2"};
        s.ocr_resolved_attempts = 2;
        s.ocr_unresolved_attempts = 9;
        s.own_team = std::set<std::string>{"1"};
    });
    RosterPlayer someone;
    someone.steam_id64 = "1";
    state_->merged_players = {someone};
    state_->published_players = {someone};
    state_->coplay_entries = {CoplayEntry{}};
    state_->coplay_friends = {{"1", "friend"}};
    state_->encounter_cache["1"] = EncounterInfo{4, 1'600'000'000, true};
    ProfileCacheEntry not_found;  // both look-ups settled without data
    not_found.leetify_done = not_found.faceit_done = true;
    not_found.leetify_failures = not_found.faceit_failures = 6;
    ProfileCacheEntry found = not_found;  // both settled with a profile
    found.leetify = LeetifyStats{};
    found.faceit = FaceitStats{};
    ProfileCacheEntry pending;  // nothing settled yet
    pending.leetify_failures = 2;
    state_->profile_cache = {{"nf", not_found}, {"f", found}, {"p", pending}};
    // Drops the event and the log line of the first post, so the checks below count only what the
    // second one causes.
    new_publishes();
    new_log_lines();

    // Same map, but the total falls from 4 + 4 = 8 to 0 + 1 = 1, which makes it a requeue. Id,
    // side and mode stay the same, so the reset alone accounts for what changes.
    post("de_mirage", 0, 1, "premier", "T");

    EXPECT_EQ(state_->generation.load(), generation + 1);
    const RosterSession s = session();
    EXPECT_EQ(s.self_steam_id, kOwn);
    EXPECT_EQ(s.own_side, "T");
    EXPECT_EQ(s.team_size, 5u);
    EXPECT_TRUE(s.team_mode);
    EXPECT_TRUE(s.has_api_key);
    // The reset leaves the total of the new post, not 0; the next post is compared with this
    // value.
    EXPECT_EQ(s.round_total, 1);
    EXPECT_FALSE(s.status_block || s.status_signature || s.own_team || s.confirmed);
    EXPECT_EQ(s.status_repeat_count, 0u);
    EXPECT_TRUE(s.gsi_teammates.empty() && s.gsi_name_ids.empty() && s.ocr_ratings.empty() && s.ocr_unranked.empty());
    EXPECT_EQ(s.ocr_resolved_attempts + s.ocr_unresolved_attempts, 0u);

    EXPECT_TRUE(state_->merged_players.empty());
    EXPECT_TRUE(state_->coplay_entries.empty());
    EXPECT_EQ(state_->coplay_friends.size(), 1u) << "the friends in the game stay";
    EXPECT_TRUE(state_->encounter_cache.empty());
    const auto& cache = state_->profile_cache;
    // No entry is removed. Only look-ups that settled without data lose their done flags and
    // failure counts; a found profile keeps its 6 failures and the pending one its 2. The
    // assertion stops the test before at() could throw on a missing key.
    ASSERT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.at("nf").leetify_done || cache.at("nf").faceit_done) << "asked again";
    EXPECT_EQ(cache.at("nf").leetify_failures + cache.at("nf").faceit_failures, 0);
    EXPECT_TRUE(cache.at("f").leetify_done && cache.at("f").faceit_done);
    EXPECT_EQ(cache.at("f").leetify_failures, 6);
    EXPECT_EQ(cache.at("p").leetify_failures, 2);

    // The reader skips what the log held; the roster goes out empty.
    EXPECT_EQ(console_log_floor().load(), old_log.size());
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{"[1700000000] NEW MATCH map=\"de_mirage\" "
                                                        "(same-map requeue: round total reset)" + kTail});
    auto published = new_publishes();
    ASSERT_EQ(published.size(), 1u);
    // Compared as parsed JSON, so the order of the keys does not matter here.
    EXPECT_EQ(published[0], json::parse(R"({"players":[],"hasApiKey":true,"fetchedAt":1700000000,"confirmed":false})"));
    EXPECT_TRUE(state_->published_players.empty());
}

TEST_F(RosterHook, RepublishesWhenWhoOrWhatIsPlayedChanges) {
    post("de_dust2", 0, 0, std::nullopt);
    ASSERT_EQ(new_publishes().size(), 1u) << "the first map is a new match";
    struct Step {
        const char* what;
        std::optional<std::string> mode, side, id;
        std::size_t publishes;
        std::uint32_t team_size;
        bool team_mode;
    };
    // Each row is compared with the row before it. What counts is the derived team size and team
    // mode, not the mode's name: premier to competitive stays at 5 and true and publishes nothing,
    // and casual to no mode stays at 0 and false.
    const Step steps[] = {
        {"premier", "premier", "CT", kOwn, 1, 5, true},
        {"premier again", "premier", "CT", kOwn, 0, 5, true},
        {"competitive: same team size and mode", "competitive", "CT", kOwn, 0, 5, true},
        {"CT to T", "competitive", "T", kOwn, 1, 5, true},
        {"own id gone", "competitive", "T", std::nullopt, 1, 5, true},
        {"own id back", "competitive", "T", kOwn, 1, 5, true},
        {"wingman", "scrimcomp2v2", "T", kOwn, 1, 2, true},
        {"casual", "casual", "T", kOwn, 1, 0, false},
        {"no mode", std::nullopt, "T", kOwn, 0, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The total goes from 0 to 1 on the first step and then stays at 1. It never falls and the
        // map stays the same, so no step can count as a new match.
        post("de_dust2", 1, 0, s.mode, s.side, s.id);
        EXPECT_EQ(new_publishes().size(), s.publishes);
        const RosterSession now = session();
        EXPECT_EQ(now.team_size, s.team_size);
        EXPECT_EQ(now.team_mode, s.team_mode);
        EXPECT_EQ(now.own_side, s.side);
        EXPECT_EQ(now.self_steam_id, s.id);
    }
    EXPECT_EQ(state_->generation.load(), 1u) << "none of these is a new match";
    EXPECT_EQ(new_log_lines().size(), 1u);
}

}  // namespace
}  // namespace qivo::scout
