#include <gtest/gtest.h>

#include <limits>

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

TEST(SeedStreamingDefaults, FeatureRecordsAreClampedCutAndDeduplicated) {
    using E = TriggerEvent;
    StreamingConfig c = seeded_from(R"({
        "clips": {"events": ["ace", "ace", "bomb_defused", "quad_kill"], "maxPerMatch": 0, "delaySeconds": -3,
                  "cooldownSeconds": -1, "linkTemplate": ")" + std::string(600, 'l') + R"("},
        "kickClips": {"events": ["bomb_defused"], "maxPerMatch": 500, "delaySeconds": 25, "command": "   ",
                      "botFilter": "  )" + std::string(70, 'b') + R"(  "},
        "predictions": {"titleTemplate": "   ", "outcomeWin": "  ", "outcomeLoss": ")" + std::string(30, 'n') +
                                    R"(", "windowSeconds": 5},
        "polls": {"titleTemplate": "", "choices": ["One", "  ", " Three ", "Four", "Five", "Six", "Seven"],
                  "durationSeconds": 99999},
        "scheduledMessages": [{"id": "s", "message": ")" + std::string(501, 's') + R"(", "intervalMinutes": 0}],
        "markers": {"events": ["ace", "ace", "bomb_defused"], "descriptionTemplate": ")" +
                                    std::string(150, 'd') + R"("},
        "channel": {"titleTemplate": ")" + std::string(141, 't') + R"("},
        "discord": {"bannerVariant": "  "}, "telegram": {"bannerVariant": " )" + std::string(40, 'v') + R"("}
    })");
    EXPECT_EQ(c.clips.events, (std::vector<E>{E::ace, E::quad_kill}));
    EXPECT_EQ(c.clips.max_per_match, 1);
    EXPECT_EQ(c.clips.delay_seconds, 0);
    EXPECT_EQ(c.clips.cooldown_seconds, 0);
    EXPECT_EQ(c.clips.link_template, std::string(500, 'l'));
    EXPECT_TRUE(c.kick_clips.events.empty());
    EXPECT_EQ(c.kick_clips.max_per_match, 100);
    EXPECT_EQ(c.kick_clips.delay_seconds, 20);
    EXPECT_EQ(c.kick_clips.command, "!clip");
    EXPECT_EQ(c.kick_clips.bot_filter, std::string(60, 'b'));
    EXPECT_EQ(c.predictions.title_template, "Will we win?");
    EXPECT_EQ(c.predictions.outcome_win, "Yes");
    EXPECT_EQ(c.predictions.outcome_loss, std::string(25, 'n'));
    EXPECT_EQ(c.predictions.window_seconds, 30);
    EXPECT_EQ(c.polls.title_template, "Your call?");
    // Only the first five entries count: the blank second one lets no sixth in.
    EXPECT_EQ(c.polls.choices, (std::vector<std::string>{"One", "Three", "Four", "Five"}));
    EXPECT_EQ(c.polls.duration_seconds, 1800);
    EXPECT_EQ(c.scheduled_messages[0].message, std::string(500, 's'));
    EXPECT_EQ(c.scheduled_messages[0].interval_minutes, 1);
    EXPECT_EQ(c.markers.events, (std::vector<E>{E::ace, E::bomb_defused}));
    EXPECT_EQ(c.markers.description_template, std::string(140, 'd'));
    EXPECT_EQ(c.channel.title_template, std::string(140, 't'));
    EXPECT_EQ(c.discord.banner_variant, "glass");
    EXPECT_EQ(c.telegram.banner_variant, std::string(32, 'v'));

    // A single choice is left alone, not padded.
    EXPECT_EQ(seeded_from(R"({"polls": {"choices": ["", " Only "]}})").polls.choices,
              std::vector<std::string>{"Only"});
}

