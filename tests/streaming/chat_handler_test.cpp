// The chat message handler: command lines, chatter ranks, the order of the
// command families, permissions, cooldowns, bans, and the effects of
// configured commands paid from a real ledger, with their replies read off
// the real outgoing chat queue.
#include "lens/lens_chat.hpp"
#include "streaming/bot/chat_handler.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "ledger_fixture.hpp"
#include "support/eventually.hpp"
#include "platform/headless/headless_input_injector.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/commands/ledger_commands.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::bot {
namespace {

using config::ChatCommand;
using config::CommandPermission;
using config::PlatformId;
using engine::EffectClass;
using engine::EffectKind;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(ParseChatCommand, AcceptsOnlyAsciiWordsAfterTheMark) {
    auto parsed = parse_chat_command("  !RANK  x y ");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "rank");
    EXPECT_EQ(parsed->rest, "x y");
    parsed = parse_chat_command("!Top_10\u3000");  // ideographic space ends the word
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "top_10");
    EXPECT_EQ(parsed->rest, "");
    for (const char* text : {"!", "! rank", "!r\xC3\xA4nk", "!rank!", "a !rank", "", "   "})
        EXPECT_FALSE(parse_chat_command(text)) << text;
}

TEST(ChatPermission, TheBroadcasterFlagThenTheHighestBadge) {
    struct Case {
        Lines badges;
        bool broadcaster;
        std::uint8_t level;
    } cases[] = {
        {{}, true, 4},           {{"vip", "subscriber"}, false, 2}, {{"founder"}, false, 1},
        {{"Moderator"}, false, 0}, {{"moderator", "broadcaster"}, false, 4}, {{}, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat_permission_from_badges(c.badges, c.broadcaster), c.level) << ::testing::PrintToString(c.badges);
}

class ChatHandlerTest : public engine::LedgerFixture {
protected:
    ChatHandlerTest() {
        app_.states().put(std::static_pointer_cast<platform::InputInjector>(injector_));
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kay"}}}});
        edit([](config::StreamingConfig& c) {
            c.commands.enabled = true;
            c.commands.list = {command("hello", "hi")};
            c.giphy.enabled = false;
        });
    }

    static ChatCommand command(std::string name, std::string reply, std::uint32_t cooldown = 0,
                               std::uint32_t user_cooldown = 0) {
        ChatCommand c;
        c.id = "id-" + name;
        c.name = std::move(name);
        c.response_template = std::move(reply);
        c.cooldown_seconds = cooldown;
        c.user_cooldown_seconds = user_cooldown;
        return c;
    }
    template <class Edit>
    void edit(Edit e) {
        auto cfg = engine::engine_effective_config(app_);
        e(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    void say(const std::string& text, const std::string& id = "1", const std::string& name = "Ann",
             PlatformId platform = PlatformId::Twitch, std::uint8_t permission = 0) {
        // Waits until the line is done, also when it waited for an answer.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        handle_chat_command(app_, {id, name, text, platform, permission},
                            std::shared_ptr<void>(nullptr, [done](void*) { done->set_value(); }));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << text;
    }
    // The texts queued since the last call.
    Lines replies() {
        Lines out;
        for (const auto& line : take_queued()) out.push_back(nlohmann::json::parse(line)[0]);
        return out;
    }

    // A stream that started on 14 Nov 2023, as Helix lists it.
    static testing::Reply stream_started() {
        return testing::reply(200, R"({"data":[{"started_at":"2023-11-14T20:08:20Z"}]})",
                              {{"Content-Type", "application/json"}});
    }
    // "!hi" and the built-in "!uptime" configured, then four "!uptime" and
    // `his` "!hi" handed over.
    void hand_over_uptimes_then_his(int his) {
        edit([](config::StreamingConfig& c) {
            auto uptime = command("uptime", "up {uptime}");
            uptime.builtin = "uptime";
            c.commands.list = {command("hi", "hello {user}"), uptime};
        });
        for (int i = 0; i < 4; ++i)
            hand_over_chat_command(app_, {"u" + std::to_string(i), "U", "!uptime", PlatformId::Twitch, 0});
        for (int i = 0; i < his; ++i)
            hand_over_chat_command(app_,
                                   {"v" + std::to_string(i), "V" + std::to_string(i), "!hi", PlatformId::Twitch, 0});
    }

    // Hands over four "!uptime", then `his` "!hi", while `twitch` holds
    // `held` of its answers: every "!hi" reply is queued while they are
    // held and no uptime reply is; once Twitch answers, the four follow.
    void expect_his_before_uptimes(testing::ScriptedService& twitch, std::size_t his, std::size_t held) {
        struct Queued {
            std::size_t his = 0;
            std::size_t others = 0;
        };
        const auto queued = [&] {
            Queued n;
            for (const auto& line : state_->chat_queue->lines()) (line.text.starts_with("hello") ? n.his : n.others) += 1;
            return n;
        };
        hand_over_uptimes_then_his(static_cast<int>(his));
        ASSERT_TRUE(testing::eventually([&] { return queued().his == his; }, 60s)) << queued().his << " hi replies";
        EXPECT_TRUE(testing::eventually([&] { return twitch.held() == held; }, 60s)) << twitch.held() << " held";
        EXPECT_EQ(queued().others, 0u) << "an uptime reply went out before Twitch answered";
        twitch.release();
        ASSERT_TRUE(testing::eventually([&] { return queued().others == 4; }, 60s))
            << queued().others << " uptime replies";
    }

    std::shared_ptr<platform::HeadlessInputInjector> injector_ = std::make_shared<platform::HeadlessInputInjector>();
};

TEST_F(ChatHandlerTest, TheSwitchesAndTheOutputsGateEverything) {
    say("!hello");
    EXPECT_EQ(take_queued(), Lines{R"(["hi","command","twitch","streamer",0])"});
    for (auto off : {+[](config::StreamingConfig& c) { c.commands.enabled = false; },
                     +[](config::StreamingConfig& c) { c.automation_enabled = false; },
                     +[](config::StreamingConfig& c) { c.outputs.twitch = false; }}) {
        edit([&](config::StreamingConfig& c) {
            c.commands.enabled = true;
            c.automation_enabled = true;
            c.outputs.twitch = true;
            c.betting.enabled = c.tickets.enabled = true;
            off(c);
        });
        say("!hello");
        say("!bet win 5");
        EXPECT_EQ(replies(), Lines{});
    }
    // Kick's output off leaves Twitch answering.
    edit([](config::StreamingConfig& c) {
        c.outputs.twitch = true;
        c.outputs.kick = false;
    });
    say("!hello", "9", "Kay", PlatformId::Kick);
    EXPECT_EQ(replies(), Lines{});
    say("!hello");
    EXPECT_EQ(replies(), Lines{"hi"});
}

TEST_F(ChatHandlerTest, TheHubLinkAnswersOncePerTenSecondsAndOnlyWhileTheLinkIsUp) {
    edit([](config::StreamingConfig& c) {
        c.hub.enabled = true;
        c.hub.announce.command_enabled = true;
    });
    // While the hub link is down its page does not exist: the bot says so,
    // and gives no link.
    say("!page");
    EXPECT_EQ(take_queued(),
              Lines{R"(["📺 @Ann the hub page isn't up right now — try again in a bit!","hub_command","twitch","streamer",0])"});
    clock_.advance(10s);
    state_->hub_link_connected = true;
    say("!page");
    EXPECT_EQ(take_queued(),
              Lines{R"(["📺 Watch my live CS2 match + stats and join in → https://qivo.app/@ann","hub_command","twitch","streamer",0])"});
    clock_.advance(9s);
    say("!hub", "9", "Kay", PlatformId::Kick);
    EXPECT_EQ(replies(), Lines{});
    clock_.advance(1s);
    say("!hub", "9", "Kay", PlatformId::Kick);
    EXPECT_EQ(replies(), Lines{"📺 Watch my live CS2 match + stats and join in → https://qivo.app/@ann"});
    // With the hub off, "page" is an ordinary command name.
    edit([](config::StreamingConfig& c) {
        c.hub.enabled = false;
        c.commands.list = {command("page", "no hub")};
    });
    say("!page");
    EXPECT_EQ(replies(), Lines{"no hub"});
}

TEST_F(ChatHandlerTest, FamiliesComeInOrderAndTheFirstTakesTheCommand) {
    edit([](config::StreamingConfig& c) {
        c.giphy.enabled = true;
        c.giphy.commands.resize(2);
        c.giphy.commands[0].trigger = "hello";  // disabled: skipped
        c.giphy.commands[1].enabled = true;
        c.giphy.commands[1].trigger = "hello";
        c.giphy.commands[1].pick.kind = alerts::GiphyPickKind::collection;  // the library is empty
        c.lenses.enabled = true;
        c.lenses.commands.resize(1);
        c.lenses.commands[0].enabled = true;
        c.lenses.commands[0].trigger = "bet";
        c.betting.enabled = c.tickets.enabled = true;
    });
    say("!hello gg");
    EXPECT_EQ(replies(), Lines{}) << "the GIF command took the line (and found nothing to play)";
    {
        std::lock_guard lock(state_->giphy_last_fire.mu);
        EXPECT_FALSE(state_->giphy_last_fire.value);
    }
    // Without a lens camera every lens command answers the offline text.
    const Lines offline{std::string(lens::kLensOfflineText)};
    say("!bet win");
    EXPECT_EQ(replies(), offline) << "a lens trigger beats betting";
    clock_.advance(10s);
    say("!lens Cat Ears");
    EXPECT_EQ(replies(), offline) << "the generic lens command";
    clock_.advance(10s);
    say("!lenses");
    EXPECT_EQ(replies(), offline) << "the lens help";
    say("!pool");  // betting takes it: no market is open
    EXPECT_EQ(replies(), (Lines{"@Ann no bet is open right now \u2014 wait for the next one!"}));
    // An open flash raffle with the keyword comes before every family.
    {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        FlashRaffle raffle;
        raffle.trigger = raffle.keyword = "hello";
        raffle.closes_at = clock_.now() + 60s;
        raffle.id = 1;
        state_->part<bot::EngagementParts>().engage_state.value.open_flash = raffle;
    }
    say("!hello");
    EXPECT_EQ(replies(), Lines{});
    std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
    EXPECT_EQ(state_->part<bot::EngagementParts>().engage_state.value.open_flash->entrants.size(), 1u);
}

TEST_F(ChatHandlerTest, PermissionBanAndCooldownsOfConfiguredCommands) {
    edit([](config::StreamingConfig& c) {
        auto mod = command("mod", "mods only");
        mod.permission = CommandPermission::moderator;
        auto off = command("hello", "disabled");
        off.enabled = false;
        c.commands.list = {mod, off, command("hello", "hi", 30, 10), command("hello", "second")};
        c.tickets.enabled = true;
    });
    say("!mod", "1", "Ann", PlatformId::Twitch, 2);
    EXPECT_EQ(replies(), Lines{});
    say("!mod", "1", "Ann", PlatformId::Twitch, 3);
    EXPECT_EQ(replies(), Lines{"mods only"});

    say("!hello");
    EXPECT_EQ(replies(), Lines{"hi"});
    clock_.advance(29s);
    say("!hello", "2", "Bo");
    EXPECT_EQ(replies(), Lines{}) << "the global cooldown holds everyone back";
    clock_.advance(1s);
    say("!hello", "2", "Bo");
    EXPECT_EQ(replies(), Lines{"hi"});

    // A banned viewer gets nothing, but the use starts the cooldowns.
    exec("INSERT INTO ledger_ban VALUES ('twitch:3', 1)");
    clock_.advance(30s);
    say("!hello", "3", "Cy");
    EXPECT_EQ(replies(), Lines{});
    EXPECT_EQ(rows("SELECT viewer_key, display FROM ledger_balance WHERE viewer_key = 'twitch:3'"),
              Lines{"twitch:3|Cy"});
    say("!hello", "2", "Bo");
    EXPECT_EQ(replies(), Lines{}) << "cooling down from the banned use";
    std::lock_guard lock(state_->command_user_cooldowns.mu);
    EXPECT_TRUE(state_->command_user_cooldowns.value.contains({"id-hello", "3"}));
}

// A command line makes its Kick viewer known to the ledger whatever it got
// back (the hub link, a bet, a cooldown, nothing), so a grant by chat name
// finds each of them; a line that is no command does not.
TEST_F(ChatHandlerTest, EveryCommandLineRegistersItsViewer) {
    edit([](config::StreamingConfig& c) {
        c.hub.enabled = true;
        c.hub.announce.command_enabled = true;
        c.tickets.enabled = c.betting.enabled = true;
        auto wallet = command("wallet", "{user} has {balance}", 30, 0);
        wallet.builtin = "wallet";
        c.commands.list = {wallet};
    });
    say("!hub", "11", "HubUser", PlatformId::Kick);
    say("!hub", "12", "QuietHub", PlatformId::Kick);  // inside the link's ten seconds
    say("!wallet", "13", "Wally", PlatformId::Kick);
    say("!wallet", "14", "Cooled", PlatformId::Kick);  // inside the command's cooldown
    say("!bet win 5", "15", "Better", PlatformId::Kick);
    say("!nosuch", "16", "Typo", PlatformId::Kick);
    say("just chatting", "17", "Chatter", PlatformId::Kick);
    EXPECT_EQ(replies().size(), 3u);  // the link, one wallet, the closed bet
    struct Case {
        std::string handle, status;
    } cases[] = {{"HubUser", "granted"}, {"QuietHub", "granted"}, {"Wally", "granted"}, {"Cooled", "granted"},
                 {"Better", "granted"},  {"Typo", "granted"},     {"Chatter", "needsSeen"}};
    for (const auto& c : cases) {
        std::optional<betting::ViewerResolution> got;
        commands::streaming_ledger_grant_by_handle(app_, "kick", c.handle, 5,
                                                   [&](betting::ViewerResolution r) { got = std::move(r); });
        ASSERT_TRUE(got) << c.handle;
        EXPECT_EQ(got->status, c.status) << c.handle;
    }
}

TEST_F(ChatHandlerTest, SimultaneousUsesPassTheCooldownOnce) {
    edit([](config::StreamingConfig& c) { c.commands.list = {command("hello", "hi", 30, 10)}; });
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            say("!hello", std::to_string(i), "V" + std::to_string(i));
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(replies().size(), 1u);
}

TEST_F(ChatHandlerTest, HandedOverLinesRunOnTheBotsPool) {
    hand_over_chat_command(app_, {"1", "Ann", "!hello", PlatformId::Twitch, 0});
    for (int i = 0; i < 500 && state_->chat_queue->size() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(replies(), Lines{"hi"});
}

// Four "!uptime" while Twitch holds its stream look-ups, then 300 "!hi": the
// "!hi" replies are all in while the uptime answers are still held, each
// uptime reply goes out once its own answer arrives, and no line is lost.
TEST_F(ChatHandlerTest, ASlowAnswerDelaysOnlyItsOwnReply) {
    testing::FakeTwitch twitch;
    twitch.on_held("GET", "/helix/streams", stream_started());
    ASSERT_NO_FATAL_FAILURE(expect_his_before_uptimes(twitch, 300, 4));
    EXPECT_EQ(twitch.requests("GET", "/helix/streams").size(), 4u);
    std::this_thread::sleep_for(50ms);
    const auto lines = replies();
    EXPECT_EQ(lines.size(), 304u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "up \u2014"), 0) << "an uptime request failed";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("up "); }), 4);
}

// A streamer token due for renewal while Twitch's token endpoint holds its
// answer: four "!uptime" take one renewal and answer once it and their
// stream look-up are in; the "!hi" lines meanwhile answer.
TEST_F(ChatHandlerTest, ARenewalBeforeAnUptimeReplyDelaysOnlyThatReply) {
    testing::FakeTwitch twitch;
    put({{"twitchStreamer",
          {{"accessToken", "s"}, {"refreshToken", "s-ref"}, {"expiresAt", kNow + 100}, {"userId", "100"}}}});
    twitch.on_held("POST", "/oauth2/token",
                   testing::reply(200, R"({"access_token":"s-new","expires_in":3600})",
                                  {{"Content-Type", "application/json"}}));
    twitch.on("GET", "/helix/streams", stream_started());
    ASSERT_NO_FATAL_FAILURE(expect_his_before_uptimes(twitch, 50, 1));
    EXPECT_EQ(twitch.requests("POST", "/oauth2/token").size(), 1u);
    const auto streams = twitch.requests("GET", "/helix/streams");
    ASSERT_EQ(streams.size(), 4u);
    for (const auto& r : streams) EXPECT_EQ(r.header("Authorization"), "Bearer s-new");
    const Lines lines = replies();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("up ") && l != "up \u2014"; }),
              4);
}

