// Twitch predictions and polls: the jobs the streamer's commands and the
// automatic hooks queue, run against a Twitch fake on 127.0.0.1; the
// tracked prediction in memory, in the settings file and on the front end;
// and the bound of the job queue.
#include "streaming/bot/engagement.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.hpp"
#include "streaming/bot/polls.hpp"
#include "streaming/bot/predictions.hpp"
#include "streaming/engine/effective_config.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using bot::ActivePrediction;

// The affiliate flag and the scopes matter to the automatic hooks: the poll test later stores an
// account without the flag and expects nothing to be queued.
const json kAffiliate = {{"twitchStreamer",
                          {{"accessToken", "s"},
                           {"userId", "100"},
                           {"login", "streamer"},
                           {"isAffiliate", true},
                           {"scopes", json::array({"channel:manage:predictions", "channel:manage:polls"})}}}};

testing::Reply json_reply(int status, std::string body) {
    return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
}

// The automatic prediction keeps "o1" as its win outcome and "o2" as its loss outcome, so the
// expected PATCH bodies depend on these ids.
const std::string kTwoOutcomes =
    R"({"data":[{"id":"p1","outcomes":[{"id":"o1","title":"Win"},{"id":"o2","title":"Loss"}]}]})";

// Commands and hooks only queue jobs, so a test queues, calls run_jobs() and then looks at the
// outcome. reports() and ends() each remember how far they have read, which lets every check name
// just what is new since the previous one.
class EngagementTest : public EngineFixture {
protected:
    // The default replies all succeed. A test that needs a failure registers another reply for the
    // same method and path, which stays in force until it is replaced again.
    EngagementTest() {
        put(kAffiliate);
        twitch_.on("POST", "/helix/predictions", json_reply(200, kTwoOutcomes));
        twitch_.on("PATCH", "/helix/predictions", json_reply(200, R"({"data":[]})"));
        twitch_.on("POST", "/helix/polls", json_reply(200, R"({"data":[{"id":"x"}]})"));
    }

