// Firing lenses: the gates, the draw, the apply on the page channel (a
// subscriber stands for the page; one case goes over a real socket in
// lens_routes_test.cpp), the answer and what it counts.
#include "lens/lens_fire.hpp"

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "lens/lens_hub.hpp"
#include "lens/lens_triggers.hpp"
#include "lens/lens_usage.hpp"
#include "lens_fixture.hpp"
#include "stats/stats_db.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Polls on real time rather than the app's ManualClock, so waiting here moves no deadline under
// test. The condition is checked before the deadline, so one that already holds returns true
// without sleeping; after about ten seconds without success the answer is false.
bool fire_settles(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Plays the page's part without a socket: page_ receives what a fire sends, the test takes the
// nonce from the message and answers through resolve_pending_apply, and the outcome shows up as
// events recorded by the shell. Nothing here moves clock_ by itself, so a fire without an answer
// stays open until a test advances it.
class LensFireTest : public testing_support::LensAppFixture {
protected:
    // The usage table and the hub have to be registered before the first fire, as the code under
    // test gets them from app_. The base fixture has already registered the streaming state and
    // wired the lens hooks by then.
    LensFireTest() {
        auto db = stats::open_stats_db(tmp_.path() / "db");
        EXPECT_TRUE(db);
        EXPECT_TRUE(init_lens_usage_schema(*(*db)->lock()));
        app_.states().put(*db);
        app_.states().put(hub_);
        // Set by hand because the subscription of page_ does not satisfy this gate: with a count
        // of 0 a fire is refused although page_ still listens, as NoPageNoDraw checks.
        hub_->clients = 1;
        lenses_.categories = {{"g", "G", 5, false, false}, {"h", "H", 0, false, false}};
        // "missing" has no catalogue entry on purpose, so a draw from this folder has to skip it
        // and choose between "b" and "c".
        lenses_.folders = {{"fld_f", "F", {"missing", "b", "c"}, false}};
        LensManualTrigger manual;
        manual.id = "m1";
        manual.enabled = true;
        manual.pick = {LensPickKind::specific, "a", ""};
        manual.cooldown_seconds = 5;
        lenses_.manual_triggers = {manual};
        set_catalog({entry("a", "g", "Lens A"), entry("b", "g", "Lens B"), entry("c", "h", "Lens C")});
        apply_config();
    }
    // Waiters still open end now rather than at a time the clock never reaches.
    ~LensFireTest() override { fail_pending_applies(*hub_, "test over"); }
    // The state holds a clone, so a later edit of lenses_ reaches the manual triggers once this is
    // called again.
    void apply_config() { set_config(config_with(lenses_)); }
    // Puts the entries straight into the streaming state under their own mutex, replacing the
    // whole list, so no test here depends on a catalogue fetch.
    void set_catalog(std::vector<LensCatalogEntry> list) {
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        state_->lens_catalog.entries.value = std::move(list);
        state_->lens_catalog.synced_at = 1;
    }
    // The apply messages the page received since the last call.
    std::vector<json> applies() {
        // try_receive does not wait, so this works because a fire sends its message before it
        // returns. Reading also empties the channel, which is why a later call reports just the
        // newer messages.
        std::vector<json> out;
        for (;;) {
            auto got = page_.try_receive();
            if (!got.is_message()) break;
            out.push_back(json::parse(got.message->text));
        }
        return out;
    }
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. With no
    // message it returns null, and reading a nonce string from that throws, which ends the test.
    json one_apply() {
        auto list = applies();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? json() : list[0];
    }
    std::vector<std::string> results() { return emitted("lens:fire_result"); }
    // Waits for the first result and then compares the last one. Once an earlier result is
    // recorded the wait ends at once, so a test expecting a second result has to wait for the
    // count, as RefusedAnswerAndSilenceCountNothing does.
    bool result_is(const std::string& text) {
        return fire_settles([&] { return !results().empty(); }) && results().back() == text;
    }

    // Declared before page_, whose initialiser subscribes to this hub. It shares clock_ with the
    // app, so advancing that clock also moves the hub's time.
    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", false, clock_);
    // Subscribed before any test body runs, so the first fire already has a listener. Assigning an
    // empty receiver later gives the subscription up, which some tests use to stand for a page
    // that has gone.
    LensHub::PageChannel::Receiver page_ = hub_->page_channel.subscribe();
    LensesConfig lenses_;
};

TEST_F(LensFireTest, ManualFireAnsweredOkCountsOneUse) {
    streaming_lenses_fire_manual(app_, "m1", "r1");
    auto apply = one_apply();
    EXPECT_EQ(apply["type"], "apply");
    EXPECT_EQ(apply["payload"]["lensId"], "a");
    EXPECT_EQ(apply["payload"]["groupId"], "g");
    // The trigger in the constructor sets no duration, so 8000 comes from its default. A plain 0
    // handed to fire_lens ends up as 1000 instead.
    EXPECT_EQ(apply["payload"]["durationMs"], 8000);
    EXPECT_EQ(apply["payload"]["nonce"].get<std::string>().size(), 32u);
    // A preview page's answer completes a manual fire.
    resolve_pending_apply(*hub_, apply["payload"]["nonce"].get<std::string>(), {true, std::nullopt}, true);
    EXPECT_TRUE(result_is(R"({"source":"manual","ok":true,"error":null,"requestId":"r1"})"));
    // Waited for separately from the result, so the test does not depend on which of the two
    // events comes first.
    EXPECT_TRUE(fire_settles([&] { return emitted("lens:usage").size() == 1; }));
    EXPECT_EQ(emitted("lens:usage")[0], R"({"count":1,"lensId":"a"})");
}

// Covers the two ways a manual fire fails after it was sent: the page says no, or says nothing.
// Both give a result event with ok false, and neither adds a use.
TEST_F(LensFireTest, RefusedAnswerAndSilenceCountNothing) {
    EXPECT_TRUE(fire_lens(app_, "k", {LensPickKind::specific, "a", ""}, 0, LensFireKind::Manual, "manual", std::nullopt));
    auto nonce = one_apply()["payload"]["nonce"].get<std::string>();
    resolve_pending_apply(*hub_, nonce, {false, "x"}, false);
    EXPECT_TRUE(result_is(R"({"source":"manual","ok":false,"error":"x","requestId":null})"));

    EXPECT_TRUE(fire_lens(app_, "k", {LensPickKind::specific, "a", ""}, 0, LensFireKind::Manual, "manual", "r2"));
    // The duration passed is 0, so this shows the lower bound of 1000 ms.
    EXPECT_EQ(one_apply()["payload"]["durationMs"], 1000);
    // The time-out must already be sleeping on the clock before it is moved. Otherwise the advance
    // could come first, and the deadline would then be counted from the later time.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(2499ms);
    // A short real pause gives a time-out that fires too early the chance to appear. The count of
    // 1 is the refused answer from before; 2499 ms plus the next 1 ms makes the full 2500 ms.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(results().size(), 1u);
    clock_.advance(1ms);
    EXPECT_TRUE(fire_settles([&] { return results().size() == 2; }));
    EXPECT_EQ(results()[1],
              R"j({"source":"manual","ok":false,"error":"no ack from the lens page (timed out)","requestId":"r2"})j");
    EXPECT_TRUE(emitted("lens:usage").empty());
}

// The durations sit just above the upper bound and at the largest 32-bit value. Both come out as
// 600000, so the limit must be applied without the large value wrapping round.
TEST_F(LensFireTest, TestFiresAreNeverCountedAndGameFiresCountAtSend) {
    EXPECT_TRUE(fire_lens(app_, "test", {LensPickKind::specific, "b", ""}, 600001, LensFireKind::Test, "test", "t"));
    auto apply = one_apply();
    EXPECT_EQ(apply["payload"]["durationMs"], 600000);
    resolve_pending_apply(*hub_, apply["payload"]["nonce"].get<std::string>(), {true, std::nullopt}, false);
    EXPECT_TRUE(result_is(R"({"source":"test","ok":true,"error":null,"requestId":"t"})"));

    EXPECT_TRUE(fire_lens(app_, "k", {LensPickKind::specific, "b", ""}, 4294967295u, LensFireKind::Cs2, "cs2",
                          std::nullopt));
    EXPECT_EQ(one_apply()["payload"]["durationMs"], 600000);
    // No page has answered the game fire, yet its use is already recorded. The count of 1 also
    // shows that the acknowledged test fire of the same lens was left out.
    EXPECT_EQ(emitted("lens:usage"), (std::vector<std::string>{R"({"count":1,"lensId":"b"})"}));
    EXPECT_EQ(results().size(), 1u);  // no result event for a game fire
}

// The blocking pool full of work that waits: a manual fire still goes out,
// its answer is still reported and its use still counted.
TEST_F(LensFireTest, AFullBlockingPoolNeitherRefusesNorSilencesAFire) {
    std::promise<void> release;
    // Each blocking job holds a copy of this future, so a single set_value lets all of them go.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0};
    // Default options, taken to match the runtime the fixture's app was built with; the exact
    // queue count below fails if the two differ.
    const RuntimeOptions pool;
    for (std::size_t i = 0; i < pool.blocking_threads; ++i)
        ASSERT_TRUE(app_.runtime().spawn_blocking([&running, released] {
            // Counted before the wait, so the total says how many jobs really occupy a thread
            // rather than sit in the queue.
            ++running;
            released.wait();
        }));
    // All threads must be taken before the queue is filled. A job still queued would use one of
    // the slots counted next, and one starting late would free a slot.
    ASSERT_TRUE(fire_settles([&] { return running.load() == static_cast<int>(pool.blocking_threads); }));
    // Adds empty jobs until spawn_blocking refuses one. From here on, any step of a fire that
    // needed the blocking pool would be turned away.
    std::size_t queued = 0;
    while (app_.runtime().spawn_blocking([] {})) ++queued;
    ASSERT_EQ(queued, pool.blocking_queue);

    EXPECT_TRUE(fire_lens(app_, "k", {LensPickKind::specific, "a", ""}, 0, LensFireKind::Manual, "manual", "r"));
    auto nonce = one_apply()["payload"]["nonce"].get<std::string>();
    resolve_pending_apply(*hub_, nonce, {true, std::nullopt}, false);
    EXPECT_TRUE(result_is(R"({"source":"manual","ok":true,"error":null,"requestId":"r"})"));
    EXPECT_EQ(emitted("lens:usage"), (std::vector<std::string>{R"({"count":1,"lensId":"a"})"}));
    // Lets the occupied threads finish, so the fixture's shutdown does not meet jobs that still
    // wait.
    release.set_value();
}

TEST_F(LensFireTest, NoPageNoDraw) {
    hub_->clients = 0;
    // "zzz" is in no catalogue here, so any draw made before the page check would replace it. The
    // memory is reached by key alone, without an app, so this test uses a key of its own.
    remember_last_lens("nopage", "zzz");
    EXPECT_FALSE(fire_lens(app_, "nopage", {LensPickKind::random_category, "", "g"}, 0, LensFireKind::Test, "test",
                           std::nullopt));
    EXPECT_EQ(last_lens_for("nopage"), "zzz");
    EXPECT_TRUE(applies().empty());
}

// Each row changes one condition against a plain fire. A game fire stops for any of the switches
// tried; a manual fire ignores the ranked pause but needs lenses enabled; a test fire goes out
// even with lenses disabled, yet panic still stops it.
TEST_F(LensFireTest, GatesByKind) {
    struct Case {
        const char* what;
        LensFireKind kind;
        std::function<void(streaming::config::StreamingConfig&)> change;
        bool flag_on, ranked, tense, panic;
        bool fires;
    };
    using Cfg = streaming::config::StreamingConfig;
    const auto none = [](Cfg&) {};
    const Case cases[] = {
        {"cs2 plain", LensFireKind::Cs2, none, true, false, false, false, true},
        {"cs2 automation off", LensFireKind::Cs2, [](Cfg& c) { c.automation_enabled = false; }, true, false, false, false, false},
        {"cs2 lenses off", LensFireKind::Cs2, [](Cfg& c) { c.lenses.enabled = false; }, true, false, false, false, false},
        {"cs2 ranked paused", LensFireKind::Cs2, [](Cfg& c) { c.effects.pause_in_ranked = true; }, true, true, false, false, false},
        {"cs2 ranked not paused", LensFireKind::Cs2, none, true, true, false, false, true},
        {"cs2 tense paused", LensFireKind::Cs2, [](Cfg& c) { c.effects.pause_in_tense = true; }, true, false, true, false, false},
        {"cs2 panic", LensFireKind::Cs2, none, true, false, false, true, false},
        {"cs2 flag off", LensFireKind::Cs2, none, false, false, false, false, false},
        {"manual ranked paused", LensFireKind::Manual, [](Cfg& c) { c.effects.pause_in_ranked = true; }, true, true, false, false, true},
        {"manual lenses off", LensFireKind::Manual, [](Cfg& c) { c.lenses.enabled = false; }, true, false, false, false, false},
        {"test lenses off", LensFireKind::Test, [](Cfg& c) { c.lenses.enabled = false; }, true, false, false, false, true},
        {"test panic", LensFireKind::Test, none, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        // Built anew for each row, and the flag and the three state values are all written again
        // below, so no row inherits a setting from the one before.
        auto config = config_with(lenses_);
        c.change(config);
        set_config(config);
        set_lenses_flag(c.flag_on);
        state_->ranked = c.ranked;
        state_->tense = c.tense;
        state_->effects_panic = c.panic;
        // Calls fire_lens directly rather than through a trigger, so the manual cooldown plays no
        // part in the rows that fire.
        EXPECT_EQ(fire_lens(app_, "gate", {LensPickKind::specific, "a", ""}, 1000, c.kind,
                            lens_fire_source(c.kind), std::nullopt),
                  c.fires)
            << c.what;
        // Checks that the returned value agrees with what the page got, and empties the channel
        // for the next row.
        EXPECT_EQ(applies().size(), c.fires ? 1u : 0u) << c.what;
    }
}

// The cooldown is 5 s: refused at 4900 ms, allowed at exactly 5000 ms. As the refused attempt at
// 4900 ms does not delay the next one, a refusal does not restart the cooldown.
TEST_F(LensFireTest, ManualCooldownAndUnknownTriggers) {
    streaming_lenses_fire_manual(app_, "m1", std::nullopt);
    EXPECT_EQ(applies().size(), 1u);
    clock_.advance(4900ms);
    streaming_lenses_fire_manual(app_, "m1", std::nullopt);
    EXPECT_TRUE(applies().empty());
    clock_.advance(100ms);
    streaming_lenses_fire_manual(app_, "m1", std::nullopt);
    EXPECT_EQ(applies().size(), 1u);
    streaming_lenses_fire_manual(app_, "nope", std::nullopt);
    lenses_.manual_triggers[0].enabled = false;
    // With the cooldown at 0, the disabled trigger is the sole reason left for the silence that
    // follows.
    lenses_.manual_triggers[0].cooldown_seconds = 0;
    apply_config();
    streaming_lenses_fire_manual(app_, "m1", std::nullopt);
    EXPECT_TRUE(applies().empty());
}

// The first part goes through fire_lens, which remembers the last lens per key; the second asks
// the resolver directly to see which lenses are candidates at all.
TEST_F(LensFireTest, DrawsNeverRepeatAndStayWithinTheirCandidates) {
    std::string last;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(fire_lens(app_, "draw", {LensPickKind::random_category, "", "g"}, 0, LensFireKind::Cs2, "cs2",
                              std::nullopt));
        const std::string id = one_apply()["payload"]["lensId"];
        EXPECT_TRUE(id == "a" || id == "b") << id;
        // Group "g" holds two lenses, so the draws have to alternate. In the first round last is
        // empty, and the check passes for either lens.
        EXPECT_NE(id, last);
        last = id;
    }
    // The list adds "x" in group "hidden", which is not among the categories, so neither a draw
    // nor a specific pick may return it.
    const auto drawn = [&](LensPick pick) -> std::optional<std::string> {
        auto r = resolve_lens_pick(lenses_, {entry("a", "g"), entry("b", "g"), entry("c", "h"), entry("x", "hidden")},
                                   pick, std::nullopt, clock_);
        if (!r) return std::nullopt;
        return r->reference.id;
    };
    std::set<std::string> any;
    // With an even draw, one given lens of three is missed in 30 tries with a chance of (2/3)^30,
    // about 5 in a million, so the full set can be expected.
    for (int i = 0; i < 30; ++i) any.insert(drawn({LensPickKind::random_category, "", ""}).value_or("none"));
    EXPECT_EQ(any, (std::set<std::string>{"a", "b", "c"}));
    std::set<std::string> folder;
    for (int i = 0; i < 30; ++i) folder.insert(drawn({LensPickKind::random_category, "", "fld_f"}).value_or("none"));
    EXPECT_EQ(folder, (std::set<std::string>{"b", "c"}));
    // An unknown folder gives nothing instead of falling back to the whole catalogue, which is
    // what an empty group id draws from.
    EXPECT_EQ(drawn({LensPickKind::random_category, "", "fld_x"}), std::nullopt);
    EXPECT_EQ(drawn({LensPickKind::specific, "x", ""}), std::nullopt);
    EXPECT_FALSE(fire_lens(app_, "f", {LensPickKind::random_category, "", "fld_x"}, 0, LensFireKind::Test, "test",
                           std::nullopt));
    EXPECT_TRUE(applies().empty());
}

TEST_F(LensFireTest, ManualAndGameTriggersWithOneIdShareTheLastLens) {
    lenses_.manual_triggers[0].pick = {LensPickKind::random_category, "", "g"};
    // The clock stands still in this test, so any cooldown would block the second manual fire.
    lenses_.manual_triggers[0].cooldown_seconds = 0;
    LensCs2Trigger cs2;
    cs2.id = "m1";
    cs2.enabled = true;
    cs2.event = TriggerEvent::round_win;
    cs2.pick = {LensPickKind::random_category, "", "g"};
    lenses_.cs2_triggers = {cs2};
    apply_config();
    std::string last;
    // Two lenses are enough to expose separate memories: if the game trigger draws "a" and the
    // manual one "b", a game trigger that knew only its own "a" would next draw "b", a repeat.
    for (int i = 0; i < 10; ++i) {
        if (i % 2)
            streaming_lenses_fire_manual(app_, "m1", std::nullopt);
        else
            fire_lens_for_cs2_event(app_, TriggerEvent::round_win, {}, lenses_);
        const std::string id = one_apply()["payload"]["lensId"];
        EXPECT_NE(id, last);
        last = id;
    }
}

// A chat fire is settled by a real page's answer or by its deadline, on
// the runtime: the call itself returns at once.
TEST_F(LensFireTest, ChatFiresWaitForARealPage) {
    ResolvedLens lens{entry("a", "g"), 5, "Lens A"};
    const auto fire = [&](const std::string& nonce) {
        // A promise can be moved but not copied, so it is held by a shared pointer that the
        // callback can carry along until the outcome comes.
        auto outcome = std::make_shared<std::promise<bool>>();
        fire_lens_from_chat(app_, nonce, lens, 0, [outcome](bool ok) { outcome->set_value(ok); });
        return outcome->get_future();
    };
    auto fired = fire("n1");
    EXPECT_EQ(applies().size(), 1u);
    resolve_pending_apply(*hub_, "n1", {true, std::nullopt}, true);  // a preview page: not enough
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // 1499 ms plus 1 ms makes the chat deadline of 1500 ms, shorter than the 2500 ms of a manual
    // fire. The preview's answer must not have ended the wait before then.
    clock_.advance(1499ms);
    EXPECT_EQ(fired.wait_for(20ms), std::future_status::timeout);
    clock_.advance(1ms);
    ASSERT_EQ(fired.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(fired.get());

    fired = fire("n2");
    EXPECT_EQ(applies().size(), 1u);
    resolve_pending_apply(*hub_, "n2", {true, std::nullopt}, false);
    ASSERT_EQ(fired.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(fired.get());

    fired = fire("n3");
    resolve_pending_apply(*hub_, "n3", {false, "no"}, false);
    ASSERT_EQ(fired.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(fired.get());

    page_ = {};  // no page listens: nothing goes out, answered at once
    fired = fire("n4");
    // A zero wait proves that the callback ran inside the call itself; no deadline and no runtime
    // thread is involved.
    ASSERT_EQ(fired.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(fired.get());
    // Even "n2", which a real page accepted, adds no use: this path leaves the counting alone.
    EXPECT_TRUE(emitted("lens:usage").empty());
}

TEST_F(LensFireTest, ClearGoesOutOnlyToListeningPages) {
    broadcast_lens_clear(app_);
    auto got = page_.try_receive();
    ASSERT_TRUE(got.is_message());
    EXPECT_EQ(got.message->text, R"({"type":"clear"})");
    // Sixteen characters is the bare object, so no space or line end is added to the message.
    EXPECT_EQ(got.message->text.size(), 16u);
    page_ = {};
    broadcast_lens_clear(app_);  // nobody listens: nothing to send, nothing fails
    EXPECT_EQ(hub_->page_channel.subscriber_count(), 0u);
}

}  // namespace
}  // namespace qivo::lens