// A thousand lines handed over and not yet done (the bot's four workers
// held on the configuration's lock, the rest queued behind them): the next
// lines are refused at the door, counted, logged once a minute and answered
// nothing, and the thousand still get their replies once the workers go on.
TEST_F(ChatHandlerTest, ALineOverTheBoundOfLinesInFlightIsCountedLoggedAndUnanswered) {
    {
        std::unique_lock held(state_->config_cache.mu);
        for (std::size_t i = 0; i < kChatLinesInFlight; ++i)
            hand_over_chat_command(app_, {std::to_string(i), "V", "!hello", PlatformId::Twitch, 0});
        ::testing::internal::CaptureStderr();
        hand_over_chat_command(app_, {"late1", "Bo", "!hello", PlatformId::Twitch, 0});
        hand_over_chat_command(app_, {"late2", "Cy", "!hello", PlatformId::Twitch, 0});
        const std::string first_minute = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(first_minute, "Qivo chat-commands: 1000 lines in flight, a line was left unanswered (1 so far)\n");

        clock_.advance(60s);
        ::testing::internal::CaptureStderr();
        hand_over_chat_command(app_, {"late3", "Di", "!hello", PlatformId::Twitch, 0});
        const std::string next_minute = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(next_minute, "Qivo chat-commands: 1000 lines in flight, a line was left unanswered (3 so far)\n");
    }
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (state_->chat_queue->size() < kChatLinesInFlight && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(50ms);
    const Lines lines = replies();
    EXPECT_EQ(lines.size(), kChatLinesInFlight) << "every line in flight answered, no refused one";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "hi"), static_cast<std::ptrdiff_t>(kChatLinesInFlight));

    // With the lines done there is room again.
    hand_over_chat_command(app_, {"late4", "Ed", "!hello", PlatformId::Twitch, 0});
    ASSERT_TRUE(testing::eventually([&] { return state_->chat_queue->size() == 1; }));
    EXPECT_EQ(replies(), Lines{"hi"});
}

