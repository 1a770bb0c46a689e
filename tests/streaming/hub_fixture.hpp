#pragma once
// The ledger application for the hub link: a real stats.db, the stored
// accounts in a temp settings file, the overlay hub with a listening page,
// the usage-report service on 127.0.0.1, and the viewer-hub service's
// registration route on 127.0.0.1 (it answers what the test scripts, else
// {"ok":true,"wsUrl": the socket address the test gave}).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "ledger_fixture.hpp"
#include "relay_fixture.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/hub/hub_link.hpp"
#include "support/loopback_server.hpp"

namespace qivo::streaming::hub {

using nlohmann::json;

class HubFixture : public engine::LedgerFixture {
protected:
    HubFixture() {
        usage_.attach(app_, tmp_.path());
        set_hub_builtin_base(register_.url(""));
        flags({{"streamer_hub", true}, {"hub_announce", true}, {"hub_betting", true}, {"hub_reactions", true},
               {"hub_momentum", true}, {"hub_recap", true}, {"hub_scout", true}});
        app_.states().put(ws_options_);
    }
    ~HubFixture() override {
        app_.shutdown();
        app::load_runtime_keys(json{{"runtime_keys", {{app::kHubUrlKey, ""}}}});
        set_hub_builtin_base(std::string(kDefaultHubBase));
        flags({{"streamer_hub", true}, {"hub_announce", true}, {"hub_betting", true}, {"hub_reactions", true},
               {"hub_momentum", true}, {"hub_recap", true}, {"hub_scout", true}});
    }

    static void flags(const json& values) { app::load_feature_flags(json{{"feature_flags", values}}); }

    // A Twitch streamer signed in as `login`.
    void sign_in(const std::string& login = "ann", const std::string& token = "tok-1") {
        put(json{{"twitchStreamer", {{"accessToken", token}, {"userId", "100"}, {"login", login}}}});
    }
    // The effective document with the hub on, changed by `change`.
    void hub_config(const std::function<void(config::StreamingConfig&)>& change = {}) {
        auto cfg = engine::engine_effective_config(app_);
        cfg.hub.enabled = true;
        if (change) change(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    void hub_off() {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value->hub.enabled = false;
    }

    // The next registration answers.
    void answer_register(testing::Reply reply) {
        std::lock_guard lock(mu_);
        replies_.push_back(std::move(reply));
    }
    // Registrations answer {"ok":true,"wsUrl": url} when nothing is scripted.
    void hub_socket(std::string url) {
        std::lock_guard lock(mu_);
        ws_url_ = std::move(url);
    }
    std::vector<testing::SeenRequest> registrations() const { return register_.requests(); }
    std::string register_url() const { return register_.url(""); }

    // The game posted `ago` seconds ago.
    void game_posted(std::int64_t ago = 0) {
        state_->last_gsi_post = static_cast<std::uint64_t>(unix_now_secs(clock_) - ago);
    }

    std::vector<std::string> usage_events_settled(std::size_t expected = 0) {
        return usage_.events_settled(app_, expected);
    }
    std::vector<std::string> status_events() { return payloads(std::string(kHubStatusEvent)); }

    engine::UsageReportPeer usage_;
    std::shared_ptr<chat::WsOptions> ws_options_ = std::make_shared<chat::WsOptions>();

private:
    testing::Reply answer() {
        std::lock_guard lock(mu_);
        if (!replies_.empty()) {
            auto r = std::move(replies_.front());
            replies_.erase(replies_.begin());
            return r;
        }
        return testing::reply(200, json{{"ok", true}, {"wsUrl", ws_url_}}.dump(),
                              {{"Content-Type", "application/json"}});
    }
    std::mutex mu_;
    std::vector<testing::Reply> replies_;
    std::string ws_url_ = "ws://127.0.0.1:1/";
    testing::LoopbackHttpServer register_{[this](const testing::SeenRequest&) { return answer(); }};
};

}  // namespace qivo::streaming::hub
