/*
 * Sends Kick sign-in, token refresh and plain GET requests to the token proxy, trying its bases in
 * order. Requests go through walk_bases, which moves on only when a base gave no reply, and
 * read_proxy_reply parses the body for the poll and refresh calls. Starting a sign-in sends
 * nothing and only builds an address with a new session id. The fallback base is shared by the
 * whole process and can be replaced while it runs.
 */
#include "streaming/chat/kick_proxy.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "core/service_base.hpp"
#include "streaming/chat/platform_requests.hpp"
#include "streaming/chat/session_id.hpp"
#include "streaming/config/relay_bases.hpp"

namespace qivo::streaming::chat {

namespace {

using commands::parse_error;
using commands::relay_error;

// Read each time the list of bases is built, so a replaced value counts from the next request on.
ServiceBase g_fallback_base{kFallbackKickProxyBase};

// An empty list becomes a NotConfigured error, so callers may use front() on a result.
RelayAuthResult<std::vector<std::string>> configured_bases() {
    auto bases = kick_proxy_bases();
    if (bases.empty()) return std::unexpected(StreamingError{StreamingError::Kind::NotConfigured, "Kick proxy URL"});
    return bases;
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
        // Only a failed send reaches the next base. If the first base is unreachable and the
        // second replies with 200, the second's body is returned; if all fail, the last failure's
        // text is.
        if (!outcome) {
            // A reply too large to read came from a base that answered.
            if (outcome.error().kind == "BodyTooLarge") return relay_error(outcome.error().text());
            last_failure = outcome.error().text();
            continue;
        }
        // A status of 400 or above is an answer too: it ends the walk, and the request is not
        // repeated at another base.
        if (outcome->status >= 400) return relay_error(status_description(url, *outcome));
        return body_text(*outcome);
    }
    return relay_error(std::move(last_failure));
}

// Passes an error of the walk through unchanged; a body that arrived but does not parse becomes a
// parse error.
RelayAuthResult<KickProxyResp> read_proxy_reply(RelayAuthResult<std::string> body) {
    if (!body) return std::unexpected(std::move(body.error()));
    auto reply = read_json_text<KickProxyResp>(*body);
    if (!reply) return parse_error(std::move(reply.error()));
    return std::move(*reply);
}

bool has_control_character(std::string_view text) {
    // The bytes must be unsigned: as signed char, the bytes of non-ASCII UTF-8 text would be
    // negative and count as below 0x20.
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
    // Uses the first base only, since no request is made here that could show whether it answers.
    // The session id is copied into the address before it is moved out below.
    out.authorize_url = bases->front() + "/kick/start?session=" + *session;
    out.session = std::move(*session);
    return out;
}

RelayAuthResult<KickProxyResp> kick_poll_auth(std::string_view session) {
    // The session is hexadecimal digits and "-": it goes into the query as it is.
    return read_proxy_reply(walk_bases("/kick/poll?session=" + std::string(session),
                                       [](const std::string& url) { return app::proxied_get(url); }));
}

RelayAuthResult<KickProxyResp> kick_refresh_token(std::string_view refresh_token) {
    const nlohmann::json body{{"refreshToken", std::string(refresh_token)}};
    // `make` can run once per base, so it builds a fresh request each time from the same body,
    // which outlives the walk.
    return read_proxy_reply(walk_bases("/kick/refresh", [&](const std::string& url) {
        auto request = app::proxied_post(url);
        with_json_body(request, body);
        return request;
    }));
}

// Returns the body as received, without parsing it; a refused path fails before any request is
// sent.
RelayAuthResult<std::string> kick_proxy_get(std::string_view path) {
    // Anything else after the base could name another host ("@other.host/x")
    // or split the request line.
    if (!path.starts_with('/') || has_control_character(path))
        return relay_error("refused Kick proxy path: it must begin with \"/\" and hold no control character");
    return walk_bases(path, [](const std::string& url) { return app::proxied_get(url); });
}

}  // namespace qivo::streaming::chat
