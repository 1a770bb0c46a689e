#include "streaming/clients/kick_proxy.hpp"

#include <utility>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "core/service_base.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/session_id.hpp"
#include "streaming/config/relay_bases.hpp"

namespace qivo::streaming::chat {

namespace {

using commands::parse_error;
using commands::relay_error;

ServiceBase g_fallback_base{kFallbackKickProxyBase};

RelayAuthResult<std::vector<std::string>> configured_bases() {
    auto bases = kick_proxy_bases();
    if (bases.empty()) return std::unexpected(StreamingError{StreamingError::Kind::NotConfigured, "Kick proxy URL"});
    return bases;
}

// What one base's outcome means: none to try the next base (no answer),
// else the result.
std::optional<RelayAuthResult<std::string>> base_outcome(const std::string& url, const app::HttpResult& outcome) {
    if (!outcome) {
        // A reply too large to read came from a base that answered.
        if (outcome.error().kind == "BodyTooLarge") return relay_error(outcome.error().text());
        return std::nullopt;
    }
    if (outcome->status >= 400) {
        auto refused = relay_error(status_description(url, *outcome));
        refused.error().status = static_cast<int>(outcome->status);
        return refused;
    }
    return body_text(*outcome);
}

// Sends the request built by `make` (from a full address) to each base in
// turn; the body of the first success.
template <class Make>
RelayAuthResult<std::string> walk_bases(std::string_view path, Make make) {
    auto bases = configured_bases();
    if (!bases) return std::unexpected(std::move(bases.error()));
    std::string last_failure;
    for (const auto& base : *bases) {
        const std::string url = base + std::string(path);
        auto outcome = send_platform_request(make(url));
        if (auto result = base_outcome(url, outcome)) return std::move(*result);
        last_failure = outcome.error().text();
    }
    return relay_error(std::move(last_failure));
}

// An asynchronous request on its way through the bases: each base is asked
// once the one before it gave no answer.
struct ProxyWalk {
    boost::asio::io_context& io;
    std::string path;
    std::vector<std::string> bases;
    std::function<app::HttpRequest(const std::string&)> make;
    std::size_t next = 0;
    std::function<void(RelayAuthResult<std::string>)> done;
};

void walk_step(std::shared_ptr<ProxyWalk> walk, std::string last_failure) {
    if (walk->next == walk->bases.size()) return walk->done(relay_error(std::move(last_failure)));
    std::string url = walk->bases[walk->next++] + walk->path;
    auto request = walk->make(url);
    send_platform_request_async(walk->io, std::move(request), [walk, url](app::HttpResult outcome) {
        if (auto result = base_outcome(url, outcome)) return walk->done(std::move(*result));
        walk_step(walk, outcome.error().text());
    });
}

RelayAuthResult<KickProxyResp> read_proxy_reply(RelayAuthResult<std::string> body) {
    if (!body) return std::unexpected(std::move(body.error()));
    auto reply = read_json_text<KickProxyResp>(*body);
    if (!reply) return parse_error(std::move(reply.error()));
    return std::move(*reply);
}

bool has_control_character(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::vector<std::string> kick_proxy_bases() {
    return config::relay_bases(app::kKickProxyUrlKey, kDefaultKickProxyBase, g_fallback_base.get());
}

std::string kick_proxy_fallback_base() { return g_fallback_base.get(); }
void set_kick_proxy_fallback_base(std::string base) { g_fallback_base.set(std::move(base)); }

RelayAuthResult<KickAuthSession> kick_auth_start() {
    auto bases = configured_bases();
    if (!bases) return std::unexpected(std::move(bases.error()));
    auto session = new_session_id();
    if (!session) return relay_error(std::move(session.error()));
    KickAuthSession out;
    out.authorize_url = bases->front() + "/kick/start?session=" + *session;
    out.session = std::move(*session);
    return out;
}

RelayAuthResult<KickProxyResp> kick_poll_auth(std::string_view session) {
    // The session is hexadecimal digits and "-": it goes into the query as it is.
    return read_proxy_reply(walk_bases("/kick/poll?session=" + std::string(session),
                                       [](const std::string& url) { return app::proxied_get(url); }));
}

namespace {

// The refresh's POST to one base.
std::function<app::HttpRequest(const std::string&)> refresh_post(std::string_view refresh_token) {
    return [body = nlohmann::json{{"refreshToken", std::string(refresh_token)}}](const std::string& url) {
        auto request = app::proxied_post(url);
        with_json_body(request, body);
        return request;
    };
}

// Walks the bases without blocking, each asked with the request `make` builds.
void walk_bases_async(boost::asio::io_context& io, std::string path,
                      std::function<app::HttpRequest(const std::string&)> make,
                      std::function<void(RelayAuthResult<std::string>)> done) {
    auto bases = configured_bases();
    if (!bases) return done(std::unexpected(std::move(bases.error())));
    walk_step(std::make_shared<ProxyWalk>(
                  ProxyWalk{io, std::move(path), std::move(*bases), std::move(make), 0, std::move(done)}),
              {});
}

}  // namespace

RelayAuthResult<KickProxyResp> kick_refresh_token(std::string_view refresh_token) {
    return read_proxy_reply(walk_bases("/kick/refresh", refresh_post(refresh_token)));
}

void kick_refresh_token_async(boost::asio::io_context& io, std::string_view refresh_token,
                              std::function<void(RelayAuthResult<KickProxyResp>)> done) {
    walk_bases_async(io, "/kick/refresh", refresh_post(refresh_token),
                     [done = std::move(done)](RelayAuthResult<std::string> body) {
                         done(read_proxy_reply(std::move(body)));
                     });
}

namespace {

// Anything else after the base could name another host ("@other.host/x") or
// split the request line.
std::optional<StreamingError> refused_path(std::string_view path) {
    if (!path.starts_with('/') || has_control_character(path))
        return relay_error("refused Kick proxy path: it must begin with \"/\" and hold no control character").error();
    return std::nullopt;
}

}  // namespace

RelayAuthResult<std::string> kick_proxy_get(std::string_view path) {
    if (auto refused = refused_path(path)) return std::unexpected(std::move(*refused));
    return walk_bases(path, [](const std::string& url) { return app::proxied_get(url); });
}

void kick_proxy_get_async(boost::asio::io_context& io, std::string_view path,
                          std::function<void(RelayAuthResult<std::string>)> done) {
    if (auto refused = refused_path(path)) return done(std::unexpected(std::move(*refused)));
    walk_bases_async(io, std::string(path), [](const std::string& url) { return app::proxied_get(url); },
                     std::move(done));
}

}  // namespace qivo::streaming::chat
