// What reaches the Discord webhook (a recording peer on 127.0.0.1): the
// match embed with and without its card, milestones, clip links, the banner
// test and the connection test, each under its switches.
#include "streaming/alerts/discord_posts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "relay_fixture.hpp"
#include "streaming/alerts/milestones.hpp"
#include "support/settled_requests.hpp"

namespace qivo::streaming::alerts {
namespace {

using nlohmann::json;

// Baseline record that the embed tests copy and then change. Headshot share, rating kind and
// session ties stay at their defaults, so its embed has no HS% field, names the rating plainly and
// writes the session as 2W-3L without a tie count.
MatchPost loss_on_mirage() {
    MatchPost p;
    p.map = "de_mirage";
    p.result = "loss";
    p.scoreSelf = 11;
    p.scoreEnemy = 13;
    p.kills = 14;
    p.deaths = 18;
    p.assists = 3;
    // The embed shows one decimal: 71.26 must come out as 71.3, where cutting it off would give
    // 71.2.
    p.adr = 71.26;
    p.rating = 12034;
    p.ratingDelta = -180;
    p.ratingApprox = true;
    p.sessionWins = 2;
    p.sessionLosses = 3;
    p.sessionForm = "WLL";
    return p;
}

// Gives each test a stored webhook address that leads to the recording peer. Milestones and clips
// take no address argument and use the stored one; the match post, the banner test and the
// connection test are handed theirs by the caller.
class DiscordPosts : public engine::RelayFixture {
protected:
    DiscordPosts() {
        store_webhook(webhook_url());
        set_config([](config::StreamingConfig& c) { c.discord.post_milestones = true; });
    }
    // Lets every background post finish; the bodies received, sorted.
    std::vector<std::string> settled_bodies() {
        // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return
        // void. The runtime is shut down before the requests are read, so no late post can change
        // the list; a test therefore calls this last.
        EXPECT_TRUE(testing::settle_requests(app_));
        app_.runtime().shutdown();
        std::vector<std::string> bodies;
        for (const auto& r : webhook_.requests()) bodies.push_back(r.body);
        std::sort(bodies.begin(), bodies.end());
        return bodies;
    }
};

std::string utf8(const json& j) { return j.dump(); }

TEST_F(DiscordPosts, MatchEmbedIsExactAndTakesTheCardAsMultipart) {
    const MatchPost post = loss_on_mirage();
    ASSERT_TRUE(post_discord_match(webhook_url(), post, {}));
    auto req = webhook_.wait_for(1);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // Compared as text, so order counts too: json keeps object keys sorted, which puts color
    // before fields and footer, while the fields array keeps the order in which the builder added
    // them.
    EXPECT_EQ(req.body,
              "{\"embeds\":[{\"color\":16734810,\"fields\":["
              "{\"inline\":true,\"name\":\"K / D / A\",\"value\":\"14 / 18 / 3\"},"
              "{\"inline\":true,\"name\":\"ADR\",\"value\":\"71.3\"},"
              "{\"inline\":true,\"name\":\"CS Rating\",\"value\":\"12034 (~-180)\"},"
              "{\"inline\":true,\"name\":\"Session\",\"value\":\"2W-3L  WLL\"}],"
              "\"footer\":{\"text\":\"Qivo \xc2\xb7 qivo.app\"},"
              "\"title\":\"Defeat on de_mirage \xe2\x80\x94 11:13\",\"url\":\"https://qivo.app\"}]}");

    // The sample holds a line break, a zero byte and 0xff, which never occurs in valid UTF-8, so a
    // step that treated the picture as text or as a C string would damage it.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0xff};
    ASSERT_TRUE(post_discord_match(webhook_url(), post, png));
    req = webhook_.wait_for(2);
    json with_image = build_discord_match_embed(post, "qivo-match.png");
    EXPECT_EQ(with_image["embeds"][0]["image"], (json{{"url", "attachment://qivo-match.png"}}));
    const std::string b = "QivoFormBoundary9f31c7e2ab";
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(req.body, "--" + b +
                            "\r\nContent-Disposition: form-data; name=\"payload_json\"\r\n"
                            "Content-Type: application/json\r\n\r\n" +
                            utf8(with_image) + "\r\n--" + b +
                            "\r\nContent-Disposition: form-data; name=\"files[0]\"; filename=\"qivo-match.png\"\r\n"
                            "Content-Type: image/png\r\n\r\n" +
                            std::string(png.begin(), png.end()) + "\r\n--" + b + "--\r\n");
}

TEST_F(DiscordPosts, MatchEmbedFieldsFollowTheRecord) {
    struct Case {
        const char* what;
        std::function<void(MatchPost&)> change;
        std::string title;
        std::int64_t color;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::vector<Case> cases = {
        {"a win without extras", [](MatchPost& p) { p.result = "win", p.adr.reset(), p.rating.reset(); },
         "Victory on de_mirage \xe2\x80\x94 11:13", 1503923,
         {{"K / D / A", "14 / 18 / 3"}, {"Session", "2W-3L  WLL"}}},
        {"a draw without a score, last-known rating, ties",
         [](MatchPost& p) {
             // Without the enemy score the title drops the score altogether, although scoreSelf is
             // still 11. The capitalised "Win" is not taken as a win: the embed gets the draw
             // title and colour. The share 47 is written with one decimal, as 47.0%.
             p.result = "Win", p.scoreEnemy.reset(), p.adr.reset(), p.hsPct = 47;
             // A rating of kind "last" gets its own field name and no change behind it, even
             // though ratingDelta is 50 here. The tie count joins the session record when there is
             // one: 5W-4L-2T.
             p.ratingKind = "last", p.ratingDelta = 50, p.sessionWins = 5, p.sessionLosses = 4, p.sessionTies = 2;
         },
         "Draw on de_mirage", 13357784,
         {{"K / D / A", "14 / 18 / 3"},
          {"HS%", "47.0%"},
          {"CS Rating (last known)", "12034"},
          {"Session", "5W-4L-2T  WLL"}}},
    };
    for (const auto& c : cases) {
        // A fresh baseline for each case, so fields cleared by one do not stay cleared in the
        // next.
        MatchPost p = loss_on_mirage();
        c.change(p);
        const json embed = build_discord_match_embed(p)["embeds"][0];
        EXPECT_EQ(embed["title"], c.title) << c.what;
        EXPECT_EQ(embed["color"], c.color) << c.what;
        EXPECT_FALSE(embed.contains("image")) << c.what;
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& f : embed["fields"]) {
            EXPECT_EQ(f["inline"], true);
            fields.emplace_back(f["name"], f["value"]);
        }
        EXPECT_EQ(fields, c.fields) << c.what;
    }
}

TEST_F(DiscordPosts, MilestonesPostTheirLinesOnly) {
    const auto context = [](std::optional<std::int64_t> rating, std::optional<std::int64_t> change) {
        game::EventContext c;
        c.rating = rating;
        c.rankChange = change;
        return c;
    };
    // A change of 0 adds no line, so this post holds only the peak. The next call is no peak but
    // has a change, so it holds only that: 1480 with (-25).
    post_discord_milestones(app_, context(1500, 0), true);
    post_discord_milestones(app_, context(1480, -25), false);
    post_discord_milestones(app_, context(std::nullopt, 40), true);  // no rating: nothing
    post_discord_milestones(app_, context(1600, std::nullopt), false);  // nothing to say
    const auto embed = [](std::string description) {
        return json{{"embeds", json::array({{{"color", 3794912},
                                             {"description", std::move(description)},
                                             {"footer", {{"text", "Qivo \xc2\xb7 qivo.app"}}}}})}}
            .dump();
    };
    std::vector<std::string> expected = {
        embed("\xF0\x9F\x8F\x94\xEF\xB8\x8F **New peak CS Rating: 1500**"),
        embed("\xF0\x9F\x93\x89 CS Rating **1480** (-25)"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settled_bodies(), expected);
}

TEST_F(DiscordPosts, AutomaticPostsObeyTheirSwitchesAndTestsDoNot) {
    game::EventContext peak;
    peak.rating = 1500;
    peak.rankChange = 25;
    struct Case {
        const char* what;
        std::function<void(config::StreamingConfig&)> change;
        bool posts;
    } cases[] = {
        {"automation off", [](config::StreamingConfig& c) { c.automation_enabled = false; }, false},
        {"milestones and clips off",
         [](config::StreamingConfig& c) { c.discord.post_milestones = false, c.discord.post_clips = false; }, false},
        {"all on", [](config::StreamingConfig&) {}, true},
    };
    for (const auto& c : cases) {
        // The cases rely on set_config not carrying the previous case's changes over: the last one
        // expects a milestone and a clip, though nothing here turns automation or clips back on
        // after the earlier cases switched them off.
        set_config([&](config::StreamingConfig& cfg) {
            cfg.discord.post_milestones = true;
            c.change(cfg);
        });
        const auto before = webhook_.count();
        // outcome_of returns the status given to the callback, so both tests have their answer
        // before the count below. They must succeed in every case, whatever the switches say.
        ASSERT_TRUE(engine::outcome_of<Status>([&](auto done) { post_discord_test_message(app_, webhook_url(), done); }));
        ASSERT_TRUE(engine::outcome_of<Status>([&](auto done) {
            post_discord_banner_test(app_, webhook_url(), "GG", std::vector<std::uint8_t>{1}, done);
        }));
        // Counted before the automatic posts start, since those run in the background and could
        // raise the number at any moment.
        EXPECT_EQ(webhook_.count(), before + 2) << c.what;
        post_discord_milestones(app_, peak, true);
        post_discord_clip(app_, "https://clips.example/x", "ace", config::PlatformId::Twitch);
        // Only the case that posts can wait for its requests. A post that should not have gone out
        // is caught by the total at the end: 3 cases with 2 test posts each, plus 1 milestone and
        // 1 clip from the last case, make 8.
        if (c.posts) webhook_.wait_for(before + 4);
    }
    EXPECT_EQ(settled_bodies().size(), 8u);
}

TEST_F(DiscordPosts, ClipLinksFollowTheirSourceAndLabel) {
    struct Case {
        config::ClipLinkSource source;
        config::PlatformId platform;
        std::optional<std::string> event;
        bool posts;
    } cases[] = {
        {config::ClipLinkSource::twitch, config::PlatformId::Twitch, "quad_kill", true},
        {config::ClipLinkSource::kick, config::PlatformId::Twitch, "ace", false},
        {config::ClipLinkSource::twitch, config::PlatformId::Kick, "ace", false},
        {config::ClipLinkSource::both, config::PlatformId::Kick, std::nullopt, true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        set_config([&](config::StreamingConfig& cfg) { cfg.discord.clip_source = c.source; });
        post_discord_clip(app_, "L", c.event, c.platform);
        // The label is picked by whether there is an event, which is enough because quad_kill is
        // the only named event among the posting cases; its underscore becomes a space. A posting
        // case with another event would need its label here.
        if (c.posts)
            expected.push_back(json{{"content", "\xF0\x9F\x8E\xAC **" + std::string(c.event ? "quad kill" : "manual clip") +
                                                    "** \xe2\x80\x94 L\n-# \xF0\x9F\x8C\x90 [qivo.app](https://qivo.app)"}}
                                   .dump());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settled_bodies(), expected);
}

TEST_F(DiscordPosts, TestsPostTheirFixedEmbeds) {
    const std::vector<std::uint8_t> png = {1, 2, 3};
    ASSERT_TRUE(
        engine::outcome_of<Status>([&](auto done) { post_discord_banner_test(app_, webhook_url(), "GG", png, done); }));
    auto req = webhook_.wait_for(1);
    const std::string body = req.body;
    // The payload is the first part: it starts after the blank line that ends the part's headers
    // and runs to the next line break followed by two dashes. JSON escapes line breaks inside
    // strings, so that sequence cannot occur within the payload itself.
    const auto json_start = body.find("\r\n\r\n") + 4;
    const json payload = json::parse(body.substr(json_start, body.find("\r\n--", json_start) - json_start));
    EXPECT_EQ(payload, (json{{"embeds",
                              json::array({{{"color", 3794912},
                                            {"description",
                                             "This is how auto-posted match results will look with this design."},
                                            {"footer", {{"text", "Qivo \xc2\xb7 qivo.app"}}},
                                            {"image", {{"url", "attachment://qivo-banner-test.png"}}},
                                            {"title", "Banner preview \xe2\x80\x94 GG"},
                                            {"url", "https://qivo.app"}}})}}));
    EXPECT_NE(body.find("name=\"files[0]\"; filename=\"qivo-banner-test.png\""), std::string::npos);

    ASSERT_TRUE(engine::outcome_of<Status>([&](auto done) { post_discord_test_message(app_, webhook_url(), done); }));
    EXPECT_EQ(json::parse(webhook_.wait_for(2).body),
              (json{{"embeds", json::array({{{"color", 3794912},
                                              {"description", "Match results, clips and milestones will land here."},
                                              {"footer", {{"text", "Qivo \xc2\xb7 qivo.app"}}},
                                              {"title", "Qivo connected \xe2\x9c\x93"},
                                              {"url", "https://qivo.app"}}})}}));
}

TEST_F(DiscordPosts, WithoutAStoredWebhookNothingIsPosted) {
    // The fixture's constructor stored an address, so it has to be taken out first.
    auto st = engine::update_streaming_store_key(app_, [](engine::StreamingStoreKey& k) {
        k.discord_webhook.reset();
        return true;
    });
    ASSERT_TRUE(st);
    game::EventContext peak;
    peak.rating = 1500;
    // Calls of the same kind do post in the tests above, so what stops them here is the missing
    // address.
    post_discord_milestones(app_, peak, true);
    post_discord_clip(app_, "L", "ace", config::PlatformId::Twitch);
    EXPECT_TRUE(settled_bodies().empty());
}

}  // namespace
}  // namespace qivo::streaming::alerts
