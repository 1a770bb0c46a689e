/*
 * Runs scripted HTTP fakes and points the program's streaming clients at them. ScriptedService
 * looks up a handler by method and path for each request and runs it outside its lock, which is
 * what lets a held handler wait while other requests are served. The Twitch, Kick and Kick proxy
 * fakes redirect program-wide base addresses in their constructors and reset them in their
 * destructors, while their servers are still up. Two fakes of the same service should therefore
 * not be alive together.
 */
#include "support/scripted_service.hpp"

#include "app/remote_config.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/clients/service_bases.hpp"

namespace qivo::testing {

ScriptedService::ScriptedService() : server_([this](const SeenRequest& r) { return answer(r); }) {}

ScriptedService::~ScriptedService() { release(); }

void ScriptedService::on_held(std::string method, std::string path, Reply answer) {
    {
        std::lock_guard lock(mu_);
        // Cleared before the script is registered, so that a request arriving at once is held. The
        // flag is shared: after a release(), this call makes earlier held scripts hold again too.
        // The lock ends here because on() takes mu_ itself.
        released_ = false;
    }
    on(std::move(method), std::move(path), [this, answer = std::move(answer)](const SeenRequest&) {
        std::unique_lock lock(mu_);
        ++held_;
        // There is no time limit; only release() ends the wait. mu_ is free meanwhile, so held()
        // and other requests go on.
        released_cv_.wait(lock, [this] { return released_; });
        --held_;
        return answer;
    });
}

void ScriptedService::release() {
    std::lock_guard lock(mu_);
    released_ = true;
    released_cv_.notify_all();
}

std::size_t ScriptedService::held() const {
    std::lock_guard lock(mu_);
    return held_;
}

void ScriptedService::on(std::string method, std::string path, Reply answer) {
    on(std::move(method), std::move(path), [answer = std::move(answer)](const SeenRequest&) { return answer; });
}

void ScriptedService::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mu_);
    script_.insert_or_assign({std::move(method), std::move(path)}, std::move(handler));
}

std::vector<SeenRequest> ScriptedService::requests(std::string_view method, std::string_view path) const {
    std::vector<SeenRequest> out;
    // Compares the path without its query, so requests that differ only in the query are all
    // returned.
    for (auto& r : server_.requests())
        if (r.method == method && r.path() == path) out.push_back(std::move(r));
    return out;
}

std::vector<nlohmann::json> ScriptedService::bodies(std::string_view method, std::string_view path) const {
    std::vector<nlohmann::json> out;
    for (const auto& r : requests(method, path)) {
        // Parsing without exceptions marks bad text as discarded. A null takes its place so that
        // the list keeps the same indexes as requests(method, path).
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        out.push_back(body.is_discarded() ? nlohmann::json() : std::move(body));
    }
    return out;
}

Reply ScriptedService::answer(const SeenRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mu_);
        auto it = script_.find(std::pair{request.method, request.path()});
        // Copied out so that it runs without mu_: a held handler locks mu_ itself and would
        // deadlock otherwise. The copy also survives a new on() for the same pair.
        if (it != script_.end()) handler = it->second;
    }
    if (handler) return handler(request);
    return reply(404,
                 nlohmann::json{{"error", "Not Found"},
                                {"status", 404},
                                {"message", "no reply scripted for " + request.method + " " + request.path()}}
                     .dump(),
                 {{"Content-Type", "application/json"}});
}

FakeTwitch::FakeTwitch() {
    streaming::chat::set_twitch_api_base(base());
    streaming::chat::set_twitch_identity_base(base());
    streaming::chat::set_twitch_clips_base(clips_base());
    // Only a default: a later on() for the same method and path replaces it.
    on("POST", std::string(kChatPath),
       reply(200, R"({"data":[{"message_id":"abc-123-def","is_sent":true}]})", {{"Content-Type", "application/json"}}));
}

// Runs before the base class stops the server, so the program's bases no longer name it by then.
FakeTwitch::~FakeTwitch() {
    streaming::chat::set_twitch_api_base(std::string(streaming::chat::kDefaultTwitchApiBase));
    streaming::chat::set_twitch_identity_base(std::string(streaming::chat::kDefaultTwitchIdentityBase));
    streaming::chat::set_twitch_clips_base(std::string(streaming::chat::kDefaultTwitchClipsBase));
}

FakeKick::FakeKick() {
    streaming::chat::set_kick_api_base(base());
    on("POST", std::string(kChatPath),
       reply(200, R"({"data":{"is_sent":true,"message_id":"5d1e4c0b"},"message":"OK"})",
             {{"Content-Type", "application/json"}}));
}

FakeKick::~FakeKick() { streaming::chat::set_kick_api_base(std::string(streaming::chat::kDefaultKickApiBase)); }

}  // namespace qivo::testing

namespace qivo::testing {

namespace {

void set_kick_proxy_key(const std::string& value) {
    app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kKickProxyUrlKey, value}}}});
}

std::string closed_base() { return "http://127.0.0.1:" + std::to_string(closed_loopback_port()); }

}  // namespace

// a and b are declared before a_base_, so a's server already has its port when the base is read.
FakeKickProxy::FakeKickProxy() : a_base_(a.base()) {
    set_kick_proxy_key(a_base_);
    streaming::chat::set_kick_proxy_fallback_base(b.base());
}

FakeKickProxy::~FakeKickProxy() {
    set_kick_proxy_key("");
    streaming::chat::set_kick_proxy_fallback_base(std::string(streaming::chat::kFallbackKickProxyBase));
}

// The server of `a` keeps running and keeps its recorded requests; only the address the program
// uses changes.
void FakeKickProxy::close_a() {
    a_base_ = closed_base();
    set_kick_proxy_key(a_base_);
}

// The prefix is appended as given, so it needs its leading slash, and scripts on `a` must include
// it: with "/p", script "/p/kick/poll". An empty prefix points back at `a` after close_a().
void FakeKickProxy::a_under(const std::string& prefix) {
    a_base_ = a.base() + prefix;
    set_kick_proxy_key(a_base_);
}

void FakeKickProxy::close_b() { streaming::chat::set_kick_proxy_fallback_base(closed_base()); }

}  // namespace qivo::testing