// ------------------------------------------------------------- effects

class ChatEffectsTest : public ChatHandlerTest {
protected:
    ChatEffectsTest() {
        auto flash = engine::effect_spec_new("fx", EffectKind::fake_flash, "Flash", EffectClass::obstructive, 1000,
                                             0.5f, {});
        flash.class_cooldown_seconds = 10;
        auto key = engine::effect_spec_new("key", EffectKind::game_keypress, "Jump", EffectClass::cosmetic, 1000,
                                           0.5f, {{"preset", "jump"}});
        edit([&](config::StreamingConfig& c) {
            c.tickets.enabled = true;
            c.tickets.currency_name = "coins";
            c.effects.enabled = true;
            c.effects.game_input_enabled = true;
            c.effects.specs = {flash, key};
            auto f = command("flash", "flash reply");
            f.action = " fx ";
            f.price = 50;
            auto j = command("jump", "jump reply");
            j.action = "key";
            j.price = 50;
            auto p = command("priced", "just text");
            p.price = 50;
            c.commands.list = {f, j, p};
        });
        injector_->set_accept(false);
    }
    void give(std::int64_t balance) {
        exec("INSERT INTO ledger_balance VALUES ('twitch:1','twitch','Ann'," + std::to_string(balance) +
             ",1) ON CONFLICT(viewer_key) DO UPDATE SET balance = excluded.balance");
    }
    void class_fired_ago(EffectClass cls, Clock::Duration ago) {
        std::lock_guard lock(state_->effect_class_last_fire.mu);
        state_->effect_class_last_fire.value[cls] = clock_.now() - ago;
    }
    void set_price(std::string_view name, std::uint32_t price, std::uint32_t cooldown, std::uint32_t user) {
        edit([&](config::StreamingConfig& c) {
            for (auto& cmd : c.commands.list)
                if (cmd.name == name) {
                    cmd.price = price;
                    cmd.cooldown_seconds = cooldown;
                    cmd.user_cooldown_seconds = user;
                }
        });
    }
};

