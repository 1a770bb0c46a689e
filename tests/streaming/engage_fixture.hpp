#pragma once
// The ledger application with both platforms signed in, the give-aways
// switched on in the effective configuration, and helpers to seat chatters
// and read the engage state.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ledger_fixture.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::engine {

class EngageFixture : public LedgerFixture {
protected:
    EngageFixture() {
        put(nlohmann::json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "streamer"}}},
                           {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kicker"}}}});
        config_ = engine_effective_config(app_);
        config_.automation_enabled = true;
        config_.outputs.twitch = true;
        config_.outputs.kick = true;
        config_.effects.enabled = true;
        config_.tickets.enabled = true;
        config_.tickets.raffle.enabled = true;
        config_.tickets.poke.enabled = true;
        config_.tickets.raffle_draw.enabled = false;  // the upgrade of older settings turns the wheel on
        config_.sender_mode = config::SenderIdentity::bot;
        install();
    }

    // Makes `config_` the effective configuration.
    void install() {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = config_;
    }

    // Records the chatters in order, one second apart (the last is the most
    // recent).
    void chat(const std::vector<ChatterEntry>& chatters) {
        for (const auto& c : chatters) {
            clock_.advance(std::chrono::seconds(1));
            record_chatter(app_, c.platform, c.user_id, c.display_name);
        }
    }

    void credit(const ChatterEntry& c, std::int64_t amount) {
        ASSERT_TRUE(betting::ledger_credit(app_, config::platform_id_name(c.platform), c.user_id, c.display_name,
                                           amount, "seed", std::nullopt));
    }

    template <class F>
    auto engage(F&& f) {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        return f(state_->part<bot::EngagementParts>().engage_state.value);
    }

    // Waits (in real time) for `done`.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    static ChatterEntry twitch(std::string id, std::string name) {
        return {std::move(id), std::move(name), {}, config::PlatformId::Twitch};
    }
    static ChatterEntry kick(std::string id, std::string name) {
        return {std::move(id), std::move(name), {}, config::PlatformId::Kick};
    }

    config::StreamingConfig config_;
};

}  // namespace qivo::streaming::engine
