// The roster's diagnostic dump in the scout log, byte for byte.
#include "scout/roster_dump.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_state.hpp"
#include "scout/scout_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;

// The co-play times of earlier dumps live as long as the process: every test
// here uses SteamIDs of its own.
CoplayEntry entry(std::string id, std::string persona, std::int64_t time, std::int64_t ago, bool party = false) {
    CoplayEntry e;
    e.steam_id64 = std::move(id);
    e.persona = std::move(persona);
    e.coplay_time = time;
    e.seconds_ago = ago;
    e.from_party = party;
    return e;
}

// Sets just the two names of a player; the tests switch on side, party, friendliness and rating
// themselves, so a field left alone prints its default, such as side=None or rating=None.
RosterPlayer published(std::string id, std::string persona) {
    RosterPlayer p;
    p.steam_id64 = std::move(id);
    p.persona = std::move(persona);
    return p;
}

// Member order matters here. tmp_ comes first because runtime_ reads its path, and shell_ and
// clock_ come before app_ because app_ is constructed from them. Destruction runs the other way
// round, so the environment variable is handled before its directory object goes.
class RosterDump : public ::testing::Test {
protected:
    // state_ and gsi_ are declared after app_ and so do not exist yet while app_ is being
    // constructed. Registering them in the body is fine, since the body runs after the last member
    // is initialised.
    RosterDump() : app_(shell_, web::AppContext{}, clock_) {
        app_.states().put(state_);
        app_.states().put(gsi_);
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(R"({"map": {"name": "de_ancient"}})");
    }