TEST_F(ChatEffectsTest, APaidEffectChargesFiresAndAnswers) {
    give(20);
    say("!flash");
    EXPECT_EQ(replies(), Lines{"@Ann needs 50 coins for !flash \u2014 you have 20"});
    EXPECT_TRUE(payloads("overlay:effect").empty());
    give(120);
    say("!flash");
    EXPECT_EQ(replies(), Lines{"Ann used !flash (-50 coins) \u2014 70 coins left"});
    EXPECT_EQ(payloads("overlay:effect").size(), 1u);
    EXPECT_EQ(journal().back(), "twitch:1|twitch|-50|flash|null|" + std::to_string(kNow));
    ASSERT_EQ(payloads("streaming:activity").size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(payloads("streaming:activity")[0])["effect"], "Flash");
    ASSERT_EQ(payloads("streaming:notify").size(), 1u);
    const auto notify = nlohmann::json::parse(payloads("streaming:notify")[0]);
    EXPECT_EQ(notify["amount"], 50);
    EXPECT_EQ(notify["currency"], "coins");
    // A price without an effect charges nothing.
    say("!priced");
    EXPECT_EQ(replies(), Lines{"just text"});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 70);
}

TEST_F(ChatEffectsTest, ARefusedKeyPressIsRefunded) {
    give(120);
    say("!jump");
    EXPECT_EQ(replies(), Lines{"\u2328\ufe0f Ann: !jump couldn't send input right now \u2014 nothing spent."});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 120);
    EXPECT_EQ(journal().back(), "twitch:1|twitch|50|refund|null|" + std::to_string(kNow));
    // Free, the same refusal is followed by the normal reply.
    set_price("jump", 0, 0, 0);
    say("!jump");
    EXPECT_EQ(replies(), (Lines{"\u2328\ufe0f Ann: !jump couldn't send input right now \u2014 nothing spent.",
                                "jump reply"}));
}

