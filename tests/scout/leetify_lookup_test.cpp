// Leetify look-ups against two local servers that answer as Leetify's public
// and older profile endpoints do: the requests, every outcome, the mapping of
// both replies and the merge of the older one into the public one.
#include "scout/leetify_lookup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/leetify_records.hpp"
#include "scout/scout_log.hpp"
#include "support/json_reply.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using nlohmann::json;
using qivo::testing::LoopbackHttpServer;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

// legacy_game files its team rating under this id, so the games carry a rating for the player
// being looked up.
constexpr std::string_view kId = "76561197960265770";

using qivo::testing::json_reply;

// Builds one game of the older reply. With rank type 11 the skill is a Premier rating, with 12 it
// is a rank on that map. Without a result the matchResult key is missing altogether, which is not
// the same input as a null.
json legacy_game(std::string map, std::optional<std::string> result, int rank_type, int skill, int kills, int deaths) {
    json g = {{"isCs2", true}, {"mapName", map}, {"rankType", rank_type}, {"skillLevel", skill},
              {"kills", kills}, {"deaths", deaths}, {"gameFinishedAt", "2026-01-10T12:00:00Z"},
              {"scores", {13, 9}}, {"ownTeamTotalLeetifyRatings", {{std::string(kId), 0.05}}}};
    if (result) g["matchResult"] = *result;
    return g;
}

// Routes both endpoints to loopback servers whose answers a test can swap at any time: the servers
// look up public_answer and legacy_answer on each request, so an assignment counts from the next
// request on.
class Leetify : public ::testing::Test {
protected:
    void SetUp() override {
        // The base addresses are set outside the fixture object and would outlive it, which is why
        // TearDown puts the defaults back.
        set_leetify_public_base(public_server.url("/"));
        set_leetify_legacy_base(legacy_server.url("/"));
        app::load_feature_flags(json{{"feature_flags", {{"leetify_internal_merge", true}, {"premier_seasons", true}}}});
    }
    void TearDown() override {
        set_leetify_public_base(std::string(kLeetifyPublicDefaultBase));
        set_leetify_legacy_base(std::string(kLeetifyLegacyDefaultBase));
        // Some tests switch a flag off; loading both again keeps that from reaching the next test.
        app::load_feature_flags(json{{"feature_flags", {{"leetify_internal_merge", true}, {"premier_seasons", true}}}});
    }

    // Takes the whole route: the public endpoint first, then the older one as fall-back or merge.
    // legacy() below asks the older endpoint alone, with a body cap the test can choose.
    LeetifyLookup profile() { return fetch_leetify_profile(app, kId); }
    LeetifyLookup legacy(std::size_t cap = kLeetifyFallbackCap) {
        return fetch_leetify_premier_seasons(app, kId, kLeetifyFallbackTimeout, cap);
    }

    qivo::testing::TempDir tmp;
    // Members are built in the order they are declared, so tmp has to come before this line, and
    // clock and shell before app, which receives them.
    qivo::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path().c_str()};
    // A fixed wall time makes the log line predictable; the same number appears in it in brackets.
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1772323200}}};
    platform::HeadlessShell shell;
    app::App app{shell, *web::generate_context(), clock};
    // Both answers are declared before the servers that call them. Destruction runs the other way
    // round, so the servers go first and cannot call a function that is already gone.
    std::function<Reply(const SeenRequest&)> public_answer = [](const SeenRequest&) { return reply(404, "{}"); };
    std::function<Reply(const SeenRequest&)> legacy_answer = [](const SeenRequest&) { return reply(404, "{}"); };
    LoopbackHttpServer public_server{[this](const SeenRequest& r) { return public_answer(r); }};
    LoopbackHttpServer legacy_server{[this](const SeenRequest& r) { return legacy_answer(r); }};
};