    // Runs the queued jobs as the worker would.
    void run_jobs() {
        while (auto job = state_->part<bot::EngagementParts>().engagement_jobs->try_pop()) bot::run_engagement_job(app_, *job);
    }
    // The action results and prediction states since the last call.
    Lines reports() {
        // Payloads are compared as text and in the order they were emitted, so both the key order
        // and the sequence of state and result are part of what is checked.
        Lines out;
        const auto events = shell_.events();
        for (std::size_t i = seen_; i < events.size(); ++i)
            if (events[i].event == "streaming:action_result" || events[i].event == bot::kPredictionStateEvent)
                out.push_back(events[i].payload);
        // This counts all shell events, not only the matching ones, because the loop index runs
        // over the unfiltered list.
        seen_ = events.size();
        return out;
    }
    // The kind and the detail go through the JSON writer so that quotes inside them are escaped,
    // as needed for a detail that repeats Twitch's own JSON body.
    static std::string result(std::string_view kind, bool ok, std::string_view detail) {
        return R"({"kind":)" + json(kind).dump() + R"(,"platform":"twitch","ok":)" + (ok ? "true" : "false") +
               R"(,"detail":)" + json(detail).dump() + "}";
    }
    static std::string prediction(std::string_view detail, bool ok = true) {
        return result("prediction", ok, detail);
    }
    // The PATCH bodies sent since the last call, as "status winner".
    Lines ends() {
        // A resolve reads "RESOLVED o1"; a lock or cancel has no winner and is the bare status.
        Lines out;
        const auto all = twitch_.bodies("PATCH", "/helix/predictions");
        for (std::size_t i = ends_seen_; i < all.size(); ++i)
            out.push_back(all[i]["status"].get<std::string>() +
                          (all[i].contains("winning_outcome_id") ? " " + all[i]["winning_outcome_id"].get<std::string>()
                                                                 : ""));
        ends_seen_ = all.size();
        return out;
    }
    // The saved copy in the settings, as opposed to slot(), the copy in memory. A prediction that
    // has ended must be gone from both.
    std::optional<json> stored() { return store()->get("streamingActive"); }
    std::optional<ActivePrediction> slot() { return bot::get_active_prediction(app_); }
    // The change is made on a copy of the current configuration, so a test names only the fields
    // it cares about. The lock is held just for putting the copy in place.
    void edit(const std::function<void(config::StreamingConfig&)>& f) {
        auto cfg = engine_effective_config(app_);
        f(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }

    testing::FakeTwitch twitch_;
    std::size_t seen_ = 0;
    std::size_t ends_seen_ = 0;
    // The state the front end gets for a prediction titled "T" that was answered with
    // kTwoOutcomes. Unlike the stored form, it carries no win or loss outcome id.
    const std::string kState =
        R"({"active":true,"id":"p1","title":"T","locked":false,"outcomes":[{"id":"o1","title":"Win"},{"id":"o2","title":"Loss"}]})";
};

TEST_F(EngagementTest, ThePredictionLifeByTheStreamersCommands) {
    // A command answers "ok null" even when there is nothing to act on. The refusal comes later,
    // as a failed action result from the queued job.
    for (const char* cmd : {"streaming_prediction_lock", "streaming_prediction_cancel"})
        EXPECT_EQ(call(cmd), "ok null");
    EXPECT_EQ(call("streaming_prediction_resolve", R"({"args":{"winningOutcomeId":"o1"}})"), "ok null");
    run_jobs();
    EXPECT_EQ(reports(), (Lines{prediction("No active prediction to lock", false),
                                prediction("No active prediction to cancel", false),
                                prediction("No active prediction to resolve", false)}));

    // The title is trimmed to "T" and the window of 10 seconds is raised to 30. Arguments are
    // given by name here and by position in other calls; both forms are accepted.
    EXPECT_EQ(call("streaming_prediction_create", R"({"args":{"title":" T ","outcomes":["Win","Loss"],"windowSeconds":10}})"),
              "ok null");
    run_jobs();
    EXPECT_EQ(reports(), (Lines{kState, prediction("Prediction open: T")}));
    EXPECT_EQ(twitch_.bodies("POST", "/helix/predictions").at(0)["prediction_window"], 30) << "clamped";
    // The win and loss ids stay empty for a prediction made by command, since nothing says which
    // outcome means a won match.
    EXPECT_EQ(stored(), json::parse(R"({"id":"p1","title":"T","winOutcomeId":"","lossOutcomeId":"","locked":false,
                                        "outcomes":[{"id":"o1","title":"Win"},{"id":"o2","title":"Loss"}]})"));

    // Both locks are queued before either runs, so it is the second job, not the command, that
    // finds the prediction already locked.
    call("streaming_prediction_lock");
    call("streaming_prediction_lock");
    run_jobs();
    EXPECT_EQ(ends(), Lines{"LOCKED"}) << "a second lock sends nothing";
    auto locked = kState;
    // 14 is the length of "locked":false with its quotes, so exactly that pair is swapped and the
    // rest of the payload stays the same.
    locked.replace(locked.find("\"locked\":false"), 14, "\"locked\":true");
    EXPECT_EQ(reports(), (Lines{locked, prediction("Prediction locked"), prediction("The prediction was already locked")}))
        << "the second lock is answered, so its button does not wait for nothing";

    // An empty winner is refused by the worker; a whitespace id by the command.
    bot::run_engagement_job(app_, bot::ResolvePredictionJob{"", true, std::nullopt});
    // The blank id is dropped without a report, so the one failure seen below belongs to the job
    // that was run directly.
    EXPECT_EQ(call("streaming_prediction_resolve", R"({"args":["  "]})"), "ok null");
    run_jobs();
    EXPECT_EQ(reports(), Lines{prediction("Pick a winning outcome to resolve", false)});

    // Twitch rate-limits the resolve: the prediction stays.
    twitch_.on("PATCH", "/helix/predictions", testing::reply(429, "", {{"Retry-After", "3"}}));
    // The spaces around the id are deliberate: the command tests for a blank id but does not trim
    // the one it passes on.
    call("streaming_prediction_resolve", R"({"args":[" o1 "]})");
    run_jobs();
    EXPECT_EQ(reports(), Lines{prediction("Twitch is rate-limiting \u2014 try again shortly", false)});
    EXPECT_TRUE(slot());
    // The 429 reply would otherwise answer the second attempt too.
    twitch_.on("PATCH", "/helix/predictions", json_reply(200, R"({"data":[]})"));
    call("streaming_prediction_resolve", R"({"args":[" o1 "]})");
    run_jobs();
    ends();
    EXPECT_EQ(twitch_.bodies("PATCH", "/helix/predictions").back()["winning_outcome_id"], " o1 ") << "sent as given";
    // The front end learns that the prediction is over before it gets the result of the action.
    EXPECT_EQ(reports(), (Lines{R"({"active":false})", prediction("Prediction resolved")}));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(slot());
}

TEST_F(EngagementTest, CancelsCreatesAndTheirFailures) {
    // A manual create cancels the running prediction first, silently.
    call("streaming_prediction_create", R"({"args":["T",["Win","","Loss"],60]})");
    // The first prediction is still tracked when this job runs, so the job has to end it at Twitch
    // before it can open its own.
    call("streaming_prediction_create", R"({"args":["T",["Win","Loss"],60]})");
    run_jobs();
    EXPECT_EQ(ends(), Lines{"CANCELED"});
    // The cancel shows only as the inactive state between the two openings, with no "Prediction
    // canceled" result. The second state equals the first because the fake gives the same id "p1"
    // each time.
    EXPECT_EQ(reports(), (Lines{kState, prediction("Prediction open: T"), R"({"active":false})", kState,
                                prediction("Prediction open: T")}));

    // A cancel refused with 429 keeps it; any other refusal forgets it.
    twitch_.on("PATCH", "/helix/predictions", testing::reply(429, ""));
    call("streaming_prediction_cancel");
    run_jobs();
    EXPECT_EQ(reports(), Lines{prediction("Twitch is rate-limiting \u2014 try again shortly", false)});
    EXPECT_TRUE(slot());
    twitch_.on("PATCH", "/helix/predictions", json_reply(400, R"({"message":"x"})"));
    call("streaming_prediction_cancel");
    run_jobs();
    // The result is a failure and carries Twitch's status and body, yet the inactive state is sent
    // first because the prediction is no longer tracked.
    EXPECT_EQ(reports(), (Lines{R"({"active":false})", prediction(R"(Twitch refused (HTTP 400): {"message":"x"})", false)}));
    EXPECT_FALSE(slot());

    // Without the streamer's account.
    put(json::object());
    call("streaming_prediction_create", R"({"args":["T",["a","b"],60]})");
    call("streaming_poll_create", R"({"args":["P",["a","b"],60]})");
    // This job runs at once, ahead of the two queued ones, so its answer comes first. It reports
    // the missing prediction and not the missing account, which shows that the tracked prediction
    // is checked before the connection.
    bot::run_engagement_job(app_, bot::LockPredictionJob{true});
    run_jobs();
    EXPECT_EQ(reports(), (Lines{prediction("No active prediction to lock", false),
                                prediction("Twitch isn't connected", false),
                                result("poll", false, "Twitch isn't connected")}));
}

TEST_F(EngagementTest, PollsByCommandAndByTheirTriggerEvent) {
    // Of the seven choices the blank one is dropped and the remaining six are cut to five. The
    // 5000 seconds are lowered to 1800.
    EXPECT_EQ(call("streaming_poll_create", R"({"args":["Who?",["Yes","  ","No","A","B","C","D"],5000]})"), "ok null");
    // A blank title and a single choice are turned down by the command itself: it still answers
    // "ok null", and no result follows.
    EXPECT_EQ(call("streaming_poll_create", R"({"args":["   ",["Yes","No"],60]})"), "ok null");
    EXPECT_EQ(call("streaming_poll_create", R"({"args":["Who?",["Yes"],60]})"), "ok null");
    run_jobs();
    EXPECT_EQ(reports(), Lines{result("poll", true, "Poll started: Who?")});
    const auto body = twitch_.bodies("POST", "/helix/polls").at(0);
    EXPECT_EQ(body["duration"], 1800);
    EXPECT_EQ(body["choices"].size(), 5u);
    // Run directly, the job skips the command's checks, so the worker has to refuse too few
    // choices on its own and say so.
    bot::run_engagement_job(app_, bot::CreatePollJob{"one", {"a"}, 60, true});
    EXPECT_EQ(reports(), Lines{result("poll", false, "A poll needs at least 2 choices")});
    twitch_.on("POST", "/helix/polls", testing::reply(429, ""));
    bot::run_engagement_job(app_, bot::CreatePollJob{"P", {"a", "b"}, 60, true});
    EXPECT_EQ(reports(), Lines{result("poll", false, "Twitch is rate-limiting \u2014 try again shortly")});

    // The automatic poll: its trigger only, two choices and the scope.
    edit([](config::StreamingConfig& c) {
        c.polls.auto_enabled = true;
        c.polls.trigger = config::TriggerEvent::ace;
        c.polls.title_template = "{map}?";
        c.polls.choices = {"a", "b"};
    });
    game::EventContext context;
    context.map = "de_nuke";
    // The mvp event is not the configured trigger, so the hook returns without queuing anything.
    bot::auto_start_poll(app_, config::TriggerEvent::mvp, context);
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 0u);
    bot::auto_start_poll(app_, config::TriggerEvent::ace, context);
    // The job is taken out instead of run, so its fields can be checked before anything goes to
    // Twitch.
    auto job = state_->part<bot::EngagementParts>().engagement_jobs->try_pop();
    ASSERT_TRUE(job);
    auto* poll = std::get_if<bot::CreatePollJob>(&*job);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->title, "de_nuke?");
    // The flag is false for automatic jobs and true for the streamer's. A full queue goes by it
    // when it picks which job to give up.
    EXPECT_FALSE(poll->notify);
    edit([](config::StreamingConfig& c) { c.polls.choices = {"a"}; });
    bot::auto_start_poll(app_, config::TriggerEvent::ace, context);
    // Two choices are put back so that the next attempt can fail only because of the account.
    edit([](config::StreamingConfig& c) { c.polls.choices = {"a", "b"}; });
    // This account has the poll scope but no affiliate flag.
    put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"scopes", json::array({"channel:manage:polls"})}}}});
    bot::auto_start_poll(app_, config::TriggerEvent::ace, context);
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 0u) << "one choice, then an account that is no affiliate";
}

