#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "streaming/config/streaming_defaults.hpp"

namespace qivo::streaming::config {
namespace {

StreamingConfig seeded_from(std::string_view text) {
    auto doc = read_json_text<StreamingConfig>(text);
    EXPECT_TRUE(doc) << doc.error();
    return seed_streaming_defaults(doc ? std::move(*doc) : StreamingConfig{});
}

TEST(SeedHelpers, TrimCutOrDefaultAndDedupeEvents) {
    EXPECT_EQ(trim_cut_or_default("   ", 45, "Will we win?"), "Will we win?");
    EXPECT_EQ(trim_cut_or_default("  Who wins?  ", 45, "x"), "Who wins?");
    EXPECT_EQ(trim_cut_or_default(std::string(50, 'a'), 45, "x"), std::string(45, 'a'));
    using E = TriggerEvent;
    EXPECT_EQ(dedupe_events({E::ace, E::ace, E::bomb_defused, E::ace, E::quad_kill}),
              (std::vector<E>{E::ace, E::bomb_defused, E::quad_kill}));
}

TEST(SeedStreamingDefaults, MaxPostsPerMatchIsKeptWithinOneToAThousand) {
    for (auto [in, out] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {-5, 1}, {5000, 1000}, {10, 10}, {1000, 1000}}) {
        StreamingConfig c;
        c.max_posts_per_match = in;
        EXPECT_EQ(seed_streaming_defaults(c).max_posts_per_match, out) << in;
    }
}

TEST(SeedStreamingDefaults, RulesAreCutAndCleanedButNeverRemoved) {
    const std::string long_text(600, 'm');
    StreamingConfig c = seeded_from(R"({"rules": [{"id": "r", "event": "ace", "messageTemplate": ")" + long_text +
                                    R"(", "messageVariants": ["", ")" + long_text +
                                    R"("], "platforms": ["kick", "twitch", "kick"], "enabled": true,
        "cooldownSeconds": -4, "conditions": [{"field": " kills ", "op": "gte", "value": "  3 "}]}]})");
    ASSERT_EQ(c.rules.size(), 1u);
    const TriggerRule& r = c.rules[0];
    EXPECT_EQ(r.message_template, std::string(500, 'm'));
    EXPECT_EQ(r.message_variants, (std::vector<std::string>{"", std::string(500, 'm')}));
    EXPECT_EQ(r.platforms, (std::vector<PlatformId>{PlatformId::Kick, PlatformId::Twitch}));
    EXPECT_EQ(r.cooldown_seconds, 0);
    EXPECT_EQ(r.conditions[0].field, "kills");
    EXPECT_EQ(r.conditions[0].value, "3");
}

TEST(SeedStreamingDefaults, AnEmptyDocumentIsPrimedOnceAndASecondPassChangesNoByte) {
    const StreamingConfig once = seeded_from("{}");

    EXPECT_TRUE(once.betting.primed);
    EXPECT_TRUE(once.betting.round.enabled);
    EXPECT_EQ(once.betting.round.payout, betting::PayoutKind::parimutuel);
    EXPECT_TRUE(once.betting.survive.enabled);
    EXPECT_EQ(once.betting.survive.payout, betting::PayoutKind::parimutuel);
    EXPECT_TRUE(once.betting.match.enabled);
    EXPECT_EQ(once.betting.match.payout, betting::PayoutKind::fixed);
    EXPECT_EQ(once.betting.match.multiplier, 150u);
    ASSERT_EQ(once.betting.manual.size(), 1u);
    EXPECT_EQ(once.betting.manual[0].question, betting::default_manual_bet().question);
    EXPECT_FALSE(once.betting.enabled);  // the viewer currency is off

    ASSERT_FALSE(once.lenses.commands.empty());
    const lens::LensCommand& face = once.lenses.commands[0];
    EXPECT_EQ(face.trigger, "face");
    EXPECT_TRUE(face.builtin && face.enabled);
    EXPECT_EQ(face.price, 1u);
    EXPECT_EQ(face.duration_ms, 60000u);
    EXPECT_TRUE(once.lenses.face_seeded && once.lenses.hub_defaults_seeded);

    const std::string text = serialize_streaming_config(once);
    EXPECT_EQ(serialize_streaming_config(seed_streaming_defaults(once)), text);
    auto reread = read_json_text<StreamingConfig>(text);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(serialize_streaming_config(seed_streaming_defaults(*reread)), text);
}

TEST(SeedStreamingDefaults, BettingIsSwitchedOnWithTheViewerCurrencyAndOnlyOnce) {
    StreamingConfig c = seeded_from(R"({"tickets": {"enabled": true}})");
    EXPECT_TRUE(c.betting.enabled);

    // A primed document keeps the user's choices.
    c.betting.enabled = false;
    c.betting.round.enabled = false;
    c.betting.manual.clear();
    StreamingConfig again = seed_streaming_defaults(c);
    EXPECT_FALSE(again.betting.enabled);
    EXPECT_FALSE(again.betting.round.enabled);
    EXPECT_TRUE(again.betting.manual.empty());
}

TEST(SeedStreamingDefaults, LensCommandsGiveWayToGifTriggersAndTheLensWords) {
    StreamingConfig c = seed_streaming_defaults(StreamingConfig{});
    lens::LensCommand custom;
    custom.id = "custom-lens";
    custom.trigger = "lens";
    lens::LensCommand custom2 = custom;
    custom2.id = "custom-lenses";
    custom2.trigger = "lenses";
    lens::LensCommand shadowed = custom;
    shadowed.id = "custom-party";
    shadowed.trigger = "party";
    c.lenses.commands.push_back(custom);
    c.lenses.commands.push_back(custom2);
    c.lenses.commands.push_back(shadowed);
    c.lenses.commands[0].trigger = "lenses";  // the built-in face command
    alerts::GiphyCommand gif;
    gif.id = "g";
    gif.trigger = "party";
    c.giphy.commands.push_back(gif);

    StreamingConfig out = seed_streaming_defaults(c);
    ASSERT_EQ(out.lenses.commands.size(), 1u);
    EXPECT_TRUE(out.lenses.commands[0].builtin);
    EXPECT_EQ(out.lenses.commands[0].trigger, "");
    ASSERT_EQ(out.giphy.commands.size(), 1u);

    // Deleting the only built-in lens command brings the face command back
    // first on the next pass.
    out.lenses.commands.clear();
    lens::LensCommand other = custom;
    other.id = "other";
    other.trigger = "zoom";
    out.lenses.commands.push_back(other);
    StreamingConfig back = seed_streaming_defaults(out);
    ASSERT_EQ(back.lenses.commands.size(), 2u);
    EXPECT_EQ(back.lenses.commands[0].trigger, "face");
    EXPECT_TRUE(back.lenses.commands[0].builtin);
    EXPECT_EQ(back.lenses.commands[1].id, "other");
}

}  // namespace
}  // namespace qivo::streaming::config