TEST_F(Leetify, PublicProfileIsReadAndTheOlderReplyMergedIn) {
    // Mixes good values with near misses: an integer winrate is accepted as 1.0, while a map
    // without a rank, a match without an outcome and a teammate without an id are each dropped.
    public_answer = [](const SeenRequest&) {
        return json_reply({{"winrate", 1},
                           {"total_matches", 12.0},
                           {"first_match_date", "2020-01-01"},
                           {"privacy_mode", "public"},
                           {"ranks",
                            {{"leetify", 2.5}, {"premier", 15000}, {"faceit", 8}, {"faceit_elo", 1700},
                             {"competitive",
                              {{{"map_name", "de_inferno"}, {"rank", 12}}, {{"map_name", "de_dust2"}}}}}},
                           {"rating", {{"aim", 80}, {"ct_leetify", 0.01}}},
                           {"stats", {{"reaction_time_ms", 600}, {"he_foes_damage_avg", "7"}}},
                           {"recent_matches", {{{"outcome", "win"}, {"score", {13, 9, 4}}}, {{"map_name", "x"}}}},
                           {"recent_teammates", {{{"steam64_id", "1"}, {"recent_matches_count", 3}}, {{"x", 1}}}}});
    };
    // Kills add up to 3 * 20 + 10 = 70 and deaths to 3 * 10 + 10 = 40, which gives the K/D of
    // 1.75. The last game is the only Premier one and adds nothing to either sum.
    legacy_answer = [](const SeenRequest&) {
        json games = json::array({legacy_game("de_inferno", "win", 12, 5, 20, 10),
                                  legacy_game("de_inferno", "win", 12, 5, 20, 10),
                                  legacy_game("de_inferno", "win", 12, 5, 20, 10),
                                  legacy_game("de_nuke", "win", 12, 7, 10, 10),
                                  legacy_game("de_mirage", "loss", 11, 16000, 0, 0)});
        return json_reply({{"recentGameRatings", {{"leetify", 0.5}}}, {"games", games}});
    };

    auto outcome = profile();
    ASSERT_TRUE(std::holds_alternative<LeetifyStats>(outcome)) << outcome.index();
    const auto& s = std::get<LeetifyStats>(outcome);
    // The older reply has a rating too, 0.5, so this shows which side wins when both have a value.
    EXPECT_EQ(s.leetify_rating, 2.5) << "the public rating is kept";
    EXPECT_EQ(s.aim, 80.0);
    EXPECT_EQ(s.ct_rating, 0.01);
    EXPECT_EQ(s.reaction_time_ms, 600.0);
    EXPECT_EQ(s.he_dmg, std::nullopt) << "a text is not a number";
    EXPECT_EQ(s.winrate, 1.0);
    EXPECT_EQ(s.total_matches, std::nullopt) << "12.0 is not an integer";
    EXPECT_EQ(s.premier, 15000);
    EXPECT_EQ(s.faceit_level, 8);
    EXPECT_EQ(s.faceit_elo, 1700);
    EXPECT_EQ(s.first_match_date, "2020-01-01");
    EXPECT_EQ(s.privacy_mode, "public");
    ASSERT_EQ(s.recent.size(), 1u);
    // Only the first two numbers of the score are used; the third is ignored.
    EXPECT_EQ(s.recent[0].score, "13-9");
    EXPECT_EQ(s.recent_teammates, (std::vector<LeetifyTeammate>{{"1", 3}}));
    // From the older reply: K/D, peak, seasons and the per-map wins.
    EXPECT_EQ(s.kd, 70.0 / 40.0);
    // The peak comes from the Premier game of the older reply and does not replace the current
    // public rating of 15000.
    EXPECT_EQ(s.premier_peak, 16000);
    EXPECT_FALSE(s.seasons.empty());
    // de_inferno keeps the public rank 12, not the older 5, and gains three wins. de_nuke is known
    // only to the older reply and is added with its own rank. The Premier game on de_mirage gives
    // no map entry.
    EXPECT_EQ(s.competitive, (std::vector<LeetifyMapRank>{{"de_inferno", 12, 3}, {"de_nuke", 7, 1}}));

    const auto pub = public_server.requests();
    // A lookup with a merge costs one request on each server.
    ASSERT_EQ(pub.size(), 1u);
    EXPECT_EQ(pub[0].path(), "/v3/profile");
    EXPECT_EQ(pub[0].query_value("steam64_id"), std::string(kId));
    EXPECT_EQ(pub[0].header("User-Agent"), "Qivo/" + app.context().version + " (+https://qivo.app)");
    const auto old = legacy_server.requests();
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].target, "/api/profile/id/" + std::string(kId));
    EXPECT_EQ(old[0].header("User-Agent"), pub[0].header("User-Agent"));
    EXPECT_EQ(old[0].header("Authorization"), std::nullopt);
}