TEST_F(EngagementTest, TheAutomaticPredictionOfAMatch) {
    edit([](config::StreamingConfig& c) {
        c.predictions.auto_enabled = true;
        c.predictions.title_template = "Win on {map}?";
    });
    game::EventContext context;
    context.map = "de_nuke";
    bot::auto_start_prediction(app_, context);
    run_jobs();
    EXPECT_EQ(twitch_.bodies("POST", "/helix/predictions").at(0)["title"], "Win on de_nuke?");
    // The automatic prediction remembers which outcome stands for a win and which for a loss. The
    // end of the match is turned into a winner from these two ids.
    EXPECT_EQ(slot()->win_outcome_id, "o1");
    EXPECT_EQ(slot()->loss_outcome_id, "o2");
    // Reads past the opening reports so that the next check sees only what the second attempt
    // causes.
    reports();

    // While one is active a new automatic one is dropped unsent.
    bot::auto_start_prediction(app_, context);
    run_jobs();
    // The count is still the one from the first prediction: the second job ran but sent nothing,
    // and it did not cancel the running prediction as a manual create does.
    EXPECT_EQ(twitch_.requests("POST", "/helix/predictions").size(), 1u);
    EXPECT_EQ(reports(), Lines{});

    // The match ends: won resolves with the win outcome, silently on none.
    bot::auto_resolve_prediction(app_, MatchOutcome::Win);
    run_jobs();
    // MatchOutcome::Win picks the stored win id, "o1".
    EXPECT_EQ(ends(), Lines{"RESOLVED o1"});
    EXPECT_EQ(reports(), (Lines{R"({"active":false})", prediction("Prediction resolved")}));
    bot::auto_resolve_prediction(app_, MatchOutcome::Loss);
    // The hook looks at the tracked prediction before it queues, so a match end with nothing open
    // costs no job.
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 0u) << "nothing tracked, nothing queued";

    // Twitch returns one outcome: the new prediction is canceled at once.
    twitch_.on("POST", "/helix/predictions", json_reply(200, R"({"data":[{"id":"p2","outcomes":[{"id":"o1","title":"W"}]}]})"));
    bot::auto_start_prediction(app_, context);
    run_jobs();
    // The prediction already exists at Twitch when the mapping fails, so it must be ended there or
    // it would stay open with nobody tracking it.
    EXPECT_EQ(ends(), Lines{"CANCELED"});
    // No state event appears, neither active nor inactive, because the prediction was never put in
    // the slot.
    EXPECT_EQ(reports(), Lines{prediction("Couldn't map prediction outcomes \u2014 canceled", false)});
    EXPECT_FALSE(slot());

    // A prediction started by hand has no mapped outcomes: any end cancels it.
    twitch_.on("POST", "/helix/predictions", json_reply(200, kTwoOutcomes));
    call("streaming_prediction_create", R"({"args":["T",["Win","Loss"],60]})");
    run_jobs();
    reports();
    // A loss would need the loss id, which is empty here, so the job cancels instead of guessing a
    // winner.
    bot::auto_resolve_prediction(app_, MatchOutcome::Loss);
    run_jobs();
    EXPECT_EQ(ends(), Lines{"CANCELED"});
    EXPECT_EQ(reports(), (Lines{R"({"active":false})", prediction("Prediction canceled")}));

    // autoResolve off: nothing, even with autoEnabled on.
    call("streaming_prediction_create", R"({"args":["T",["Win","Loss"],60]})");
    run_jobs();
    edit([](config::StreamingConfig& c) { c.predictions.auto_resolve = false; });
    bot::auto_resolve_prediction(app_, MatchOutcome::Win);
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 0u);
}

