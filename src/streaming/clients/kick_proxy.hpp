#pragma once
// The program's side of the maker's Kick token proxy: its base addresses,
// starting and polling a Kick sign-in, refreshing the Kick access token, and
// a plain GET through the proxy. Each call blocks its thread, or has a form
// that does not (its answer given on an I/O context); nothing is kept
// between calls.
//
// A request is tried on each base in turn. Only a base that cannot be
// reached moves on to the next one; any reply, good or refused, ends the
// call. Failure texts never hold the sign-in session or a token.
#include <cstdint>
#include <expected>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/clients/streaming_error.hpp"

namespace boost::asio {
class io_context;
}

namespace qivo::streaming::chat {

using commands::StreamingError;
template <class T>
using RelayAuthResult = std::expected<T, StreamingError>;

inline constexpr std::string_view kDefaultKickProxyBase = "https://kick-auth.qivo.app";
inline constexpr std::string_view kFallbackKickProxyBase = "https://kick-auth-fallback.qivo.app";
// How long the program waits for the user to finish a Kick sign-in.
inline constexpr std::uint64_t kKickAuthLifetimeSecs = 600;

// The runtime key QIVO_KICK_PROXY_URL (built-in default above) without its
// trailing "/" when that leaves text, then the fallback base unless already
// listed. Never empty.
std::vector<std::string> kick_proxy_bases();

// The fallback base (the built-in one until set; trailing "/" dropped), so
// that tests put it on 127.0.0.1.
std::string kick_proxy_fallback_base();
void set_kick_proxy_fallback_base(std::string base);

// A sign-in just started: the user opens `authorize_url` in a browser.
struct KickAuthSession {
    std::string session;        // 36 characters, 8-4-4-4-12 lower-case hex
    std::string authorize_url;  // first base + "/kick/start?session=" + session
    std::uint64_t expires_in = kKickAuthLifetimeSecs;
};

// The proxy's reply to a poll or a refresh. Every key may be missing; only
// `error` takes null; a key given twice makes the reply unreadable.
// `status`: "authorized", "expired", "error", anything else still waiting.
struct KickProxyResp {
    std::string status;
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_in = 0;  // seconds; 0: unknown
    std::string username;
    std::string user_id;
    std::optional<std::string> error;
};
constexpr auto json_record(const KickProxyResp*) {
    using R = KickProxyResp;
    return qivo::record("KickProxyResp", qivo::field("status", &R::status),
                        qivo::field("accessToken", &R::access_token), qivo::field("refreshToken", &R::refresh_token),
                        qivo::field("expiresIn", &R::expires_in), qivo::field("username", &R::username),
                        qivo::field("userId", &R::user_id), qivo::field("error", &R::error));
}

// A new session on the first base; no request is made.
RelayAuthResult<KickAuthSession> kick_auth_start();

// GET "/kick/poll?session=<session>".
RelayAuthResult<KickProxyResp> kick_poll_auth(std::string_view session);

// POST "/kick/refresh" with {"refreshToken": token}. A reply whose status is
// "error" or whose access token is empty is the caller's failure to judge.
RelayAuthResult<KickProxyResp> kick_refresh_token(std::string_view refresh_token);
// The same without blocking: `done` runs on the I/O context.
void kick_refresh_token_async(boost::asio::io_context& io, std::string_view refresh_token,
                              std::function<void(RelayAuthResult<KickProxyResp>)> done);

// GET `path` (beginning with "/", query included) and the reply body. A path
// that does not begin with "/" or holds a control character is refused
// without a request.
RelayAuthResult<std::string> kick_proxy_get(std::string_view path);
// The same without blocking: `done` runs on the I/O context (at once for a
// refused path).
void kick_proxy_get_async(boost::asio::io_context& io, std::string_view path,
                          std::function<void(RelayAuthResult<std::string>)> done);

}  // namespace qivo::streaming::chat