TEST_F(Leetify, PublicRepliesWithoutAProfileFallBackToTheOlderOne) {
    // The older rating is a fraction and is multiplied by 100: 0.0125 becomes 1.25.
    const json legacy_profile = {{"recentGameRatings", {{"leetify", 0.0125}}}};
    struct Case {
        const char* name;
        Reply pub;
        std::optional<json> old;  // nothing: 404
        // 0 is a profile, 1 not found and 2 failed.
        std::size_t expected;     // variant index
    } cases[] = {
        {"404, older profile", reply(404, "{}"), legacy_profile, 0},
        {"404, older 404", reply(404, "{}"), std::nullopt, 1},
        {"error text", json_reply({{"error", "not found"}, {"ranks", nullptr}}), std::nullopt, 1},
        {"no ranks or rating", json_reply({{"winrate", 1}}), legacy_profile, 0},
        {"an array", json_reply(json::array({1})), std::nullopt, 1},
        {"HTML, older 404", reply(200, "<html>busy</html>"), std::nullopt, 2},
        {"HTML, older profile", reply(200, "<html>busy</html>"), legacy_profile, 0},
    };
    // A public 404, an error text or a reply without ranks and rating means there is no public
    // profile, so an older 404 makes the outcome "not found". An unreadable public reply is
    // different: with an older 404 the outcome stays "failed", because nobody said that the player
    // does not exist. An older profile settles either case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        public_answer = [&](const SeenRequest&) { return c.pub; };
        legacy_answer = [&](const SeenRequest&) { return c.old ? json_reply(*c.old) : reply(404, "{}"); };
        // The server keeps its requests across the cases, so each case counts from where the
        // previous one ended.
        const auto before = legacy_server.requests().size();
        auto outcome = profile();
        EXPECT_EQ(outcome.index(), c.expected);
        if (auto* s = std::get_if<LeetifyStats>(&outcome)) {
            EXPECT_EQ(s->leetify_rating, 1.25);
        }
        EXPECT_EQ(legacy_server.requests().size(), before + 1) << "one fall-back request, no merge";
    }
}