    // Replaces the whole list, under the mutex that belongs to it. Each setter takes its own mutex
    // and lets go before returning, so none is held when roster_dump runs.
    void set_entries(std::vector<CoplayEntry> entries) {
        std::lock_guard lock(state_->coplay_entries_mu);
        state_->coplay_entries = std::move(entries);
    }
    void set_published(std::vector<RosterPlayer> players) {
        std::lock_guard lock(state_->published_mu);
        state_->published_players = std::move(players);
    }
    // Runs the change under session_mu on the live session, in place: what an earlier call set and
    // this one does not touch stays for the next dump.
    template <class F>
    void session(F&& change) {
        std::lock_guard lock(state_->session_mu);
        change(state_->session);
    }
    fs::path log() const { return tmp_ / "qivo" / std::string(kScoutLogFile); }
    // What the next dump appends to the log.
    std::string dump() {
        // A log that does not exist yet reads as an empty string, so the first dump returns the
        // whole file.
        const std::string before = qivo::testing::read_file(log()).value_or("");
        roster_dump(app_);
        const std::string after = qivo::testing::read_file(log()).value_or("");
        // Compares the old content with the start of the new one, which fails if a dump rewrites
        // or truncates the log rather than appending to it.
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        return after.substr(before.size());
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_;
    std::shared_ptr<RosterState> state_ = std::make_shared<RosterState>();
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
};

// Without a listing the expected count is twice the team size, 2 x 5 = 10. Seven published players
// fall short of it, which puts the red flag on the FINAL line.
TEST_F(RosterDump, CompetitiveWithoutAListingFlagsAnIncompleteRoster) {
    // The first name has 30 characters and is cut to the column's 22, ending at V. The second is
    // padded by characters, not bytes: three characters and 19 blanks, although its last letter
    // takes two bytes in UTF-8. The times fit the header's 1700000000: 1699999000 + 1000.
    set_entries({entry("76561190000000101", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 1699999000, 1000),
                 entry("76561190000000102", "Zo\u00eb", 1699999900, 100, true)});
    {
        std::lock_guard lock(state_->coplay_friends_mu);
        // Friend names get 20 columns, two fewer than candidates, which makes up for the longer
        // line label. The second friend is no candidate, hence in_candidate_pool=false.
        state_->coplay_friends = {{"76561190000000102", "Zo\u00eb"},
                                  {"76561190000000109", "Friendly \"Neighbour\" Longname"}};
    }
    {
        std::lock_guard lock(state_->profile_cache_mu);
        // Hours without a kd are enough for enriched=true.
        state_->profile_cache["76561190000000101"].hours = 1200.0;
        state_->profile_cache["76561190000000102"].steam_level = 10;  // no kd, no hours: not enriched
    }
    session([](RosterSession& s) {
        s.self_steam_id = "76561190000000103";
        s.own_side = "CT";
        s.team_size = 5;
        // This id also belongs to a party member below, which sets up the choice of the via
        // column.
        s.gsi_teammates = {"76561190000000102"};
        s.status_repeat_count = 1;
    });
    auto self = published("76561190000000103", "me");
    self.is_self = true;
    self.side = "CT";
    self.is_friendly = true;
    self.side_confirmed = true;
    auto harvested = published("76561190000000102", "Zo\u00eb");
    // Both a party member and a harvested teammate: the dump prints via=HARVEST, so harvesting
    // wins over the party. The partner below has the party flag alone and prints via=party.
    harvested.from_party = true;
    harvested.is_friendly = true;
    auto party = published("76561190000000104", "partner");
    party.from_party = true;
    auto rated = published("76561190000000101", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    rated.side = "T";
    rated.cs_rating = 18250;
    // A player without a SteamID carries a name: id. The quotes in it are printed as they are,
    // unlike those in the status_slots list, which are escaped.
    auto named = published("name:Al \"x\"", "Al \"x\"");
    // The FINAL lines keep this order. The player with an empty persona still gets a full blank
    // name column, so the ids stay aligned.
    set_published({self, harvested, party, rated, named, published("76561190000000105", ""),
                   published("76561190000000106", "seventh")});

    EXPECT_EQ(dump(),
              "\n"
              "===== ROSTER 1700000000 map=de_ancient team_size=5 expected=10 candidates=2 friends_in_cs2=2 =====\n"
              "  self_id=Some(\"76561190000000103\") self_team=Some(\"CT\")\n"
              "  harvested_teammates(1)={\"76561190000000102\"} max_ocr_scan_matched=0 locked=false\n"
              "  status(console)=None locked=false confirms=1 team_split=None\n"
              "  cand ABCDEFGHIJKLMNOPQRSTUV id=76561190000000101 ago= 1000s ts=1699999000 \u0394=new       "
              "party=false self=false enriched=true\n"
              "  cand Zo\u00eb                    id=76561190000000102 ago=  100s ts=1699999900 \u0394=new       "
              "party=true self=false enriched=false\n"
              "  friend Zo\u00eb                  id=76561190000000102 in_candidate_pool=true\n"
              "  friend Friendly \"Neighbour\" id=76561190000000109 in_candidate_pool=false\n"
              "  -- FINAL roster: 7 shown / 10 expected   <<< RED FLAG: INCOMPLETE --\n"
              "    me                     id=76561190000000103 side=Some(\"CT\") friendly=true via=self        "
              "confirmed=true rating=None\n"
              "    Zo\u00eb                    id=76561190000000102 side=None friendly=true via=HARVEST     "
              "confirmed=false rating=None\n"
              "    partner                id=76561190000000104 side=None friendly=false via=party       "
              "confirmed=false rating=None\n"
              "    ABCDEFGHIJKLMNOPQRSTUV id=76561190000000101 side=Some(\"T\") friendly=false via=coplay/OCR  "
              "confirmed=false rating=Some(18250)\n"
              "    Al \"x\"                 id=name:Al \"x\" side=None friendly=false via=coplay/OCR  "
              "confirmed=false rating=None\n"
              "                           id=76561190000000105 side=None friendly=false via=coplay/OCR  "
              "confirmed=false rating=None\n"
              "    seventh                id=76561190000000106 side=None friendly=false via=coplay/OCR  "
              "confirmed=false rating=None\n");

    // The change column compares with the previous dump.
    set_entries({entry("76561190000000101", "A", 1699999000, 1000),
                 entry("76561190000000102", "B", 1699999930, 100)});
    std::string second = dump();
    // The personas changed but the times are matched by SteamID: the same 1699999000 gives FROZEN,
    // and 1699999930 - 1699999900 gives fresh+30s.
    EXPECT_NE(second.find("id=76561190000000101 ago= 1000s ts=1699999000 \u0394=FROZEN    party"), std::string::npos)
        << second;
    EXPECT_NE(second.find("id=76561190000000102 ago=  100s ts=1699999930 \u0394=fresh+30s party"), std::string::npos)
        << second;
    // A time that went backwards is still called fresh, with a negative difference: 1699998990 -
    // 1699999000 = -10. The six digits of 123456 overflow the five-column field and are not cut.
    set_entries({entry("76561190000000101", "A", 1699998990, 123456)});
    EXPECT_NE(dump().find("ago=123456s ts=1699998990 \u0394=fresh+-10s party"), std::string::npos);
}

TEST_F(RosterDump, ListingAndOwnTeamShowInTheHeader) {
    set_entries({entry("76561190000000201", "one", 1699999000, 1)});
    game::ConsoleStatus block;
    // The last number of a row is what status_slots prints first. The quote and the backslash in
    // the names check the escaping.
    block.rows = {{"A \"q\"", 100, 3}, {"B\\", 50, 7}};
    block.slot = 4;
    // The listing's own count beats the team size: nine are expected here, not 2 x 5 = 10.
    block.player_count = 9;
    session([&](RosterSession& s) {
        s.team_size = 5;
        s.status_block = block;
        s.confirmed = true;
        s.status_repeat_count = 3;
        // team_split prints the size of this set and whether the harvested teammates are all in
        // it. None are harvested yet, so it reads (5, true).
        s.own_team = std::set<std::string>{"1", "2", "3", "4", "5"};
    });
    // Nine copies of one player: the shown count is the length of the list, not the number of
    // distinct ids, and 9 of 9 raises no flag.
    set_published(std::vector<RosterPlayer>(9, published("76561190000000202", "x")));
    std::string text = dump();
    EXPECT_NE(text.find("  status(console)=Some(Some(4)) locked=true confirms=3 team_split=Some((5, true))\n"
                        "  status_slots=[(3, \"A \\\"q\\\"\"), (7, \"B\\\\\")]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  -- FINAL roster: 9 shown / 9 expected --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("self_id=None self_team=None\n  harvested_teammates(0)={} "), std::string::npos) << text;

    // A listing without a slot; an own team missing a published teammate.
    block.slot.reset();
    // With neither a player count nor a team size the expected number becomes 0, and nine shown
    // against none expected is not flagged.
    block.player_count.reset();
    session([&](RosterSession& s) {
        s.status_block = block;
        s.gsi_teammates = {"76561190000000202"};
        s.team_size = 0;
    });
    text = dump();
    // The outer Some says that there is a listing, the inner None that it has no slot. The lock,
    // the confirmations and the own team are left from the first session change.
    EXPECT_NE(text.find("status(console)=Some(None) locked=true confirms=3 team_split=Some((5, false))"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" expected=0 "), std::string::npos) << text;
    EXPECT_NE(text.find("  -- FINAL roster: 9 shown / 0 expected --\n"), std::string::npos) << text;
}

TEST_F(RosterDump, NoCoplayEntriesWriteNothing) {
    set_published({published("76561190000000301", "x")});
    // Called directly, because the helper reads a missing log as empty and could not tell "nothing
    // appended" from "no file created".
    roster_dump(app_);
    EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace qivo::scout
