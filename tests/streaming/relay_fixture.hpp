#pragma once
// The stored accounts of AccountsFixture plus the peers of the Discord and
// Telegram posts, all on 127.0.0.1: a webhook that records every request,
// two Telegram relays (the first base by QIVO_TELEGRAM_PROXY_URL, the second
// as the fallback), and a usage-report service whose reports show the
// counted usage events. Each peer answers what the test scripts, else 200.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts_fixture.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "app/telemetry.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/config/streaming_config.hpp"
#include "support/eventually.hpp"
#include "support/loopback_server.hpp"

namespace qivo::streaming::engine {

using testing::eventually;

// Starts an asynchronous post with a callback for its outcome and waits
// for that outcome.
template <class Outcome, class Start>
Outcome outcome_of(Start start) {
    auto got = std::make_shared<std::promise<Outcome>>();
    auto future = got->get_future();
    start([got](Outcome outcome) { got->set_value(std::move(outcome)); });
    return future.get();
}

// A recording peer that answers its script in order, then 200 "{}".
class ScriptedPeer {
public:
    // Lets every held answer go, so the peer stops at once.
    ~ScriptedPeer() {
        std::lock_guard lock(mu_);
        stopping_ = true;
        released_cv_.notify_all();
    }
    // A slow peer: from now on every request is held on its own connection,
    // unanswered, until release().
    void hold() {
        std::lock_guard lock(mu_);
        held_ = true;
    }
    // Answers every held request and those that come after.
    void release() {
        std::lock_guard lock(mu_);
        held_ = false;
        released_cv_.notify_all();
    }
    // Requests that have arrived and wait for release() now.
    std::size_t waiting() const {
        std::lock_guard lock(mu_);
        return waiting_;
    }
    void script(std::vector<testing::Reply> replies) {
        std::lock_guard lock(mu_);
        for (auto& r : replies) script_.push_back(std::move(r));
    }
    std::string url(std::string_view path = "") const { return server_.url(path); }
    std::vector<testing::SeenRequest> requests() const { return server_.requests(); }
    std::size_t count() const { return server_.requests().size(); }
    // Waits until `n` requests have arrived; the last of them.
    testing::SeenRequest wait_for(std::size_t n) const {
        EXPECT_TRUE(eventually([&] { return count() >= n; })) << "request " << n << " never came";
        auto all = requests();
        return all.size() >= n ? all[n - 1] : testing::SeenRequest{};
    }

private:
    testing::Reply answer() {
        std::unique_lock lock(mu_);
        ++waiting_;
        released_cv_.wait(lock, [this] { return stopping_ || !held_; });
        --waiting_;
        if (script_.empty()) return testing::reply(200, "{}", {{"Content-Type", "application/json"}});
        auto r = std::move(script_.front());
        script_.pop_front();
        return r;
    }
    mutable std::mutex mu_;
    std::condition_variable released_cv_;
    bool stopping_ = false;
    bool held_ = false;
    std::size_t waiting_ = 0;
    std::deque<testing::Reply> script_;
    testing::LoopbackHttpServer server_{[this](const testing::SeenRequest&) { return answer(); }};
};

// The maker's usage-report service on 127.0.0.1; the usage events each
// report counted.
class UsageReportPeer {
public:
    // Sends `app`'s reports here (a service file in `dir`).
    void attach(app::App& app, const std::filesystem::path& dir) {
        const auto service_file = dir / "qivo-service.json";
        std::ofstream(service_file) << nlohmann::json{{"apiBase", peer_.url()},
                                                      {"signingKey", std::string(128, 'a')}}
                                           .dump();
        app::service_link(app).set_service_file(service_file);
    }
    // The usage events reported so far, in arrival order.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& r : peer_.requests()) {
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (!body.is_object() || !body.contains("events")) continue;
            for (const auto& e : body["events"]) names.push_back(e.value("name", ""));
        }
        return names;
    }
    // The usage events once `expected` of them have arrived and then a marker
    // sent after them (so one counted too many shows, bar a late one).
    std::vector<std::string> events_settled(app::App& app, std::size_t expected = 0) {
        const auto counted = [&] {
            std::vector<std::string> names;
            for (auto& name : events())
                if (name != "test_marker") names.push_back(std::move(name));
            return names;
        };
        EXPECT_TRUE(eventually([&] { return counted().size() >= expected; }));
        app::track_event(app, "test_marker");
        EXPECT_TRUE(eventually([&] {
            for (const auto& name : events())
                if (name == "test_marker") return true;
            return false;
        }));
        return counted();
    }
    // Reports that arrived, events or none.
    std::size_t reports() const { return peer_.count(); }

private:
    ScriptedPeer peer_;
};

class RelayFixture : public AccountsFixture {
protected:
    RelayFixture() {
        app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kTelegramProxyUrlKey, relay_.url()}}}});
        alerts::set_telegram_fallback_relay_base(fallback_.url());
        usage_.attach(app_, tmp_.path());
        set_config([](config::StreamingConfig&) {});
    }
    ~RelayFixture() override {
        app_.shutdown();  // background posts end before the peers go
        app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kTelegramProxyUrlKey, ""}}}});
        alerts::set_telegram_fallback_relay_base(std::string(alerts::kFallbackTelegramRelayBase));
    }

    // The effective streaming document: the defaults, changed by `change`.
    void set_config(const std::function<void(config::StreamingConfig&)>& change) {
        config::StreamingConfig cfg;
        change(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }

    // The webhook stored as it is (posts do not check the address).
    void store_webhook(const std::string& url) {
        auto st = update_streaming_store_key(app_, [&](StreamingStoreKey& k) {
            k.discord_webhook = url;
            return true;
        });
        ASSERT_TRUE(st) << st.error();
    }
    std::string webhook_url() const { return webhook_.url("/api/webhooks/123/tok"); }

    TelegramInstall install(bool paired = true, std::optional<std::string> title = "Stream chat") {
        return TelegramInstall{std::string(36, 'i'), std::string(72, 's'), paired, std::move(title)};
    }
    void store_install(const TelegramInstall& i) {
        auto st = update_streaming_store_key(app_, [&](StreamingStoreKey& k) {
            k.telegram = i;
            return true;
        });
        ASSERT_TRUE(st) << st.error();
    }

    // The usage events reported so far, in arrival order.
    std::vector<std::string> usage_events() const { return usage_.events(); }
    std::vector<std::string> usage_events_settled(std::size_t expected = 0) {
        return usage_.events_settled(app_, expected);
    }

    // The names of the events the shell has emitted.
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& e : shell_.events()) names.push_back(e.event);
        return names;
    }

    ScriptedPeer webhook_;
    ScriptedPeer relay_;
    ScriptedPeer fallback_;
    UsageReportPeer usage_;
};

}  // namespace qivo::streaming::engine
