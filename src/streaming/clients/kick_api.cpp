#include "streaming/clients/kick_api.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;

constexpr std::string_view kChannelsPath = "/public/v1/channels";
constexpr std::string_view kSubscriptionsPath = "/public/v1/events/subscriptions";
constexpr std::string_view kChatPath = "/public/v1/chat";

constexpr std::string_view kChatEvent = "chat.message.sent";
constexpr std::array<std::string_view, 4> kFundingEvents = {
    "channel.subscription.new", "channel.subscription.renewal", "channel.subscription.gifts", "kicks.gifted"};

constexpr std::string_view kAuthExpired = "Kick authorization expired — reconnect Kick";
constexpr std::string_view kChatScopeMissing =
    "Kick events permission missing — reconnect Kick to enable chat commands";
constexpr std::string_view kFundingScopeMissing =
    "Kick events permission missing — reconnect Kick to enable funding events";
// Characters of a refused subscription's body kept in its error text.
constexpr std::size_t kRefusalBodyChars = 200;

app::HttpRequest kick_request(std::string_view method, std::string_view path, std::string_view access_token) {
    auto request = app::proxied_request(std::string(method), kick_api_base() + std::string(path));
    request.header("Authorization", "Bearer " + std::string(access_token));
    return request;
}

// The subscription list as JSON. With `chat_texts`, a refused token or
// scope gets the user texts of the chat connection.
Result<json> subscription_list(std::string_view access_token, bool chat_texts) {
    auto request = kick_request("GET", kSubscriptionsPath, access_token);
    request.header("Accept", "application/json");
    const std::string url = request.url();
    auto outcome = send_platform_request(std::move(request));
    if (chat_texts && outcome && outcome->status == 401) return fail(std::string(kAuthExpired));
    if (chat_texts && outcome && outcome->status == 403) return fail(std::string(kChatScopeMissing));
    if (!outcome || outcome->status >= 400) return fail(client_description(url, outcome));
    return parse_json(outcome->body);
}

// The "data" array of a subscription list, or null.
const json* listed(const json& doc) {
    const json* data = json_member(doc, "data");
    return data && data->is_array() ? data : nullptr;
}

bool listed_event_is(const json& row, std::string_view name) {
    const json* event = json_member(row, "event");
    return event && event->is_string() && event->get_ref<const std::string&>() == name;
}

template <std::size_t N>
Status subscribe(std::string_view access_token, const std::array<std::string_view, N>& events, bool funding) {
    json listed_events = json::array();
    for (auto name : events) listed_events.push_back({{"name", name}, {"version", 1}});
    auto request = kick_request("POST", kSubscriptionsPath, access_token);
    with_json_body(request, {{"events", std::move(listed_events)}, {"method", "webhook"}});
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    if (outcome->status < 400) return {};
    if (outcome->status == 401) return fail(std::string(kAuthExpired));
    if (outcome->status == 403) return fail(std::string(funding ? kFundingScopeMissing : kChatScopeMissing));
    return fail(fmt::format("kick {} subscribe failed: HTTP {} {}", funding ? "funding" : "event", outcome->status,
                            config::truncate_chars(body_text(*outcome), kRefusalBodyChars)));
}

// Kick's chat detail of a refusal: "message", else "error", when it is a
// non-empty string; else "HTTP <status>".
std::string kick_refusal_detail(const app::HttpResponse& response) {
    auto doc = parse_json(response.body);
    if (doc) {
        const json* found = json_member(*doc, "message");
        if (!found) found = json_member(*doc, "error");
        if (found && found->is_string() && !found->get_ref<const std::string&>().empty())
            return found->get<std::string>();
    }
    return fmt::format("HTTP {}", response.status);
}

// The channel's id as Kick takes it: a number when it reads as one.
json broadcaster_id_value(std::string_view id) {
    if (auto n = parse_integer_trimmed<std::int64_t>(id)) return *n;
    return std::string(id);
}

}  // namespace