TEST_F(EngagementTest, TheStoredPredictionLoadsStrictlyAndAnUnreadableOneIsKeptBeforeItIsReplaced) {
    // The array form with only an id and a title.
    store()->set("streamingActive", json::array({"p9", "Old"}));
    bot::load_active_prediction(app_);
    EXPECT_EQ(reports(), Lines{R"({"active":true,"id":"p9","title":"Old","locked":false,"outcomes":[]})"});
    EXPECT_EQ(slot(), (ActivePrediction{"p9", "Old", "", "", false, {}}));

    // Three ways to be unreadable: a seventh element where there are six fields, a key given
    // twice, and a value that is neither an array nor an object.
    for (const char* bad : {R"(["p","t","","",false,[],7])", R"({"id":"p","id":"q","title":"t"})", R"(5)"}) {
        {
            // The slot is emptied under its lock first, since the prediction loaded earlier would
            // otherwise still be there and hide what this load did.
            std::lock_guard lock(state_->part<bot::EngagementParts>().active_prediction.mu);
            state_->part<bot::EngagementParts>().active_prediction.value.reset();
        }
        // Written as raw text because a parsed JSON object could not hold the same key twice.
        ASSERT_TRUE(store()->set_text("streamingActive", bad));
        bot::load_active_prediction(app_);
        EXPECT_EQ(reports(), Lines{}) << bad;
        EXPECT_FALSE(slot()) << bad;
        EXPECT_TRUE(stored()) << "left in place";
    }
    // The next change keeps the unreadable value in a side file first.
    ::testing::internal::CaptureStderr();
    // The create has to save the new prediction over the unreadable value, and that is the moment
    // the old one is set aside and logged.
    call("streaming_prediction_create", R"({"args":["T",["Win","Loss"],60]})");
    run_jobs();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("streamingActive"), std::string::npos) << log;
    EXPECT_EQ((*stored())["id"], "p1");
    const auto side = settings_file().string() + ".streamingActive.unreadable";
    auto kept = testing::read_file(side);
    ASSERT_TRUE(kept) << side;
    // The loop ended with the text 5, so that is the value the side file must hold.
    EXPECT_TRUE(kept->starts_with("5")) << *kept;
}