TEST(SeedStreamingDefaults, TheWalletAndTickethelpBuiltInsAreAlwaysThere) {
    // A custom wallet pushes the built-in to wallet2.
    StreamingConfig c;
    std::erase_if(c.commands.list, [](const ChatCommand& k) { return k.builtin == "wallet"; });
    ChatCommand custom;
    custom.id = "my-wallet";
    custom.name = "Wallet";
    c.commands.list.insert(c.commands.list.begin(), custom);
    StreamingConfig out = seed_streaming_defaults(c);
    EXPECT_EQ(out.commands.list.front().name, "wallet");
    EXPECT_FALSE(out.commands.list.front().builtin);
    const ChatCommand& added = out.commands.list.back();
    EXPECT_EQ(added.builtin, "wallet");
    EXPECT_EQ(added.name, "wallet2");
    EXPECT_TRUE(out.commands.wallet_seeded && out.commands.tickethelp_seeded);

    // A deleted tickethelp returns last; a command with its id gets the key instead.
    std::erase_if(out.commands.list, [](const ChatCommand& k) { return k.builtin == "tickethelp"; });
    StreamingConfig back = seed_streaming_defaults(out);
    EXPECT_EQ(back.commands.list.back().builtin, "tickethelp");
    EXPECT_EQ(back.commands.list.size(), out.commands.list.size() + 1);

    StreamingConfig by_id = back;
    by_id.commands.list.back().builtin.reset();
    by_id.commands.list.back().name = "tix";
    StreamingConfig adopted = seed_streaming_defaults(by_id);
    EXPECT_EQ(adopted.commands.list.size(), by_id.commands.list.size());
    EXPECT_EQ(adopted.commands.list.back().name, "tix");
    EXPECT_EQ(adopted.commands.list.back().builtin, "tickethelp");
}

// The rank reply of earlier versions ("(+1 today)", which read as rating
// points) becomes the one that says it counts wins and losses; an edited
// one, or that text on a command of the streamer's own, stays.
TEST(SeedStreamingDefaults, TheFormerRankReplyBecomesTheCurrentOne) {
    StreamingConfig c;
    ChatCommand& rank = *std::ranges::find(c.commands.list, std::optional<std::string>("rank"), &ChatCommand::builtin);
    rank.response_template = kFormerRankReplyText;
    ChatCommand own;
    own.id = own.name = "myrank";
    own.response_template = kFormerRankReplyText;
    ChatCommand edited = config::builtin_chat_command("rank", "{rating} ({sessionNet} today)", CommandPermission::everyone);
    edited.id = edited.name = "rank2";
    c.commands.list.push_back(own);
    c.commands.list.push_back(edited);
    const StreamingConfig out = seed_streaming_defaults(c);
    const auto reply_of = [&](std::string_view id) {
        return std::ranges::find(out.commands.list, id, &ChatCommand::id)->response_template;
    };
    EXPECT_EQ(reply_of("rank"), kRankReplyText);
    EXPECT_EQ(reply_of("myrank"), kFormerRankReplyText);
    EXPECT_EQ(reply_of("rank2"), "{rating} ({sessionNet} today)");
}

TEST(SeedStreamingDefaults, ChatCommandNamesWinOverGifAndLensTriggers) {
    StreamingConfig c;
    ChatCommand hype;
    hype.id = "hype";
    hype.name = "hype";
    c.commands.list.push_back(hype);
    alerts::GiphyCommand gif;
    gif.id = "g1";
    gif.trigger = "hype";
    c.giphy.commands.push_back(gif);
    gif.id = "g2";
    gif.trigger = "Hype";  // lower-cased by the GIF clean-up first, then removed
    c.giphy.commands.push_back(gif);
    c.lenses.generic.trigger = "rank";

    StreamingConfig out = seed_streaming_defaults(c);
    EXPECT_TRUE(out.giphy.commands.empty());
    EXPECT_EQ(out.lenses.generic.trigger, "lens");

    // Beside the chat command names only, the exact comparison keeps Hype.
    std::vector<alerts::GiphyCommand> gifs(2);
    gifs[0].trigger = "hype";
    gifs[1].trigger = "Hype";
    drop_shadowed_gif_commands(gifs, NameSet{"hype"});
    ASSERT_EQ(gifs.size(), 1u);
    EXPECT_EQ(gifs[0].trigger, "Hype");
}

TEST(SeedStreamingDefaults, SectionOrdersNearTheLimitSaturateInsteadOfOverflowing) {
    StreamingConfig c = seeded_from(R"({"hub": {"sections": [{"id": "bio", "order": 9223372036854775806}]}})");
    std::vector<std::int64_t> orders;
    for (const HubSection& s : c.hub.sections) orders.push_back(s.order);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    ASSERT_EQ(orders.size(), 9u);
    EXPECT_EQ(orders[0], kMax - 1);
    for (std::size_t i = 1; i < orders.size(); ++i) EXPECT_EQ(orders[i], kMax) << i;
}