TEST_F(Leetify, FailuresOfThePublicRequestAskNothingElse) {
    // A server error is no statement about the player, unlike a 404, so it ends the lookup without
    // a fall-back.
    public_answer = [](const SeenRequest&) { return reply(500, "{}"); };
    EXPECT_TRUE(std::holds_alternative<LeetifyFailed>(profile()));
    // One byte over the limit is enough to fail, whatever the body holds.
    public_answer = [](const SeenRequest&) { return reply(200, std::string(kLeetifyPublicMaxBody + 1, ' ')); };
    EXPECT_TRUE(std::holds_alternative<LeetifyFailed>(profile()));
    EXPECT_TRUE(legacy_server.requests().empty());

    // Nothing listens on this port, so the connection itself fails. TearDown restores the address.
    set_leetify_public_base("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()));
    EXPECT_TRUE(std::holds_alternative<LeetifyFailed>(profile()));
}

TEST_F(Leetify, RanksNullGivesAnEmptyProfileAndTheMergeFollowsTheFlag) {
    // The ranks key is present though null, and that is enough for a public profile. The same null
    // beside an error text, in the fall-back cases, is not.
    public_answer = [](const SeenRequest&) { return json_reply({{"ranks", nullptr}}); };
    legacy_answer = [](const SeenRequest&) {
        return json_reply({{"games", json::array({legacy_game("de_nuke", "win", 12, 3, 10, 5)})}});
    };
    auto merged = profile();
    ASSERT_TRUE(std::holds_alternative<LeetifyStats>(merged));
    // The whole record is compared, so the merge may add only K/D (10 / 5 = 2.0) and the map wins
    // here. The match count, win rate and recent matches of the older reply must not leak in.
    LeetifyStats expected;
    expected.kd = 2.0;
    expected.competitive = {{"de_nuke", 3, 1}};
    EXPECT_EQ(std::get<LeetifyStats>(merged), expected);

    app::load_feature_flags(json{{"feature_flags", {{"leetify_internal_merge", false}}}});
    auto alone = profile();
    ASSERT_TRUE(std::holds_alternative<LeetifyStats>(alone));
    EXPECT_EQ(std::get<LeetifyStats>(alone), LeetifyStats{});
    // The one request is from the first lookup.
    EXPECT_EQ(legacy_server.requests().size(), 1u) << "no merge request with the flag off";

    // A failing merge keeps the public profile.
    app::load_feature_flags(json{{"feature_flags", {{"leetify_internal_merge", true}}}});
    // The merge is optional: its failure must not turn a good public profile into a failed lookup.
    legacy_answer = [](const SeenRequest&) { return reply(503, ""); };
    EXPECT_EQ(profile(), LeetifyLookup(LeetifyStats{}));
}

TEST_F(Leetify, OlderReplyFigures) {
    json games = json::array();
    for (int i = 0; i < 40; ++i) {
        // Even numbers play de_anubis and odd ones de_nuke, 20 games each. Games 0 to 4 have no
        // result, three on de_anubis and two on de_nuke, which leaves 17 and 18 wins.
        auto g = legacy_game(i % 2 ? "de_nuke" : "de_anubis", i < 5 ? std::nullopt : std::optional<std::string>("win"),
                             12, 0, 3, 0);
        // With no CS2 game in the list, the figures are taken from all games instead of from none.
        g["isCs2"] = false;
        games.push_back(g);
    }
    // The last game is also the earliest, and its date becomes the first match date.
    games[39]["gameFinishedAt"] = "2025-01-01T00:00:00Z";
    legacy_answer = [&](const SeenRequest&) {
        return json_reply({{"recentGameRatings", {{"leetify", 0.0125}, {"ctLeetify", 0.02}, {"aim", 70}}},
                           {"games", games},
                           {"isSensitiveDataVisible", true}});
    };
    auto outcome = legacy();
    ASSERT_TRUE(std::holds_alternative<LeetifyStats>(outcome));
    const auto& s = std::get<LeetifyStats>(outcome);
    EXPECT_EQ(s.leetify_rating, 1.25);
    // Only the overall rating is scaled by 100; this one stays the fraction that was sent.
    EXPECT_EQ(s.ct_rating, 0.02);
    EXPECT_EQ(s.aim, 70.0);
    EXPECT_EQ(s.total_matches, 40) << "no game is CS2: all count";
    // Games without a result still count in the divisor: 35 wins out of 40.
    EXPECT_EQ(s.winrate, 35.0 / 40.0);
    // There are 120 kills, but a division by zero deaths must give no figure.
    EXPECT_EQ(s.kd, std::nullopt) << "no deaths";
    // The cut to 30 comes before the skipping. The other way round there would be 30 entries,
    // since 35 games have a result.
    EXPECT_EQ(s.recent.size(), 25u) << "30 taken, five without a result skipped";
    EXPECT_EQ(s.recent[0].leetify_rating, 0.05);
    EXPECT_EQ(s.recent[0].score, "13-9");
    EXPECT_EQ(s.first_match_date, "2025-01-01T00:00:00Z");
    EXPECT_EQ(s.privacy_mode, "public");
    EXPECT_EQ(s.premier_peak, std::nullopt);
    EXPECT_TRUE(s.seasons.empty()) << "no Premier games";
    // Sorted by wins, then name; ranks never positive here.
    EXPECT_EQ(s.competitive, (std::vector<LeetifyMapRank>{{"de_nuke", 0, 18}, {"de_anubis", 0, 17}}));
}

TEST_F(Leetify, OlderReplyOutcomes) {
    struct Case {
        const char* name;
        Reply answer;
        std::size_t expected;
    } cases[] = {
        {"404", reply(404, "{}"), 1},
        {"500", reply(500, "{}"), 2},
        {"empty", reply(200, " \n"), 2},
        {"not an object", reply(200, "[1]"), 2},
        {"no-break space before the object", reply(200, "\xC2\xA0{}"), 1},
        {"no ratings, no games", json_reply({{"games", json::array()}}), 1},
        {"not the record", json_reply({{"games", 5}}), 1},
        {"ratings only", json_reply({{"recentGameRatings", json::object()}}), 0},
    };
    // A reply that cannot be read as an object is a failure, while an object without usable
    // content means "not found". The no-break space shows the difference: it is trimmed, so the
    // empty object behind it is read and gives 1, not 2. An empty ratings object already counts as
    // a profile.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        legacy_answer = [&](const SeenRequest&) { return c.answer; };
        EXPECT_EQ(legacy().index(), c.expected);
    }
    // The slash and the space must be escaped, or the id would split into two path segments. The
    // server still gives the answer of the last case, so a profile comes back.
    auto odd = fetch_leetify_premier_seasons(app, "a/b c", kLeetifyMergeTimeout, kLeetifyMergeCap);
    EXPECT_EQ(legacy_server.requests().back().target, "/api/profile/id/a%2Fb%20c");
    EXPECT_TRUE(std::holds_alternative<LeetifyStats>(odd));
}

