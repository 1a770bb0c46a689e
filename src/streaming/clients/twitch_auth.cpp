/*
 * Runs the Twitch sign-in requests and the account look-ups. Sign-in asks for a device code and
 * then polls with it, and a refresh later trades the refresh token for a new reply; the caller
 * keeps the codes and tokens and does the waiting between polls. Each request first needs the
 * client id, and nothing is sent without one. Replies go through one shared decoder, except the
 * poll's, whose refusals carry meaning and are sorted separately. The asynchronous variants use
 * the same decoder as the blocking ones, so both word their failures alike.
 */
#include "streaming/clients/twitch_auth.hpp"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "core/json_parse.hpp"
#include "core/unicode.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::streaming::chat {

namespace {

using commands::parse_error;
using commands::relay_error;
using Field = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kClientIdName = "Twitch client ID";
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// The text is the bare name of the setting, since streaming_error_message appends " not
// configured" for this kind.
std::unexpected<StreamingError> no_client_id() {
    return std::unexpected(StreamingError{StreamingError::Kind::NotConfigured, std::string(kClientIdName)});
}

// A POST to the identity endpoint with a URL-encoded form body, fields in
// the order given.
app::HttpRequest identity_form_post(std::string_view path, std::initializer_list<Field> fields) {
    // Names and values are encoded one by one before "=" and "&" are put between them, so a value
    // that holds either sign cannot break up into further fields.
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) form += '&';
        form += app::percent_encode(name);
        form += '=';
        form += app::percent_encode(value);
    }
    auto request = app::proxied_post(twitch_identity_base() + std::string(path));
    request.header("Content-Type", "application/x-www-form-urlencoded").body(std::move(form));
    return request;
}

// A successful reply to a request sent to `url`, decoded as T.
template <class T>
RelayAuthResult<T> decoded(const std::string& url, const app::HttpResult& outcome) {
    // A refusal is turned away before decoding, so an error body is never read as a T.
    // client_description words both cases: the transport failure's text without a reply, else the
    // address and the status.
    if (!outcome || outcome->status >= 400) return relay_error(client_description(url, outcome));
    // body_text comes first, so the JSON reader sees U+FFFD in place of an ill-formed byte.
    auto value = read_json_text<T>(body_text(*outcome));
    if (!value) return parse_error(std::move(value.error()));
    return std::move(*value);
}

// Sends `request` and decodes a successful reply as T.
template <class T>
RelayAuthResult<T> fetch(app::HttpRequest request) {
    // The address is read before the request is moved away, because the error text needs it
    // afterwards.
    const std::string url = request.url();
    return decoded<T>(url, send_platform_request(std::move(request)));
}

// The Helix look-up of users: the token's own account, or the one with
// `login`.
RelayAuthResult<app::HttpRequest> users_request(std::string_view access_token, std::optional<std::string_view> login) {
    auto client_id = engine::twitch_client_id();
    if (!client_id) return no_client_id();
    auto request = helix_request("GET", "users", access_token, *client_id);
    if (login) request.query("login", *login);
    return request;
}

RelayAuthResult<UsersResp> fetch_users(std::string_view access_token, std::optional<std::string_view> login) {
    auto request = users_request(access_token, login);
    if (!request) return std::unexpected(std::move(request.error()));
    return fetch<UsersResp>(std::move(*request));
}

// The first of the listed users; none when Twitch lists none.
RelayAuthResult<std::optional<UserRow>> first_user(RelayAuthResult<UsersResp> users) {
    // A failure is passed on, while an empty list is a success that holds none. Callers can thus
    // tell an unknown login from a look-up that did not work.
    if (!users) return std::unexpected(std::move(users.error()));
    if (users->data.empty()) return std::optional<UserRow>{};
    return std::optional<UserRow>(std::move(users->data.front()));
}

// The lower-cased "message" of a refused poll's JSON body; empty when there
// is none or it is not a string.
std::string refusal_message(const app::HttpResponse& response) {
    auto body = parse_json(body_text(response));
    if (!body || !body->is_object()) return {};
    auto it = body->find("message");
    if (it == body->end() || !it->is_string()) return {};
    // Lower case lets the poll compare with fixed lower-case words, whatever case the reply uses.
    return to_lower_full(it->get_ref<const std::string&>());
}

DevicePollOutcome failed(std::string message) {
    return DevicePollOutcome{DevicePollOutcome::Kind::Failed, {}, std::move(message)};
}

}  // namespace

// The switches have no effect on the bot. For another identity with only `predictions` on, the
// result is user:write:chat, clips:edit, channel:bot, channel:manage:predictions and
// channel:manage:polls.
std::vector<std::string> twitch_scopes_for_role(std::string_view identity, bool predictions, bool broadcast,
                                                bool chat_read, bool viewer_events) {
    if (identity == "bot") return {"user:write:chat", "user:bot"};
    std::vector<std::string> scopes{"user:write:chat", "clips:edit", "channel:bot"};
    if (predictions) scopes.insert(scopes.end(), {"channel:manage:predictions", "channel:manage:polls"});
    if (broadcast) scopes.emplace_back("channel:manage:broadcast");
    if (chat_read) scopes.emplace_back("user:read:chat");
    if (viewer_events) scopes.insert(scopes.end(), {"channel:read:subscriptions", "channel:read:redemptions"});
    return scopes;
}