// Every job a full queue gives up reaches the front end as a failed result
// of its kind, whether it was waiting or was the automatic newcomer.
TEST_F(EngagementTest, JobsAFullQueueGivesUpAreReportedAsFailed) {
    const std::string dropped = "dropped: the prediction and poll queue is full";
    // The oldest entry is an automatic job of the prediction kind. The loop starts at 1, so 63
    // polls bring the queue to exactly 64 and nothing is given up yet.
    bot::enqueue_engagement_job(app_, bot::ResolvePredictionJob{std::nullopt, false, true});
    for (int i = 1; i < 64; ++i) bot::enqueue_engagement_job(app_, bot::CreatePollJob{"auto", {"a", "b"}, 60, false});
    EXPECT_EQ(reports(), Lines{});
    // This push gives up the waiting automatic resolve, and the next one gives up the oldest
    // automatic poll. The reports carry the kinds of the dropped jobs in that order.
    bot::enqueue_prediction_create(app_, "T", {"Win", "Loss"}, 60);
    bot::enqueue_poll_create(app_, "P", {"a", "b"}, 60);
    EXPECT_EQ(reports(), (Lines{prediction(dropped, false), result("poll", false, dropped)}));

    // Emptied without running the jobs, so nothing is sent or reported before the second half.
    while (state_->part<bot::EngagementParts>().engagement_jobs->try_pop()) {
    }
    for (int i = 0; i < 64; ++i) bot::enqueue_engagement_job(app_, bot::LockPredictionJob{true});
    // With 64 of the streamer's jobs waiting there is no automatic one to push out, so the
    // automatic newcomer is the one given up and the size stays 64.
    bot::enqueue_engagement_job(app_, bot::CancelPredictionJob{false});
    EXPECT_EQ(reports(), Lines{prediction(dropped, false)});
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 64u);
}

