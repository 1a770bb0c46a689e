// Lens requests from chat on a real stats.db with the ledger, a lens hub
// whose page is a subscriber of its channel (acking where a test says so)
// and a manual clock: the offline text and its quiet time, the generic
// command's answers, the charge and the fired lens.
#include "lens/lens_chat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "ledger_fixture.hpp"
#include "lens/lens_announce.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_usage.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "support/eventually.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Lines = std::vector<std::string>;

using testing::eventually;

// The base fixture gives the app, the state, the database and the manual clock; this class adds
// the hub and the page's subscription. Both are member initializers, so the page is listening
// before the constructor body runs.
class LensChatTest : public LedgerFixture {
protected:
    LensChatTest() {
        {
            // The connection's lock is held just for this block. gtest's ASSERT macros cannot be
            // used in a constructor, so a failed schema is reported and construction goes on.
            auto lock = db_->lock();
            auto st = lens::init_lens_usage_schema(*lock);
            EXPECT_TRUE(st) << st.error();
        }
        app_.states().put(hub_);
        // The client count is separate from the channel's subscribers: page_ is subscribed in the
        // offline test as well, yet the answer there is the offline text. So the count is set by
        // hand.
        hub_->clients = 1;
        {
            std::lock_guard lock(state_->lens_catalog.entries.mu);
            state_->lens_catalog.entries.value = {{"dog", "g", "Dog Ears", "", ""}, {"cat", "g", "Cat", "", ""}};
            state_->lens_catalog.synced_at = 1;
        }
        cfg_ = config::default_streaming_config();
        cfg_.automation_enabled = true;
        cfg_.lenses.enabled = true;
        cfg_.lenses.categories = {{"g", "G", 5, false, false}};
        // Zero price and zero cooldowns let a test send several lines without moving the clock;
        // tests about charges or cooldowns set their own values.
        cfg_.lenses.generic.price = 0;
        cfg_.lenses.generic.cooldown_seconds = 0;
        cfg_.lenses.generic.user_cooldown_seconds = 0;
        cfg_.tickets.enabled = true;
        cfg_.tickets.currency_name = "coins";
    }
    // Ends applies still waiting for an answer while hub_ and the app exist, since a destructor's
    // body runs before members and bases are torn down.
    ~LensChatTest() override { lens::fail_pending_applies(*hub_, "test over"); }

    // Runs one lens line and waits until it is done, its page answer included.
    void lens_line(const std::string& rest) {
        // The command is handed a shared_ptr to nothing that has a deleter. The deleter runs when
        // the last copy is dropped, so the promise is fulfilled only after the command and
        // whatever it left pending have let go. The deleter shares ownership of the promise, which
        // therefore outlives a wait that timed out.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        lens::run_generic_lens_chat_command(app_, ann_, cfg_, rest,
                                            std::shared_ptr<void>(nullptr, [done](void*) { done->set_value(); }));
        // This limit is real time, not time on clock_. A failed ASSERT leaves this helper only,
        // and the calling test goes on.
        ASSERT_EQ(finished.wait_for(20s), std::future_status::ready) << rest;
    }
    // The chat texts queued since the last call.
    Lines replies() {
        Lines out;
        for (const auto& line : take_queued()) out.push_back(json::parse(line)[0].get<std::string>());
        return out;
    }
    // The apply messages the page received since the last call.
    std::vector<json> applies() {
        std::vector<json> out;
        for (;;) {
            auto got = page_.try_receive();
            if (!got.is_message()) break;
            auto m = json::parse(got.message->text);
            // Messages of other types are consumed here too, so a later call cannot find them.
            if (m["type"] == "apply") out.push_back(m);
        }
        return out;
    }
    // Runs one lens line while the page answers its apply with `ok`.
    std::vector<json> lens_line_answered(const std::string& rest, bool ok) {
        // lens_line blocks until the page has answered, so it runs on a second thread while this
        // one plays the page.
        auto done = std::async(std::launch::async, [&] { lens_line(rest); });
        std::vector<json> seen;
        EXPECT_TRUE(eventually([&] {
            for (auto& a : applies()) seen.push_back(a);
            return !seen.empty();
        }));
        // The answer must carry the nonce of the apply it belongs to. Without an apply there is
        // nothing to resolve, and done.get() returns when lens_line gives up.
        if (!seen.empty())
            lens::resolve_pending_apply(*hub_, seen[0]["payload"]["nonce"].get<std::string>(), {ok, std::nullopt},
                                        false);
        done.get();
        return seen;
    }

    std::shared_ptr<lens::LensHub> hub_ = lens::new_lens_hub("tok", false, clock_);
    lens::LensHub::PageChannel::Receiver page_ = hub_->page_channel.subscribe();
    config::StreamingConfig cfg_;
    bot::IncomingChatMessage ann_{"7", "Ann", "!lens", config::PlatformId::Twitch, 0};
};

