// GIF chat commands through the real chat handler: the search text and the
// label, the four cooldowns, the wallet with a real ledger (charge, reply,
// refund) and what a use that finds nothing leaves behind; searches answered
// by a GIF proxy on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "gif_proxy_fixture.hpp"
#include "ledger_fixture.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/bot/command_families.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::bot {
namespace {

using config::PlatformId;
using nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Tests change settings with edit, send a chat line with say, then read what came of it: plays for
// overlay events, replies for queued chat answers, journal for the ledger, stamped for the shared
// last-fire mark. plays and replies hand out what is new since their last call, so a result left
// unread in one step turns up in the next.
class GiphyChatCommandTest : public engine::LedgerFixture {
protected:
    GiphyChatCommandTest() {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kay"}}}});
        proxy_.hits(R"([{"id":"h1","url":"https://media/h1.gif"}])");
        edit([](config::StreamingConfig& c) {
            c.commands.enabled = true;
            c.outputs.twitch = c.outputs.kick = true;
            c.giphy.enabled = true;
            // Two items give a collection draw somewhere else to go when it must not repeat the
            // last one.
            c.giphy.library = {testing::gif_item("x", "https://media/x.gif"), testing::gif_item("y", "https://media/y.gif")};
            // The tests reach these by position: commands[0] is the free search !gif, commands[1]
            // the collection !dance at 50 coins. An entry put in front would make their edits hit
            // the wrong command.
            c.giphy.commands = {gif_command("gif", alerts::GiphyPickKind::search, 0),
                                gif_command("dance", alerts::GiphyPickKind::collection, 50)};
            c.tickets.enabled = true;
            c.tickets.currency_name = "coins";
            c.tickets.spend_reply_template = "wallet: {user} paid {price} {currency} for !{command}, {balance} left";
            c.tickets.insufficient_template = "{user} has only {balance} {currency}";
        });
    }
    static alerts::GiphyCommand gif_command(std::string trigger, alerts::GiphyPickKind kind, std::uint32_t price) {
        alerts::GiphyCommand c;
        c.id = "id-" + trigger;
        c.enabled = true;
        c.trigger = std::move(trigger);
        c.price = price;
        c.pick.kind = kind;
        return c;
    }
    // Copies the configuration in effect, changes the copy and installs it in the cache under its
    // lock. Because each copy starts from the current state, edits add up, and a test has to undo
    // a setting it no longer wants.
    template <class Edit>
    void edit(Edit e) {
        auto cfg = engine::engine_effective_config(app_);
        e(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    // The handler receives a shared pointer with no object behind it, just a deleter. That deleter
    // runs when the last copy is released, so a line still waiting for a search keeps say blocked
    // until its job lets go. The promise is shared with the deleter and therefore outlives say if
    // the wait gives up.
    void say(const std::string& text, const std::string& id = "1", const std::string& name = "Ann",
             PlatformId platform = PlatformId::Twitch, std::uint8_t permission = 0) {
        // Waits until the line is done, also when it waited for an answer.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        handle_chat_command(app_, {id, name, text, platform, permission},
                            std::shared_ptr<void>(nullptr, [done](void*) { done->set_value(); }));
        // A fatal assertion leaves this helper but not the calling test, which carries on with its
        // own checks after a timeout.
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << text;
    }
    // Sets the balance rather than adding to it, since an existing row is overwritten. The key
    // twitch:1 matches the default viewer id and platform of say; a viewer with another id is not
    // funded by it.
    void give(std::int64_t balance) {
        exec("INSERT INTO ledger_balance VALUES ('twitch:1','twitch','Ann'," + std::to_string(balance) +
             ",1) ON CONFLICT(viewer_key) DO UPDATE SET balance = excluded.balance");
    }
    // The plays since the last call.
    std::vector<json> plays() {
        // payloads returns the whole history, so seen_ marks how far earlier calls have read.
        const auto all = payloads(std::string(alerts::kGiphyPlayEvent));
        std::vector<json> out;
        for (std::size_t i = seen_; i < all.size(); ++i) out.push_back(json::parse(all[i]));
        seen_ = all.size();
        return out;
    }
    Lines replies() {
        Lines out;
        for (const auto& line : take_queued()) out.push_back(line);
        return out;
    }
    bool stamped() {
        std::lock_guard lock(state_->giphy_last_fire.mu);
        return state_->giphy_last_fire.value.has_value();
    }

    testing::FakeGifProxy proxy_;
    std::size_t seen_ = 0;

public:
    // Public because the gate test calls it through a reference to this base class. Code in a
    // derived test class may not reach a protected member that way.
    void ban_ann() { exec("INSERT INTO ledger_ban VALUES ('twitch:1', 1)"); }
};

TEST_F(GiphyChatCommandTest, ASearchCommandSearchesTheWordsAndShowsThemQuoted) {
    // The spaces after the trigger and at the end are dropped, while the inner one stays: %20 in
    // the query, a plain space in the quoted label.
    say("!gif   funny cat ", "7", "Bo");
    EXPECT_EQ(proxy_.targets(), Lines{"/giphy/search?q=funny%20cat&rating=pg-13&limit=10&type=gif"});
    const auto p = plays();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]["commandId"], "id-gif");
    EXPECT_EQ(p[0]["mediaUrl"], "https://media/h1.gif");
    EXPECT_EQ(p[0]["sourceUser"], "Bo");
    EXPECT_EQ(p[0]["sourceKind"], "twitch");
    EXPECT_EQ(p[0]["sourceCommand"], "!gif \"funny cat\"");
    EXPECT_EQ(replies(), Lines{}) << "a free command answers nothing in chat";
    const auto feed = engine::recent_activity(app_, 5);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].effect, "!gif");
    EXPECT_EQ(feed[0].price, 0u);

    // Without words a search finds nothing, asks nothing and stamps nothing.
    {
        // The play above set the mark, so it is cleared by hand; otherwise stamped() would be true
        // whatever the wordless use did.
        std::lock_guard lock(state_->giphy_last_fire.mu);
        state_->giphy_last_fire.value.reset();
    }
    say("!gif", "8", "Cy", PlatformId::Kick);
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(proxy_.targets().size(), 1u);
    EXPECT_FALSE(stamped());
}

