// The three Helix requests of the channel jobs: the category look-up, the
// channel update and the stream marker.
#include <nlohmann/json.hpp>

#include "streaming/clients/platform_requests.hpp"
#include "streaming/engine/twitch_channel_actions.hpp"
#include "streaming/clients/twitch_records.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;

// Shared by the channel update and the marker; the category look-up words its refusals
// differently.
constexpr std::string_view kAuthExpired = "Twitch authorization expired — reconnect Twitch";
constexpr std::string_view kScopeMissing =
    "Missing channel:manage:broadcast — reconnect Twitch with Channel automation enabled";
// Characters of a title or a marker description that Twitch takes.
constexpr std::size_t kChannelTextChars = 140;

// Sends a channel request whose success carries nothing the program reads;
// the refusals both requests share are worded here, the others by `refused`.
template <class Refused>
Status send_channel_request(app::App& app, app::HttpRequest request, Refused refused) {
    // An error here means no HTTP response came back, so there is no status to judge.
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    // Any status below 400 counts as success and the body is left unread.
    if (outcome->status < 400) return {};
    switch (outcome->status) {
        case 401: return fail(std::string(kAuthExpired));
        case 403: return fail(std::string(kScopeMissing));
        // The app is needed only here: its clock gives the time from which the remaining wait is
        // worked out. The job bodies tell rate limiting from other failures by the start of the
        // text.
        case 429: return fail(rate_limited_text(rate_limit_wait_secs(*outcome, engine::store_now(app))));
        // A 404 or a 500 ends here, so the meaning of such a status is up to the request that was
        // made.
        default: return fail(refused(*outcome));
    }
}

}  // namespace

// Keeps three outcomes apart: a failure, a success holding an id, and a success holding nothing
// when the list of games is empty.
Result<std::optional<std::string>> twitch_find_game_id(app::App&, const TwitchAuth& auth, std::string_view name) {
    auto request = helix_request("GET", "games", auth.access_token, auth.client_id);
    request.query("name", name);
    // Copied before the request is moved into the send, because the error text still needs it.
    const std::string url = request.url();
    auto outcome = send_platform_request(std::move(request));
    if (!outcome || outcome->status >= 400) return fail(client_description(url, outcome));
    auto games = read_json_text<GamesResp>(outcome->body);
    if (!games) return fail(std::move(games.error()));
    if (games->data.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(games->data.front().id)};
}

Status twitch_update_channel(app::App& app, const TwitchAuth& auth, std::string_view broadcaster_id,
                             const std::optional<std::string>& title, const std::optional<std::string>& game_id) {
    if (!title && !game_id) return {};
    // Only the fields that are present enter the body, so a job with just a category leaves the
    // channel's title as it is.
    json body = json::object();
    // Counted in characters, not bytes: a title of 150 characters is cut to 140 instead of being
    // refused.
    if (title) body["title"] = config::truncate_chars(*title, kChannelTextChars);
    if (game_id) body["game_id"] = *game_id;
    auto request = helix_request("PATCH", "channels", auth.access_token, auth.client_id);
    request.query("broadcaster_id", broadcaster_id);
    with_json_body(request, body);
    return send_channel_request(app, std::move(request), [](const app::HttpResponse& response) {
        return "twitch channel update failed: " + refusal_detail(response);
    });
}

Status twitch_create_stream_marker(app::App& app, const TwitchAuth& auth, std::string_view user_id,
                                   std::string_view description) {
    auto request = helix_request("POST", "streams/markers", auth.access_token, auth.client_id);
    with_json_body(request,
                   {{"user_id", user_id}, {"description", config::truncate_chars(description, kChannelTextChars)}});
    return send_channel_request(app, std::move(request), [](const app::HttpResponse& response) {
        // A 404 gets past the shared refusals and becomes the constant that twitch_marker_thread
        // compares with to stay silent; other statuses, such as 500, get the general text.
        return response.status == 404 ? std::string(kStreamOfflineText)
                                      : "twitch marker failed: " + refusal_detail(response);
    });
}

}  // namespace qivo::streaming::chat
