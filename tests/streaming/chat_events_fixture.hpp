#pragma once
// The engage application with the platforms faked on 127.0.0.1 for the
// chat event connections: streamer "1001" on Twitch (with the three EventSub
// scopes), Kick user "7", a short WebSocket read time-out and the Twitch
// EventSub endpoint and Kick relays pointed at test peers.
#include <chrono>
#include <memory>
#include <string>

#include "app/remote_config.hpp"
#include "engage_fixture.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "support/loopback_server.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "support/scripted_service.hpp"
#include "support/ws_peer.hpp"

namespace qivo::streaming::engine {

class ChatEventsFixture : public EngageFixture {
protected:
    ChatEventsFixture() {
        put(nlohmann::json{{"twitchStreamer",
                            {{"accessToken", "s"},
                             {"userId", "1001"},
                             {"login", "streamer"},
                             {"expiresAt", kNow + 7200},
                             {"scopes", {"user:read:chat", "channel:read:subscriptions", "channel:read:redemptions"}}}},
                           {"kick", {{"accessToken", "k"}, {"userId", "7"}, {"login", "kicker"}, {"expiresAt", kNow + 7200}}}});
        config_.commands.enabled = true;
        install();
        set_read_timeout(std::chrono::milliseconds{40});
    }
    ~ChatEventsFixture() override {
        chat::set_twitch_eventsub_base(std::string(chat::kDefaultTwitchEventSubBase));
        set_kick_bases("", std::string(chat::kFallbackKickProxyBase));
    }

    // The token proxy's two bases (the first by the runtime key).
    static void set_kick_bases(const std::string& first, const std::string& fallback) {
        app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kKickProxyUrlKey, first}}}});
        chat::set_kick_proxy_fallback_base(fallback);
    }
    static std::string closed_base() { return "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()); }
    // Kick lists the subscriptions in `events` (all by webhook).
    void kick_lists(const std::vector<std::string>& events) {
        auto data = nlohmann::json::array();
        for (const auto& e : events) data.push_back({{"event", e}, {"version", 1}, {"method", "webhook"}, {"id", "s-" + e}});
        kick_.on("GET", "/public/v1/events/subscriptions", json_status(200, nlohmann::json{{"data", data}}.dump()));
        kick_.on("POST", "/public/v1/events/subscriptions", json_status(200, R"({"data":[]})"));
    }

    // Before any connection is made (the connections copy the options).
    void set_read_timeout(std::chrono::milliseconds timeout, std::string ca_file = {}) {
        ws_options_->read_timeout = timeout;
        ws_options_->connect_timeout = std::chrono::milliseconds{2000};
        ws_options_->ca_file = std::move(ca_file);
        app_.states().put(ws_options_);
    }

    static testing::Reply json_status(int status, std::string body) {
        return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
    }

    // The "streaming:bot_status" payloads, parsed.
    std::vector<nlohmann::json> bot_status() {
        std::vector<nlohmann::json> out;
        for (const auto& p : payloads("streaming:bot_status")) out.push_back(nlohmann::json::parse(p));
        return out;
    }

    std::shared_ptr<chat::WsOptions> ws_options_ = std::make_shared<chat::WsOptions>();
    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
};

}  // namespace qivo::streaming::engine