TEST_F(GiphyChatCommandTest, APaidPlayChargesRecordsAndAnswersWithTheCommandsReplyOrTheWallets) {
    give(120);
    say("!dance ignored words");
    auto p = plays();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]["sourceCommand"], "!dance") << "a collection ignores the words";
    EXPECT_EQ(replies(), Lines{R"(["wallet: Ann paid 50 coins for !dance, 70 left","command","twitch","streamer",0])"});
    // A charge is journalled as a negative amount with the trigger word as its reason.
    EXPECT_EQ(journal().back(), "twitch:1|twitch|-50|dance|null|" + std::to_string(kNow));
    const auto feed = engine::recent_activity(app_, 5);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ((std::tuple{feed[0].effect, feed[0].price, feed[0].currency, feed[0].source}),
              (std::tuple{std::string("!dance"), 50u, std::string("coins"), std::string("command")}));

    edit([](config::StreamingConfig& c) { c.giphy.commands[1].spend_reply_template = "{user} dances"; });
    say("!dance");
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(replies(), Lines{R"(["Ann dances","command","twitch","streamer",0])"});
    edit([](config::StreamingConfig& c) { c.giphy.commands[1].spend_reply_template = "  "; });
    // Two plays at 50 have brought 120 down to 20, less than the price. Without fresh coins the
    // wallet's refusal would be queued instead of the silence checked here.
    give(100);
    say("!dance");
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(replies(), Lines{}) << "a blank template gives no reply";

    // Short of the price: the wallet's refusal, no play, but the cooldowns start.
    give(10);
    edit([](config::StreamingConfig& c) { c.giphy.commands[1].cooldown_seconds = 30; });
    // The earlier plays happened at the starting clock time, so a full 30 s must pass before the
    // new cooldown lets this use reach the wallet.
    clock_.advance(30s);
    say("!dance");
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(replies(), Lines{R"(["Ann has only 10 coins","command","twitch","streamer",0])"});
    give(100);
    say("!dance");
    EXPECT_TRUE(plays().empty()) << "cooling after the refused charge";
    // The untouched balance shows that the cooldown is checked before the charge.
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 100);
}

TEST_F(GiphyChatCommandTest, APlayRefusedAfterTheChargeIsRefundedWithoutAReply) {
    give(100);
    // The handler's configuration lets the command through; the play reads
    // the installed one, where GIFs were switched off meanwhile.
    auto cfg = engine::engine_effective_config(app_);
    edit([](config::StreamingConfig& c) { c.giphy.enabled = false; });
    run_giphy_chat_command(app_, cfg.giphy.commands[1], {"1", "Ann", "!dance", PlatformId::Twitch, 0}, cfg, "");
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(replies(), Lines{});
    const auto j = journal();
    // Stops the test when there are fewer than two entries, because the unsigned size() - 2 below
    // would wrap round.
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[j.size() - 2], "twitch:1|twitch|-50|dance|null|" + std::to_string(kNow));
    EXPECT_EQ(j.back(), "twitch:1|twitch|50|refund|null|" + std::to_string(kNow));
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 100);
    // The feed lists plays that were shown, so a refunded use leaves no entry there although the
    // journal keeps both bookings, -50 and 50.
    EXPECT_TRUE(engine::recent_activity(app_, 5).empty());
}