TEST(SeedStreamingDefaults, TheHubIsBoundedItsSectionsCompletedAndItIsPrimedOnce) {
    StreamingConfig c = seeded_from(R"({"hub": {
        "tagline": ")" + std::string(130, 'g') + R"(", "accent": "  #1234567890  ", "delaySeconds": 900,
        "statusLine": ")" + std::string(90, 's') + R"(", "offlineMessage": ")" + std::string(210, 'o') + R"(",
        "announce": {"intervalMinutes": 1, "message": " !! Watch {link}", "scope": "sometimes"},
        "reactions": {"emotes": ["fire", "Fire", "fire", "skull", "rocket"]},
        "sections": [{"id": "betting", "order": 4, "enabled": false}, {"id": "bio", "order": 9}],
        "customModules": [)" + [] {
        std::string modules;
        for (int i = 0; i < 15; ++i)
            modules += std::string(i ? "," : "") + R"({"id": "m)" + std::to_string(i) +
                       R"(", "kind": "video", "url": " example.com/x ", "color": " #ffffff00ff "})";
        return modules;
    }() + R"(]}})");
    const HubConfig& hub = c.hub;
    EXPECT_EQ(hub.tagline, std::string(120, 'g'));
    EXPECT_EQ(hub.accent, "#12345678");
    EXPECT_EQ(hub.delay_seconds, 300u);
    EXPECT_EQ(hub.status_line, std::string(80, 's'));
    EXPECT_EQ(hub.offline_message, std::string(200, 'o'));
    EXPECT_EQ(hub.announce.interval_minutes, 5);
    EXPECT_EQ(hub.announce.message, "Watch {link}");
    EXPECT_EQ(hub.announce.scope, "live_match");
    EXPECT_EQ(hub.reactions.emotes, (std::vector<std::string>{"fire", "skull"}));
    ASSERT_EQ(hub.custom_modules.size(), 12u);
    EXPECT_EQ(hub.custom_modules[11].id, "m11");
    EXPECT_EQ(hub.custom_modules[0].kind, "text");
    EXPECT_EQ(hub.custom_modules[0].url, "");
    EXPECT_EQ(hub.custom_modules[0].color, "#ffffff00");

    std::vector<std::pair<std::string, std::int64_t>> sections;
    for (const HubSection& s : hub.sections) sections.emplace_back(s.id, s.order);
    EXPECT_EQ(sections, (std::vector<std::pair<std::string, std::int64_t>>{
                            {"betting", 4}, {"bio", 9}, {"live_match", 10}, {"commands", 11}, {"lenses", 12},
                            {"wallet", 13}, {"earn", 14}, {"leaderboard", 15}, {"activity", 16}}));
    EXPECT_FALSE(hub.sections[0].enabled);  // existing sections stay as they are

    EXPECT_TRUE(hub.enabled && hub.announce_primed && hub.announce.enabled && hub.announce.on_match_start);
    // Once primed, the user's choice to switch the hub off stands.
    StreamingConfig off = c;
    off.hub.enabled = false;
    off.hub.announce.on_match_start = false;
    StreamingConfig again = seed_streaming_defaults(off);
    EXPECT_FALSE(again.hub.enabled || again.hub.announce.on_match_start);

    HubCustomModule web;
    web.id = "w";
    web.kind = "link";
    web.url = " https://example.com ";
    off.hub.custom_modules = {web};
    web.url = "HTTPS://example.com";
    off.hub.custom_modules.push_back(web);
    again = seed_streaming_defaults(off);
    EXPECT_EQ(again.hub.custom_modules[0].url, "https://example.com");
    EXPECT_EQ(again.hub.custom_modules[0].kind, "link");
    EXPECT_EQ(again.hub.custom_modules[1].url, "");  // the scheme must be lower case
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
    EXPECT_TRUE(once.hub.enabled && once.hub.announce_primed);
    EXPECT_TRUE(once.hub.announce.enabled && once.hub.announce.on_match_start);
    EXPECT_EQ(once.commands.list, default_chat_commands());  // already clean
    EXPECT_TRUE(once.commands.wallet_seeded && once.commands.tickethelp_seeded);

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
