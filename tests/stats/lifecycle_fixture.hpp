#pragma once
// stats.db in a temp folder plus an application on the headless shell, with
// the match hooks wired as the program wires them, whose stand-ins record
// their calls, so a test reads back what the statistics code
// asked of the other subsystems, in order. The streaming engine is the real
// one: a streamer account that may manage the broadcast is stored and the
// channel title follows the matches, so the title it sends shows the context
// the match hooks were given. Twitch is the loopback fake: each channel
// update it receives is noted among the calls as "twitch_update_channel"
// with the title sent.
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "support/call_record.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "program/lens_wiring.hpp"
#include "program/match_wiring.hpp"
#include "stats/match_recorder.hpp"
#include "stats_fixture.hpp"
#include "streaming/betting/betting_state.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/bot/engagement.hpp"
#include "support/clip_jobs.hpp"
#include "support/obs_tap.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_service.hpp"

namespace qivo::stats::testing {

// The context variables the title shows, in the order the title template
// lists them: the player's own figures (absent from the match-end title)
// first, then the match's and the session's. A title holds 140 characters,
// so the template ends with a mark that shows it was not cut.
inline const std::vector<std::string>& context_names() {
    static const std::vector<std::string> names = {
        "kills",      "deaths", "assists", "mvps",   "kd",          "hsPct",       "winStreak",
        "map",        "rating", "result",  "score",  "scoreSelf",   "scoreEnemy",  "rankChange",
        "sessionWins", "sessionLosses", "sessionForm"};
    return names;
}
inline constexpr std::string_view kTitleEnd = "|.";

class LifecycleTest : public StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        app_->states().put(db_);
        app_->states().put(streaming_);
        program::wire_lens(*app_);
        program::wire_match(*app_);
        // A listening overlay page: the betting snapshots show among the
        // calls as "obs".
        app_->states().put(obs_hub_);
        obs_tap_.emplace(*obs_hub_, [calls = calls_](const std::string& text) { calls->record("obs", text); });
        auto store = platform::open_settings_store(shell_);
        ASSERT_TRUE(store) << store.error();
        (*store)->set(streaming::engine::kStreamingStoreKey,
                      nlohmann::json{{"twitchStreamer",
                                      {{"accessToken", "s"},
                                       {"userId", "100"},
                                       {"scopes", nlohmann::json::array({"channel:manage:broadcast"})}}}});
        auto cfg = streaming::engine::engine_effective_config(*app_);
        cfg.rules.clear();
        cfg.channel.title_enabled = true;
        cfg.channel.refresh_on_match_start = true;
        cfg.channel.refresh_on_match_end = true;
        std::string title;
        for (const auto& name : context_names()) title += (title.empty() ? "{" : "|{") + name + "}";
        cfg.channel.title_template = title + std::string(kTitleEnd);
        qivo::testing::clip_every_event(cfg);  // the clip jobs show the fired contexts
        {
            std::lock_guard lock(streaming_->config_cache.mu);
            streaming_->config_cache.value = std::move(cfg);
        }
        calls_->clear();  // the first read seeds the lens price groups
        twitch_.on("PATCH", "/helix/channels", [calls = calls_](const qivo::testing::SeenRequest& r) {
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            auto title = body.is_object() && body.contains("title") ? body["title"] : nlohmann::json();
            calls->record("twitch_update_channel", nlohmann::json::array({title}).dump());
            return qivo::testing::reply(204, "");
        });
    }
    void TearDown() override { app_.reset(); }

    // The calls made on this thread, in order; an overlay message of the
    // match recap shows as "hub_recap". The title job runs on the blocking
    // pool and is read with `titles`. What the trigger engine fired is read
    // from the clip jobs (`moments`).
    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const auto& c : calls_->calls()) {
            if (c.name == "obs" && overlay_type(c.args) == "hub_recap")
                names.push_back("hub_recap");
            else if (!engine_detail(c.name))
                names.push_back(c.name);
        }
        return names;
    }
    // The recap the hub link keeps for its sessions.
    nlohmann::json stored_recap() const {
        std::lock_guard lock(streaming_->hub_recap_payload.mu);
        return *streaming_->hub_recap_payload.value;
    }
    // The recap broadcast to the overlay pages (and the hub), the only one.
    nlohmann::json broadcast_recap() const {
        nlohmann::json found;
        int n = 0;
        for (const auto& c : calls_->calls())
            if (c.name == "obs" && overlay_type(c.args) == "hub_recap") {
                found = nlohmann::json::parse(c.args)["payload"];
                ++n;
            }
        EXPECT_EQ(n, 1);
        return found;
    }
    // Puts automatic markets of match 1 without wagers in the betting
    // state, as the game would have opened them.
    void seed_markets(const std::vector<std::pair<std::string, streaming::betting::MarketKind>>& markets) {
        std::lock_guard lock(streaming_->part<streaming::betting::BettingParts>().betting_state.mu);
        auto& b = streaming_->part<streaming::betting::BettingParts>().betting_state.value;
        b.match_number = 1;
        b.current_round = 5;
        for (const auto& [id, kind] : markets) {
            streaming::betting::BetMarket m;
            m.id = id;
            m.kind = kind;
            m.match_number = 1;
            m.options = {streaming::betting::BetOption{"win", "Win"}, streaming::betting::BetOption{"loss", "Loss"}};
            b.markets[id] = std::move(m);
        }
    }
    // The market ids left in the betting state.
    std::vector<std::string> market_ids() const {
        std::vector<std::string> ids;
        std::lock_guard lock(streaming_->part<streaming::betting::BettingParts>().betting_state.mu);
        for (const auto& [id, m] : streaming_->part<streaming::betting::BettingParts>().betting_state.value.markets) ids.push_back(id);
        return ids;
    }
    // The fired moments, in order, since `clear_calls`.
    std::vector<std::string> moments() const {
        std::vector<std::string> names;
        for (const auto& [name, context] : fired_contexts()) names.push_back(name);
        return names;
    }
    // The contexts of the fired events, in order, as (event, context): the
    // Twitch clips the engine's clip hook queued since `clear_calls`.
    const std::vector<std::pair<std::string, std::string>>& fired_contexts() const {
        for (auto& job : qivo::testing::take_clip_jobs(*streaming_)) fired_contexts_.push_back(std::move(job));
        return fired_contexts_;
    }
    // The context of the only firing of `event`.
    nlohmann::json fired_context(std::string_view event) const {
        nlohmann::json found;
        int n = 0;
        for (const auto& [name, context] : fired_contexts())
            if (name == event) {
                found = nlohmann::json::parse(context);
                ++n;
            }
        EXPECT_EQ(n, 1) << event;
        return found;
    }
    // Forgets the calls and the fired contexts so far.
    void clear_calls() {
        calls_->clear();
        fired_contexts();
        fired_contexts_.clear();
    }
    // The arguments of the only call of `name`.
    nlohmann::json args_of(std::string_view name) const {
        nlohmann::json found;
        int n = 0;
        for (const auto& c : calls_->calls())
            if (c.name == name) {
                found = nlohmann::json::parse(c.args);
                ++n;
            }
        EXPECT_EQ(n, 1) << name;
        return found;
    }
    // Tracks a Twitch prediction, as a created one would be.
    void track_prediction() {
        std::lock_guard lock(streaming_->part<streaming::bot::EngagementParts>().active_prediction.mu);
        streaming_->part<streaming::bot::EngagementParts>().active_prediction.value = streaming::bot::ActivePrediction{"p1", "Win?", "w", "l", false, {}};
    }
    // The prediction jobs queued (and taken out): "resolve won", "resolve
    // lost", "cancel" for the automatic ones; "other" for anything else.
    std::vector<std::string> prediction_jobs() const {
        std::vector<std::string> out;
        while (auto job = streaming_->part<streaming::bot::EngagementParts>().engagement_jobs->try_pop()) {
            if (auto* r = std::get_if<streaming::bot::ResolvePredictionJob>(&*job); r && !r->notify && r->match_won)
                out.push_back(*r->match_won ? "resolve won" : "resolve lost");
            else if (auto* c = std::get_if<streaming::bot::CancelPredictionJob>(&*job); c && !c->notify)
                out.push_back("cancel");
            else
                out.push_back("other");
        }
        return out;
    }
    // The channel titles sent so far (the title jobs run on the blocking pool).
    std::size_t title_count() const {
        std::size_t n = 0;
        for (const auto& c : calls_->calls()) n += c.name == "twitch_update_channel";
        return n;
    }
    // Waits (up to 10 s) until `n` titles were sent; the context each title
    // showed: variable name to its text, absent variables left out.
    std::vector<std::map<std::string, std::string>> titles(std::size_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (title_count() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& c : calls_->calls())
            if (c.name == "twitch_update_channel") out.push_back(decode_title(nlohmann::json::parse(c.args).at(0)));
        EXPECT_EQ(out.size(), n);
        return out;
    }
    // The context of the only title sent.
    std::map<std::string, std::string> title() const {
        auto all = titles(1);
        return all.empty() ? std::map<std::string, std::string>{} : all.back();
    }

    qivo::testing::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "xdg").c_str()};
    platform::HeadlessShell shell_;
    std::unique_ptr<app::App> app_ = std::make_unique<app::App>(shell_, web::AppContext{});
    std::shared_ptr<qivo::testing::CallRecord> calls_ = std::make_shared<qivo::testing::CallRecord>();
    std::shared_ptr<streaming::obs::ObsHub> obs_hub_ =
        std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    std::optional<qivo::testing::ObsTap> obs_tap_;
    std::shared_ptr<streaming::engine::StreamingState> streaming_ = streaming::engine::streaming_state_new();
    mutable std::vector<std::pair<std::string, std::string>> fired_contexts_;
    MatchRecorder recorder_;
    qivo::testing::FakeTwitch twitch_;

private:
    static std::string overlay_type(const std::string& text) {
        auto message = nlohmann::json::parse(text, nullptr, false);
        return message.is_object() ? message.value("type", "") : "";
    }
    static bool engine_detail(std::string_view name) {
        for (std::string_view n : {"twitch_update_channel"})
            if (name == n) return true;
        return false;
    }
    static std::map<std::string, std::string> decode_title(const nlohmann::json& title) {
        std::map<std::string, std::string> out;
        if (!title.is_string()) return out;
        std::string text = title.get<std::string>();
        EXPECT_TRUE(text.ends_with(kTitleEnd)) << "the title was cut: " << text;
        text.resize(text.size() - std::min(text.size(), kTitleEnd.size()));
        std::size_t start = 0;
        for (const auto& name : context_names()) {
            const std::size_t end = std::min(text.find('|', start), text.size());
            std::string value = text.substr(start, end - start);
            if (value != "{" + name + "}") out[name] = value;
            start = end + 1;
        }
        return out;
    }
};

}  // namespace qivo::stats::testing