TEST_F(LensChatTest, AnOfflineCameraIsSaidAtMostOnceInTenSeconds) {
    hub_->clients = 0;
    const Lines offline{std::string(lens::kLensOfflineText)};
    lens_line("dog ears");
    EXPECT_EQ(replies(), offline);
    // The limit is inclusive: silent at 9 s, answered again at exactly 10 s. The silent request at
    // 9 s does not restart the wait, or the third one would be silent too.
    clock_.advance(9s);
    lens_line("dog ears");
    EXPECT_EQ(replies(), Lines{});
    clock_.advance(1s);
    lens_line("dog ears");
    EXPECT_EQ(replies(), offline);
    EXPECT_TRUE(applies().empty());
}

TEST_F(LensChatTest, TheGenericCommandAnswersWhatItCannotFind) {
    // Spaces and quotes alone count as no name, so the second case gets the same hint as the empty
    // one.
    struct Case {
        std::string rest;
        std::string reply;
    } cases[] = {
        {"", "\U0001F3AD Ann: try !lens \"name\" \u2014 !lenses lists what's available"},
        {"  \"' ", "\U0001F3AD Ann: try !lens \"name\" \u2014 !lenses lists what's available"},
        {"zzz", "\U0001F3AD Ann: no lens matching \"zzz\" \u2014 try !lenses"},
    };
    for (const auto& c : cases) {
        lens_line(c.rest);
        EXPECT_EQ(replies(), Lines{c.reply}) << c.rest;
    }
    // A name long enough to push the line past the chat limit is cut.
    lens_line(std::string(490, 'q'));
    // The text before the typed name is 25 characters with the emoji counted as one, so 25 + 475 =
    // 500. The limit therefore counts characters and not UTF-8 bytes, and the closing quote and
    // the hint are cut along with 15 of the 490 letters.
    EXPECT_EQ(replies(), Lines{"\U0001F3AD Ann: no lens matching \"" + std::string(475, 'q')})
        << "500 characters";
    EXPECT_TRUE(applies().empty());
}

// Each gate stops the request silently and stamps no cooldown: the next
// request, gate lifted, is still answered.
TEST_F(LensChatTest, AGateStopsTheRequestWithoutStampingIt) {
    // The clock stands still in this test, so a stamp from a gated request would silence the "zzz"
    // that follows. The answered "zzz" must not stamp either, or the next gate's check would fail.
    cfg_.lenses.generic.cooldown_seconds = 30;
    cfg_.lenses.generic.user_cooldown_seconds = 30;
    // set(true) closes the gate and set(false) opens it again, which is why the two "off" rows
    // invert the flag.
    struct Gate {
        std::string name;
        std::function<void(bool)> set;
    } gates[] = {
        {"panic", [&](bool on) { state_->effects_panic = on; }},
        {"automation off", [&](bool on) { cfg_.automation_enabled = !on; }},
        {"lenses off", [&](bool on) { cfg_.lenses.enabled = !on; }},
        {"ranked",
         [&](bool on) {
             cfg_.effects.pause_in_ranked = on;
             state_->ranked = on;
         }},
        {"tense",
         [&](bool on) {
             cfg_.effects.pause_in_tense = on;
             state_->tense = on;
         }},
        {"banned",
         [&](bool on) {
             // The key is the platform and the user id of ann_, joined by a colon.
             exec(on ? "INSERT INTO ledger_ban (viewer_key, ts) VALUES ('twitch:7', 1)"
                     : "DELETE FROM ledger_ban");
         }},
    };
    for (const auto& g : gates) {
        g.set(true);
        lens_line("dog ears");
        EXPECT_EQ(replies(), Lines{}) << g.name;
        g.set(false);
        lens_line("zzz");
        EXPECT_EQ(replies().size(), 1u) << g.name << ": nothing was stamped";
    }
    EXPECT_TRUE(applies().empty());
}

TEST_F(LensChatTest, TheHelpListIsSentAtMostOnceInTenSeconds) {
    const auto help = [&] {
        lens::send_throttled_system_reply(app_, lens::SystemReply::lens_help, config::PlatformId::Twitch, cfg_);
    };
    const Lines sent{std::string(lens::kLensHelpPrefix) +
                     lens::lens_commands_list_text(cfg_.lenses, lens::load_lens_catalog(app_), "coins")};
    // With an empty list the expected text would be the bare prefix, and the comparisons below
    // would say nothing about the list.
    ASSERT_GT(sent[0].size(), lens::kLensHelpPrefix.size());
    help();
    EXPECT_EQ(replies(), sent);
    clock_.advance(9s);
    help();
    EXPECT_EQ(replies(), Lines{});
    clock_.advance(1s);
    help();
    EXPECT_EQ(replies(), sent);
}

TEST_F(LensChatTest, TheTypedNameLosesItsQuotes) {
    // The quotes need not match, and spaces and quotes are taken off in whatever order they come;
    // the space inside the name stays.
    EXPECT_EQ(lens::typed_lens_name("  \"dog ears' "), "dog ears");
    EXPECT_EQ(lens::typed_lens_name("'\"'"), "");
}