TEST_F(Leetify, AnOversizeOlderReplyIsSkippedWithOneLogLine) {
    // The padding keeps the body valid JSON, so only its size can be the reason for skipping it:
    // over 9,000,000 bytes against 8 * 1024 * 1024 = 8,388,608.
    legacy_answer = [](const SeenRequest&) { return reply(200, "{\"games\":[]," + std::string(9'000'000, ' ') + "}"); };
    // Too large counts as "not found", not as a failure.
    EXPECT_TRUE(std::holds_alternative<LeetifyNotFound>(legacy(kLeetifyMergeCap)));
    const auto log = qivo::testing::read_file(*scout_log_path());
    ASSERT_TRUE(log);
    // The file is compared as a whole, so a second line or a repeated message would fail too.
    EXPECT_EQ(*log, "[1772323200] Leetify internal profile for " + std::string(kId) +
                       " exceeds the 8 MiB cap \xE2\x80\x94 skipped.\n");
    EXPECT_EQ(log->find("/api/profile"), std::string::npos);
}

TEST_F(Leetify, TheSeasonsFollowTheirFlag) {
    legacy_answer = [](const SeenRequest&) {
        // One game of rank type 11 is enough to make a season, with 16000 as its best rating.
        return json_reply({{"games", json::array({legacy_game("de_mirage", "win", 11, 16000, 1, 1)})}});
    };
    auto with = legacy();
    ASSERT_TRUE(std::holds_alternative<LeetifyStats>(with));
    ASSERT_EQ(std::get<LeetifyStats>(with).seasons.size(), 1u);
    EXPECT_EQ(std::get<LeetifyStats>(with).seasons[0].best_rating, 16000);
    app::load_feature_flags(json{{"feature_flags", {{"premier_seasons", false}}}});
    // The same reply is read again, so the flag alone removes the seasons. The lookup must still
    // give a profile, or std::get would throw.
    EXPECT_TRUE(std::get<LeetifyStats>(legacy()).seasons.empty());
}

}  // namespace
}  // namespace qivo::scout