RelayAuthResult<DeviceResp> twitch_request_device_code(const std::vector<std::string>& scopes) {
    auto client_id = engine::twitch_client_id();
    if (!client_id) return no_client_id();
    // The scopes go out as one field with a single space between them, so "a" and "b" become "a
    // b".
    std::string joined;
    for (const auto& scope : scopes) {
        if (!joined.empty()) joined += ' ';
        joined += scope;
    }
    return fetch<DeviceResp>(identity_form_post("/oauth2/device", {{"client_id", *client_id}, {"scopes", joined}}));
}

DevicePollOutcome twitch_poll_device_token(std::string_view device_code) {
    auto client_id = engine::twitch_client_id();
    // The poll answers with an outcome and not with a StreamingError, so the finished wording is
    // made here.
    if (!client_id) return failed(std::string(kClientIdName) + " not configured");
    auto outcome = send_platform_request(identity_form_post(
        "/oauth2/token",
        {{"client_id", *client_id}, {"scopes", ""}, {"device_code", device_code}, {"grant_type", kDeviceGrant}}));
    // A poll without a reply counts as Failed, not as Pending, so a caller that wants to go on
    // after a network fault must decide that itself.
    if (!outcome) return failed(outcome.error().text());
    if (outcome->status < 400) {
        auto token = read_json_text<TokenResp>(body_text(*outcome));
        if (!token) return failed(std::move(token.error()));
        return DevicePollOutcome{DevicePollOutcome::Kind::Authorized, std::move(*token), {}};
    }
    const std::string message = refusal_message(*outcome);
    using Kind = DevicePollOutcome::Kind;
    // The words are looked for anywhere in the message, and the order decides when several occur:
    // pending comes before slow down, and both before expired. "Authorization_Pending" arrives
    // lower-cased and gives Pending; "Invalid device code" matches nothing and gives Failed with
    // the text "invalid device code".
    if (message.find("authorization_pending") != std::string::npos || message.find("pending") != std::string::npos)
        return {Kind::Pending, {}, {}};
    if (message.find("slow_down") != std::string::npos || message.find("slow down") != std::string::npos)
        return {Kind::SlowDown, {}, {}};
    if (message.find("expired") != std::string::npos) return {Kind::Expired, {}, {}};
    return failed(message.empty() ? std::string("twitch authorization failed") : message);
}

RelayAuthResult<TokenResp> twitch_refresh_token(std::string_view refresh_token) {
    auto client_id = engine::twitch_client_id();
    if (!client_id) return no_client_id();
    return fetch<TokenResp>(identity_form_post(
        "/oauth2/token",
        {{"client_id", *client_id}, {"grant_type", "refresh_token"}, {"refresh_token", refresh_token}}));
}

void twitch_refresh_token_async(boost::asio::io_context& io, std::string_view refresh_token,
                                std::function<void(RelayAuthResult<TokenResp>)> done) {
    auto client_id = engine::twitch_client_id();
    // Here `done` runs on the caller's thread before this function returns, so the caller must not
    // hold a lock that `done` takes.
    if (!client_id) return done(no_client_id());
    auto request = identity_form_post(
        "/oauth2/token", {{"client_id", *client_id}, {"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
    // The request is copied, not moved: the order in which arguments are evaluated is unspecified,
    // and a move could empty it before the capture reads its address.
    send_platform_request_async(io, request, [url = request.url(), done = std::move(done)](app::HttpResult outcome) {
        done(decoded<TokenResp>(url, outcome));
    });
}

RelayAuthResult<UserRow> twitch_get_own_user(std::string_view access_token) {
    auto users = fetch_users(access_token, std::nullopt);
    if (!users) return std::unexpected(std::move(users.error()));
    // An empty list is an error here, unlike in the look-up by login, because the caller asked for
    // the token's own account and has no use for none.
    if (users->data.empty()) return parse_error("twitch /users returned no account");
    return std::move(users->data.front());
}

RelayAuthResult<std::optional<UserRow>> twitch_lookup_user_by_login(std::string_view access_token,
                                                                    std::string_view login) {
    return first_user(fetch_users(access_token, login));
}

void twitch_lookup_user_by_login_async(boost::asio::io_context& io, std::string_view access_token,
                                       std::string_view login,
                                       std::function<void(RelayAuthResult<std::optional<UserRow>>)> done) {
    auto request = users_request(access_token, login);
    if (!request) return done(std::unexpected(std::move(request.error())));
    // Copied for the same reason as in the refresh: the capture reads the address from the same
    // object within this call.
    send_platform_request_async(io, *request, [url = request->url(), done = std::move(done)](app::HttpResult outcome) {
        done(first_user(decoded<UsersResp>(url, outcome)));
    });
}

}  // namespace qivo::streaming::chat