TEST_F(LensChatTest, TooFewPointsFireNothing) {
    cfg_.lenses.generic.price = 50;
    // The credit just seeds the balance. 20 is below the price of 50, so the reply names both the
    // price and the balance.
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Ann", 20, "refund", std::nullopt));
    lens_line("dog ears");
    EXPECT_EQ(replies(), Lines{"@Ann needs 50 coins for !lens \u2014 you have 20"});
    EXPECT_TRUE(applies().empty());
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "7"), 20);
}

TEST_F(LensChatTest, APaidLensIsChargedFiredAndCounted) {
    cfg_.lenses.generic.price = 50;
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Ann", 120, "refund", std::nullopt));
    // The name matches "Dog Ears" despite its case and its unequal quotes. The charge leaves 120 -
    // 50 = 70, the number the reply gives.
    const auto seen = lens_line_answered("\"dog ears'", true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["payload"]["lensId"], "dog");
    EXPECT_EQ(replies(), Lines{"Ann used !lens (-50 coins) \u2014 70 coins left"});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "7"), 70);
    EXPECT_EQ(payloads("lens:usage").size(), 1u);
    ASSERT_EQ(payloads("streaming:notify").size(), 1u);
    EXPECT_EQ(json::parse(payloads("streaming:notify")[0])["kind"], "lens");
}

TEST_F(LensChatTest, AFiredLensPrunesOnlyStaleUserCooldowns) {
    const auto now = clock_.now();
    {
        std::lock_guard lock(state_->lens_user_cooldowns.mu);
        auto& users = state_->lens_user_cooldowns.value;
        // The ages are one second apart around the limit: 3599 s is kept, 3600 s is already stale.
        // 509 + 3 seeded entries and the fired lens make 513, and dropping the three stale ones
        // leaves 510. The clock does not move, so the ages are exact when the lens fires.
        for (int i = 0; i < 509; ++i) users[{"cmd", "fresh" + std::to_string(i)}] = now - 3599s;
        for (int i = 0; i < 3; ++i) users[{"cmd", "stale" + std::to_string(i)}] = now - 3600s;
    }
    ASSERT_EQ(lens_line_answered("dog ears", true).size(), 1u);  // free: one new entry, 513 in all
    std::lock_guard lock(state_->lens_user_cooldowns.mu);
    const auto& users = state_->lens_user_cooldowns.value;
    EXPECT_EQ(users.size(), 510u);
    EXPECT_FALSE(users.contains({"cmd", "stale0"}));
    EXPECT_TRUE(users.contains({"cmd", "fresh0"}));
    // The firing is recorded although the user cooldown is 0 in this test.
    EXPECT_TRUE(users.contains({std::string(lens::kGenericLensKey), "7"}));
}

// A page that never answers: each line is handed back at once, without a
// thread waiting for the answer; once 1.5 s have passed on the clock every
// charge is refunded and nothing is answered.
TEST_F(LensChatTest, UnansweredLensesAreRefundedAtTheirDeadline) {
    cfg_.lenses.generic.price = 50;
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Ann", 300, "refund", std::nullopt));
    auto pending = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 6; ++i) {
        // Counted before the call, because the guard could already be released inside it.
        ++*pending;
        lens::run_generic_lens_chat_command(app_, ann_, cfg_, "dog ears",
                                            std::shared_ptr<void>(nullptr, [pending](void*) { --*pending; }));
    }
    EXPECT_EQ(applies().size(), 6u);
    EXPECT_EQ(pending->load(), 6) << "every line still waits for its answer";
    // Six charges of 50 use up the 300 at once: the price is taken when the line is handled, not
    // when the page answers.
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "7"), 0);
    // Time moves only once something sleeps on the manual clock, so that the advance has a waiter
    // to wake.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(1499ms);
    // A short real pause gives a refund that came too early the time to show; 1499 ms is one short
    // of the deadline.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pending->load(), 6);
    clock_.advance(1ms);
    EXPECT_TRUE(eventually([&] { return pending->load() == 0; }));
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "7"), 300);
    EXPECT_EQ(replies(), Lines{});
    EXPECT_TRUE(payloads("lens:usage").empty());
}

TEST_F(LensChatTest, ARefusedLensIsRefundedWithoutAReply) {
    cfg_.lenses.generic.price = 50;
    ASSERT_TRUE(betting::ledger_credit(app_, "twitch", "7", "Ann", 120, "refund", std::nullopt));
    ASSERT_EQ(lens_line_answered("dog ears", false).size(), 1u);
    EXPECT_EQ(replies(), Lines{});
    EXPECT_EQ(betting::ledger_balance(app_, "twitch", "7"), 120);
    // The charge is undone by a journal entry of its own over the full price, so the balance is
    // 120 - 50 + 50 = 120.
    EXPECT_EQ(journal().back(), "twitch:7|twitch|50|refund|null|" + T);
    EXPECT_TRUE(payloads("lens:usage").empty());
}

}  // namespace
}  // namespace qivo::streaming::engine