TEST_F(GiphyChatCommandTest, GatesEndTheUseSilentlyBeforeAnythingIsStampedOrCharged) {
    give(100);
    // Each setup closes one gate. The lambdas capture nothing, which lets them convert to a plain
    // function pointer; what they need comes in as arguments.
    struct Case {
        std::string what;
        void (*setup)(config::StreamingConfig&, engine::StreamingState&, GiphyChatCommandTest&);
        std::uint8_t permission;
    } cases[] = {
        {"banned in the ledger", [](auto&, auto&, auto& t) { t.ban_ann(); }, 0},
        {"below the permission",
         [](auto& c, auto&, auto&) { c.giphy.commands[1].permission = config::CommandPermission::vip; }, 1},
        {"effects panic", [](auto&, auto& s, auto&) { s.effects_panic = true; }, 0},
        {"paused in ranked",
         [](auto& c, auto& s, auto&) {
             c.effects.pause_in_ranked = true;
             s.ranked = true;
         },
         0},
        {"nothing to draw", [](auto& c, auto&, auto&) { c.giphy.library.clear(); }, 0},
    };
    for (const auto& c : cases) {
        edit([&](config::StreamingConfig& cfg) { c.setup(cfg, *state_, *this); });
        say("!dance", "1", "Ann", PlatformId::Twitch, c.permission);
        EXPECT_TRUE(plays().empty()) << c.what;
        EXPECT_EQ(replies(), Lines{}) << c.what;
        EXPECT_FALSE(stamped()) << c.what;
        EXPECT_EQ(betting::ledger_balance(app_, "twitch", "1"), 100) << c.what;
        // Undo.
        exec("DELETE FROM ledger_ban");
        // Every gate is opened again before the next row. One left closed would silence the
        // following rows too, and they would pass for the wrong reason.
        state_->effects_panic = state_->ranked = false;
        edit([](config::StreamingConfig& cfg) {
            cfg.giphy.commands[1].permission = config::CommandPermission::everyone;
            cfg.effects.pause_in_ranked = false;
            cfg.giphy.library = {testing::gif_item("x", "https://media/x.gif"), testing::gif_item("y", "https://media/y.gif")};
        });
    }
    say("!dance");
    EXPECT_EQ(plays().size(), 1u) << "with every gate open it plays";
}

TEST_F(GiphyChatCommandTest, TheFourCooldownsCountWholeSecondsPerViewerAndCommand) {
    edit([](config::StreamingConfig& c) {
        // With the wallet off, the priced !dance plays for viewers who hold no coins, so cooldowns
        // alone decide here.
        c.tickets.enabled = false;
        c.giphy.global_cooldown_seconds = 10;
    });
    say("!dance", "1", "Ann");
    clock_.advance(9s);
    say("!gif cat", "2", "Bo");
    EXPECT_EQ(plays().size(), 1u) << "the global cooldown holds for every viewer";
    // 9 s and 1 s make exactly the 10 s of the cooldown: a use at the limit is already free.
    clock_.advance(1s);
    say("!gif cat", "2", "Bo");
    EXPECT_EQ(plays().size(), 1u);

    edit([](config::StreamingConfig& c) {
        c.giphy.global_cooldown_seconds = 0;
        c.giphy.global_user_cooldown_seconds = 0;
        c.giphy.commands[0].user_cooldown_seconds = 5;
    });
    // Bo's last play was at this same clock time, before the 5 s cooldown was configured. That
    // earlier use is what holds him back now.
    say("!gif cat", "2", "Bo");
    say("!gif cat", "3", "Cy");
    EXPECT_EQ(plays().size(), 1u) << "Bo's own cooldown on !gif; Cy is free";

    // A collection command never plays its last item again right after it.
    std::string last;
    // The pinned counter would make each draw land on the same index, so a change of URL can come
    // only from the memory of the last item. Every round uses a new viewer id, which keeps viewer
    // cooldowns out of it. The first round compares with an empty string and passes as long as
    // something played.
    for (int i = 0; i < 4; ++i) {
        alerts::giphy_play_counter() = 4;
        say("!dance", std::to_string(10 + i), "V");
        const std::string url = plays().at(0)["mediaUrl"];
        EXPECT_NE(url, last);
        last = url;
    }
}

}  // namespace
}  // namespace qivo::streaming::bot
