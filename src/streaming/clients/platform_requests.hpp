#pragma once
// What every request of the program to Twitch and Kick shares: how a request
// is built and sent, and how a refused or failed one is put into words.
//
// A request goes through the user's proxy route, with a time-out for the
// whole request and a cap on the reply body (a longer body is a transport
// failure). A reply below 400 is success; 429 is rate limiting, worded
// "rate_limited:<seconds>" for the callers that wait and retry; any other
// status of 400 or more is a refusal; no reply at all is a transport failure.
// No text made here holds a token, an Authorization header or an address's
// query.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/proxy_client.hpp"

namespace qivo::streaming::chat {

inline constexpr std::chrono::seconds kPlatformRequestTimeout{10};
inline constexpr std::chrono::seconds kTwitchClipTimeout{15};
// The largest reply body read.
inline constexpr std::size_t kPlatformReplyMaxBody = 1024 * 1024;
// The start of the text of a rate-limited request.
inline constexpr std::string_view kRateLimitedPrefix = "rate_limited";

// Sends with the time-out and the body cap.
app::HttpResult send_platform_request(app::HttpRequest request,
                                      std::chrono::milliseconds timeout = kPlatformRequestTimeout);
// The same without blocking: `done` runs on the I/O context with the outcome.
void send_platform_request_async(boost::asio::io_context& io, app::HttpRequest request, app::HttpCallback done,
                                 std::chrono::milliseconds timeout = kPlatformRequestTimeout);

// A Helix request on the Twitch API endpoint: `path` after "/helix/", with
// the "Client-Id" and "Authorization: Bearer" headers.
app::HttpRequest helix_request(std::string_view method, std::string_view path, std::string_view access_token,
                               std::string_view client_id);

// Sets `body` as the request's JSON body (text that is not UTF-8 is sent
// with replacement characters).
app::HttpRequest& with_json_body(app::HttpRequest& request, const nlohmann::json& body);

// The reply body as UTF-8 text: ill-formed bytes become U+FFFD.
std::string body_text(const app::HttpResponse& response);

// The member `key` of a JSON object; null when absent or not an object.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);

// A viewer count: a non-negative JSON integer (at most the 32-bit maximum);
// none for anything else.
std::optional<std::uint32_t> viewer_count_value(const nlohmann::json& value);

// The address without its query and fragment.
std::string address_without_query(std::string_view url);

// "<address>: status code N" for a refused reply to a request sent to
// `request_url`; after a redirect followed by " (redirected from <first
// address>)". Addresses are written without their query.
std::string status_description(std::string_view request_url, const app::HttpResponse& response);

// The HTTP client's description of a failed outcome: the status description
// of a refused reply, else the transport failure's text.
std::string client_description(std::string_view request_url, const app::HttpResult& outcome);

// Twitch's detail of a refusal: the reply's JSON "message" when it is a
// non-empty string, else "HTTP <status>".
std::string refusal_detail(const app::HttpResponse& response);

// Seconds to wait after a Twitch 429, never negative: "Ratelimit-Reset" (a
// Unix time, counted from `now`) first, then "Retry-After", else 0.
std::int64_t rate_limit_wait_secs(const app::HttpResponse& response, std::int64_t now);
// The same for Kick: "Retry-After" first, then "Ratelimit-Reset", else 0; an
// unreadable "Ratelimit-Reset" gives 0.
std::int64_t kick_rate_limit_wait_secs(const app::HttpResponse& response, std::int64_t now);

// "rate_limited:<secs>"
std::string rate_limited_text(std::int64_t secs);

// The user text for a request to `platform` ("Twitch" or "Kick") that got no
// reply at all; its detail is "os error N" when the system gave an error
// number, else the failure's kind.
std::string blocked_connection_message(std::string_view platform, const app::HttpError& failure);

}  // namespace qivo::streaming::chat
