#pragma once
// Twitch sign-in by the OAuth device authorization flow, the refresh of an
// expiring access token, and the two Helix look-ups of user accounts. Each
// operation is one blocking request (10 s) on the caller's thread; none
// keeps anything. The client id is read on every call.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/clients/kick_proxy.hpp"
#include "streaming/clients/twitch_records.hpp"

namespace qivo::streaming::chat {

// The scopes an identity asks for, in request order: exactly "bot" gets the
// bot's two; any other identity the streamer's three and those of each
// switch that is on.
std::vector<std::string> twitch_scopes_for_role(std::string_view identity, bool predictions, bool broadcast,
                                                bool chat_read, bool viewer_events);

// POST "/oauth2/device" on the identity endpoint.
RelayAuthResult<DeviceResp> twitch_request_device_code(const std::vector<std::string>& scopes);

// The result of one token poll.
struct DevicePollOutcome {
    enum class Kind { Pending, SlowDown, Authorized, Expired, Failed };
    Kind kind = Kind::Pending;
    TokenResp token;      // Authorized
    std::string message;  // Failed: the text for the user
};

// POST "/oauth2/token" with the device code. A refused poll is sorted by its
// lower-cased JSON "message", never by its status.
DevicePollOutcome twitch_poll_device_token(std::string_view device_code);

// POST "/oauth2/token" with the refresh grant (no client secret).
RelayAuthResult<TokenResp> twitch_refresh_token(std::string_view refresh_token);
// The same without blocking: `done` runs on the I/O context (at once
// without a client id).
void twitch_refresh_token_async(boost::asio::io_context& io, std::string_view refresh_token,
                                std::function<void(RelayAuthResult<TokenResp>)> done);

// The account the access token belongs to ("twitch /users returned no
// account" when Twitch lists none).
RelayAuthResult<UserRow> twitch_get_own_user(std::string_view access_token);

// The first account with that login; none when Twitch knows no such account.
RelayAuthResult<std::optional<UserRow>> twitch_lookup_user_by_login(std::string_view access_token,
                                                                    std::string_view login);
// The same without blocking: `done` runs on the I/O context (at once
// without a client id).
void twitch_lookup_user_by_login_async(boost::asio::io_context& io, std::string_view access_token,
                                       std::string_view login,
                                       std::function<void(RelayAuthResult<std::optional<UserRow>>)> done);

}  // namespace qivo::streaming::chat