LiveViewers kick_get_channel_live(app::App&, std::string_view access_token, std::string_view user_id) {
    auto request = kick_request("GET", kChannelsPath, access_token);
    request.query("broadcaster_user_id", user_id);
    const std::string url = request.url();
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    if (outcome->status >= 400 && outcome->status < 500) return std::optional<std::uint32_t>{};
    if (outcome->status >= 500) return fail(status_description(url, *outcome));
    auto doc = parse_json(outcome->body);
    if (!doc) return fail(std::move(doc.error()));
    const json* data = json_member(*doc, "data");
    if (!data || !data->is_array() || data->empty()) return std::optional<std::uint32_t>{};
    // "stream" when present, whatever it holds; "livestream" only without it.
    const json* stream = json_member(data->front(), "stream");
    if (!stream) stream = json_member(data->front(), "livestream");
    if (!stream) return std::optional<std::uint32_t>{};
    const json* count = nullptr;
    for (std::string_view key : {"viewer_count", "viewers", "viewer_count_total"})
        if ((count = json_member(*stream, key))) break;
    std::optional<std::uint32_t> viewers = count ? viewer_count_value(*count) : std::nullopt;
    bool live = viewers.has_value();
    if (const json* is_live = json_member(*stream, "is_live"); is_live && is_live->is_boolean())
        live = is_live->get<bool>();
    if (!live) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{viewers.value_or(0)};
}

Result<bool> kick_chat_subscription_exists(app::App&, std::string_view access_token) {
    auto doc = subscription_list(access_token, true);
    if (!doc) return fail(std::move(doc.error()));
    const json* data = listed(*doc);
    if (!data) return false;
    for (const json& row : *data) {
        if (!listed_event_is(row, kChatEvent)) continue;
        const json* method = json_member(row, "method");
        if (!method || !method->is_string() || method->get_ref<const std::string&>() == "webhook") return true;
    }
    return false;
}

Status kick_subscribe_chat_events(app::App&, std::string_view access_token) {
    return subscribe(access_token, std::array{kChatEvent}, false);
}

Result<bool> kick_funding_subscriptions_exist(app::App&, std::string_view access_token) {
    auto doc = subscription_list(access_token, false);
    if (!doc) return fail(std::move(doc.error()));
    const json* data = listed(*doc);
    if (!data || data->empty()) return false;
    for (auto name : kFundingEvents) {
        bool found = false;
        for (const json& row : *data) found = found || listed_event_is(row, name);
        if (!found) return false;
    }
    return true;
}

Status kick_subscribe_funding_events(app::App&, std::string_view access_token) {
    return subscribe(access_token, kFundingEvents, true);
}

namespace {

app::HttpRequest chat_send_request(std::string_view access_token, std::string_view broadcaster_user_id,
                                   std::string_view message) {
    auto request = kick_request("POST", kChatPath, access_token);
    with_json_body(request,
                   {{"content", message}, {"type", "user"}, {"broadcaster_user_id", broadcaster_id_value(broadcaster_user_id)}});
    return request;
}

Status chat_send_outcome(app::App& app, const app::HttpResult& outcome) {
    if (!outcome) return fail(blocked_connection_message("Kick", outcome.error()));
    if (outcome->status == 429)
        return fail(rate_limited_text(kick_rate_limit_wait_secs(*outcome, engine::store_now(app))));
    if (outcome->status >= 400) return fail("kick chat send failed: " + kick_refusal_detail(*outcome));
    return {};
}

}  // namespace

Status kick_send_chat_message(app::App& app, std::string_view access_token, std::string_view broadcaster_user_id,
                              std::string_view message) {
    return chat_send_outcome(app, send_platform_request(chat_send_request(access_token, broadcaster_user_id, message)));
}

void kick_send_chat_message_async(app::App& app, std::string_view access_token, std::string_view broadcaster_user_id,
                                  std::string_view message, std::function<void(Status)> done) {
    send_platform_request_async(app.runtime().io(), chat_send_request(access_token, broadcaster_user_id, message),
                                [&app, done = std::move(done)](app::HttpResult outcome) {
                                    if (done) done(chat_send_outcome(app, outcome));
                                });
}

}  // namespace qivo::streaming::chat