TEST(EngagementQueue, AFullQueueDropsTheOldestAutomaticJobAndKeepsTheStreamers) {
    ManualClock clock;
    bot::EngagementQueue queue(clock);
    // The number in each title shows later which jobs were dropped.
    for (int i = 0; i < 64; ++i)
        queue.push(bot::CreatePollJob{"auto " + std::to_string(i), {"a", "b"}, 60, false});
    ::testing::internal::CaptureStderr();
    // An automatic job also gets in when an older automatic one can make room: it takes the place
    // of "auto 0", and the manual poll after it takes that of "auto 1".
    queue.push(bot::CancelPredictionJob{false});
    queue.push(bot::CreatePollJob{"manual", {"a", "b"}, 60, true});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue.dropped(), 2u);
    // Two drops at the same clock time write a single line, so a flood of jobs does not flood the
    // log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(queue.size(), 64u);
    EXPECT_EQ(std::get<bot::CreatePollJob>(*queue.try_pop()).title, "auto 2") << "the two oldest were dropped";

    // A queue full of the streamer's jobs takes theirs and refuses an automatic one.
    bot::EngagementQueue manual(clock);
    for (int i = 0; i < 64; ++i) manual.push(bot::LockPredictionJob{true});
    clock.advance(std::chrono::minutes(1));
    ::testing::internal::CaptureStderr();
    // This is the 65th job. It is kept over the bound because no streamer's job may be lost to
    // make room.
    manual.push(bot::LockPredictionJob{true});
    manual.push(bot::CancelPredictionJob{false});
    const std::string second = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
    // 64 jobs plus the extra lock; the automatic cancel was refused and is the one counted as
    // dropped.
    EXPECT_EQ(manual.size(), 65u);
    EXPECT_EQ(manual.dropped(), 1u);
}

}  // namespace
}  // namespace qivo::streaming::engine