TEST_F(ChatEffectsTest, ACoolingClassAnswersOnlyTheCoolingText) {
    give(120);
    for (std::uint32_t price : {50u, 0u}) {
        set_price("flash", price, 5, 3);
        class_fired_ago(EffectClass::obstructive, 3s);
        say("!flash");
        EXPECT_EQ(replies(), Lines{"\u23f3 Ann: !flash is cooling down \u2014 try again in 7s."}) << price;
        clock_.advance(10s);
    }
    set_price("flash", 50, 30, 0);
    clock_.advance(30s);
    class_fired_ago(EffectClass::obstructive, 8s);
    say("!flash");
    EXPECT_EQ(replies(), Lines{"\u23f3 Ann: !flash is cooling down \u2014 try again in 30s."});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 120) << "nothing was charged";
}

TEST_F(ChatEffectsTest, EffectGatesStopSilently) {
    give(120);
    state_->effects_panic = true;
    say("!flash");
    state_->effects_panic = false;
    edit([](config::StreamingConfig& c) { c.effects.game_input_enabled = false; });
    say("!jump");
    EXPECT_EQ(replies(), Lines{});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 120);
}

TEST(SpendReply, FillsItsValuesAndGivesNothingForBlankText) {
    EXPECT_EQ(render_spend_reply("{user} {command} {price} {currency} {balance} {map}", "A", "c", 5, "pts", -3),
              "A c 5 pts -3 {map}");
    EXPECT_EQ(render_spend_reply("  ", "A", "c", 5, "pts", 1), std::nullopt);
    EXPECT_EQ(render_spend_reply("{currency}", "A", "c", 5, " ", 1), std::nullopt);
    EXPECT_EQ(render_spend_reply("{user}", "{balance}", "c", 5, "", 7), "7") << "later values see earlier ones";
}

}  // namespace
}  // namespace qivo::streaming::bot
