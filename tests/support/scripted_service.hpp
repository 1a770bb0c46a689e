#pragma once
// A web service's loopback fake: a real HTTP server on 127.0.0.1 that
// answers each method and path (the target without its query) as the test
// scripted it, and records every request. A request nobody scripted gets 404
// with a JSON "message" naming it.
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/loopback_server.hpp"

namespace qivo::testing {

class ScriptedService {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;

    ScriptedService();
    // Lets every held answer go, so the server stops at once.
    virtual ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    // From now on answers `method` `path` with `answer` (or what `handler`
    // gives), replacing an earlier script of the same pair.
    void on(std::string method, std::string path, Reply answer);
    void on(std::string method, std::string path, Handler handler);
    // A slow peer: holds each request of `method` `path` on its own
    // connection, unanswered, until release(); then answers `answer`.
    void on_held(std::string method, std::string path, Reply answer);
    // Answers every held request and those that come after.
    void release();
    // The requests held unanswered now.
    std::size_t held() const;

    // "http://127.0.0.1:<port>"
    std::string base() const { return server_.url(""); }
    std::uint16_t port() const { return server_.port(); }

    std::vector<SeenRequest> requests() const { return server_.requests(); }
    // The requests of one method and path, in order.
    std::vector<SeenRequest> requests(std::string_view method, std::string_view path) const;
    // Their bodies read as JSON (a body that is not JSON reads as null).
    std::vector<nlohmann::json> bodies(std::string_view method, std::string_view path) const;

private:
    Reply answer(const SeenRequest& request);

    mutable std::mutex mu_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::size_t held_ = 0;
    std::map<std::pair<std::string, std::string>, Handler, std::less<>> script_;
    LoopbackHttpServer server_;  // last: stops before the script goes
};

// Twitch: the API endpoint ("/helix/..."), the identity endpoint
// ("/oauth2/...") and the clips site ("<base>/clips/<id>") on one server.
// A chat message is sent unless scripted otherwise.
class FakeTwitch : public ScriptedService {
public:
    static constexpr std::string_view kChatPath = "/helix/chat/messages";

    // Points the program's Twitch bases here; the destructor puts the
    // built-in ones back.
    FakeTwitch();
    ~FakeTwitch() override;

    std::string clips_base() const { return base() + "/clips"; }
};

// Kick's public interface ("/public/v1/..."). A chat message is sent unless
// scripted otherwise.
class FakeKick : public ScriptedService {
public:
    static constexpr std::string_view kChatPath = "/public/v1/chat";

    // Points the program's Kick base here; the destructor puts the built-in
    // one back.
    FakeKick();
    ~FakeKick() override;
};

// The maker's Kick token proxy on two servers: `a` the first base (by the
// runtime key QIVO_KICK_PROXY_URL), `b` the fallback base (by its setter).
// The destructor puts the built-in bases back.
class FakeKickProxy {
public:
    FakeKickProxy();
    ~FakeKickProxy();
    FakeKickProxy(const FakeKickProxy&) = delete;
    FakeKickProxy& operator=(const FakeKickProxy&) = delete;

    // Points the first or the fallback base at a port where nothing listens.
    void close_a();
    void close_b();
    // Points the first base at a path of the first service: under "/p" the
    // program asks "/p/kick/poll" for "/kick/poll".
    void a_under(const std::string& prefix);
    // The first base as the program now uses it.
    std::string a_base() const { return a_base_; }

    ScriptedService a;
    ScriptedService b;

private:
    std::string a_base_;
};

}  // namespace qivo::testing
