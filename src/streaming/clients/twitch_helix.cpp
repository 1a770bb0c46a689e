/*
 * Turns actions on a Twitch channel, and questions about its stream, into Helix requests and reads
 * the replies. Each operation builds its request from the caller's token and client id, sends it
 * once, and looks first for a missing reply, then at the status, then at the body. Clips, polls,
 * predictions, rewards and chat report a 429 together with the time to wait, while the stream
 * look-ups do not. The start time and the reward list arrive through a callback; the other
 * requests hold the calling thread until the reply or the time-out. Nothing is retried here.
 */
#include "streaming/clients/twitch_helix.hpp"

#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;

constexpr std::string_view kClipAuthExpired = "Twitch authorization expired — reconnect to clip";
constexpr std::string_view kClipScopeMissing = "Missing the clips:edit permission — reconnect Twitch to grant it";
constexpr std::string_view kClipOffline = "Twitch stream is offline — clips need a live broadcast";
// The most of a refusal's body a failure text carries.
constexpr std::size_t kRefusalBodyBytes = 600;

// The store's clock supplies the current time for a reply that names a reset time: reset 1030 at
// time 1000 gives "rate_limited:30".
std::string rate_limited(app::App& app, const app::HttpResponse& response) {
    return rate_limited_text(rate_limit_wait_secs(response, engine::store_now(app)));
}

// A request whose success carries no body the program reads: polls and
// predictions.
Status send_for_helix_status(app::App& app, app::HttpRequest request) {
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    // The 429 test must come before the general one, which would word it as a plain refusal and
    // lose the seconds that callers wait by.
    if (outcome->status == 429) return fail(rate_limited(app, *outcome));
    if (outcome->status >= 400) return fail(helix_error_message(*outcome));
    return {};
}

app::HttpRequest streams_request(std::string_view access_token, std::string_view client_id,
                                 std::string_view user_id) {
    auto request = helix_request("GET", "streams", access_token, client_id);
    request.query("user_id", user_id);
    return request;
}

// The body of a stream reply read as JSON; `first` is "data"[0] when "data"
// is a non-empty array.
struct StreamsReply {
    json doc;
    // Points into the storage that `doc` owns. Moving the whole struct hands that storage over and
    // keeps the pointer good; a copy would still point into the source's document.
    const json* first = nullptr;
};

// Fails only when the body is not JSON. A body of another shape, or an empty "data", succeeds with
// `first` null, which the callers take as a stream that is not live.
Result<StreamsReply> read_streams(const app::HttpResponse& response) {
    auto doc = parse_json(response.body);
    if (!doc) return fail(std::move(doc.error()));
    StreamsReply out{std::move(*doc)};
    if (out.doc.is_object()) {
        auto data = out.doc.find("data");
        if (data != out.doc.end() && data->is_array() && !data->empty()) out.first = &data->front();
    }
    return out;
}

// The pieces of `text` between `sep`.
std::vector<std::string_view> pieces(std::string_view text, char sep) {
    // Empty pieces are kept, so n separators give n + 1 pieces: "12:30:05" gives three, "12::05"
    // also three with an empty middle, and an empty text gives one empty piece.
    std::vector<std::string_view> out;
    for (;;) {
        auto at = text.find(sep);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

// Days from 1970-01-01 to the proleptic Gregorian date; none past the
// signed 64-bit range.
std::optional<std::int64_t> days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The formula counts years from 1 March, which puts the leap day at the end. January and
    // February therefore belong to the year before.
    if (m <= 2 && __builtin_sub_overflow(y, 1, &y)) return std::nullopt;
    std::int64_t shifted = 0;
    // Division truncates towards zero, so a negative year is shifted by 399 to round down instead.
    // January of year 0 has become y = -1 here: -400 / 400 gives era -1, and yoe is 399, inside
    // its range.
    if (y < 0 && __builtin_sub_overflow(y, 399, &shifted)) return std::nullopt;
    const std::int64_t era = (y >= 0 ? y : shifted) / 400;
    const std::int64_t yoe = y - era * 400;                                  // [0, 399]
    // Needs m from 1 to 12 and d from 1 to 31, which the caller has checked. For 2024-03-01, era
    // is 5, yoe 24, doy 0 and doe 24 * 365 + 6 - 0 + 0 = 8766.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
    std::int64_t days = 0;
    // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. The
    // example goes on as 5 * 146097 + 8766 - 719468 = 19783 days.
    if (__builtin_mul_overflow(era, 146097, &days) || __builtin_add_overflow(days, doe - 719468, &days))
        return std::nullopt;
    return days;
}

}  // namespace

std::string helix_error_message(const app::HttpResponse& response) {
    // The cut can fall inside a multi-byte character. The loop below looks at the first byte left
    // out and takes bytes off while that one is a continuation byte: for a three-byte character
    // starting at offset 599, one byte goes and 599 remain. A body that was not cut is left alone.
    std::string body = response.body.substr(0, kRefusalBodyBytes);
    // Cut on a whole character: the text goes to the window as it is.
    while (!body.empty() && body.size() < response.body.size() &&
           (static_cast<unsigned char>(response.body[body.size()]) & 0xC0) == 0x80)
        body.pop_back();
    std::string text = fmt::format("Twitch refused (HTTP {})", response.status);
    // A body of nothing but white space adds no colon; otherwise the body is appended untrimmed.
    if (!trim_ws(body).empty()) text += ": " + body;
    return text;
}

Result<std::string> twitch_create_clip(app::App& app, std::string_view access_token, std::string_view client_id,
                                       std::string_view broadcaster_id) {
    auto request = helix_request("POST", "clips", access_token, client_id);
    request.query("broadcaster_id", broadcaster_id);
    auto outcome = send_platform_request(std::move(request), kTwitchClipTimeout);
    // Without a reply the user gets the advice about blocked connections, where the other
    // operations pass on the bare transport text.
    if (!outcome) return fail(blocked_connection_message("Twitch", outcome.error()));
    // These statuses have a wording that tells the user what to do, so they are picked out before
    // the general refusal below, which would only quote Twitch's detail.
    switch (outcome->status) {
        case 401: return fail(std::string(kClipAuthExpired));
        case 403: return fail(std::string(kClipScopeMissing));
        case 404: return fail(std::string(kClipOffline));
        case 429: return fail(rate_limited(app, *outcome));
        default: break;
    }
    if (outcome->status >= 400) return fail("twitch clip failed: " + refusal_detail(*outcome));
    auto clips = read_json_text<ClipsResp>(outcome->body);
    if (!clips) return fail("clip response parse: " + clips.error());
    // A success without a row has no id to build a link from, so it counts as a failure.
    if (clips->data.empty()) return fail("twitch returned no clip");
    // The id is one path segment of the link, whatever Twitch sent.
    return twitch_clips_base() + "/" + app::percent_encode(clips->data.front().id);
}

Status twitch_create_poll(app::App& app, std::string_view access_token, std::string_view client_id,
                          std::string_view broadcaster_id, std::string_view title,
                          const std::vector<std::string>& choices, std::int64_t duration_secs) {
    // Each choice becomes an object with a "title", in the order given. Neither the number of
    // choices nor the duration is checked here, so a refusal by Twitch comes back as the error
    // text.
    json listed = json::array();
    for (const auto& choice : choices) listed.push_back({{"title", choice}});
    auto request = helix_request("POST", "polls", access_token, client_id);
    with_json_body(request, {{"broadcaster_id", broadcaster_id},
                             {"title", title},
                             {"choices", std::move(listed)},
                             {"duration", duration_secs}});
    return send_for_helix_status(app, std::move(request));
}

Result<PredictionRow> twitch_create_prediction(app::App& app, std::string_view access_token,
                                               std::string_view client_id, std::string_view broadcaster_id,
                                               std::string_view title, const std::vector<std::string>& outcomes,
                                               std::int64_t window_secs) {
    json listed = json::array();
    for (const auto& label : outcomes) listed.push_back({{"title", label}});
    auto request = helix_request("POST", "predictions", access_token, client_id);
    with_json_body(request, {{"broadcaster_id", broadcaster_id},
                             {"title", title},
                             {"outcomes", std::move(listed)},
                             {"prediction_window", window_secs}});
    // This does not go through send_for_helix_status, because the reply's body is needed: the
    // first row is the prediction just created, and it is handed to the caller.
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    if (outcome->status == 429) return fail(rate_limited(app, *outcome));
    if (outcome->status >= 400) return fail(helix_error_message(*outcome));
    auto created = read_json_text<PredictionsResp>(outcome->body);
    if (!created) return fail("prediction response parse: " + created.error());
    if (created->data.empty()) return fail("twitch returned no prediction");
    return std::move(created->data.front());
}

Status twitch_end_prediction(app::App& app, std::string_view access_token, std::string_view client_id,
                             std::string_view broadcaster_id, std::string_view prediction_id, std::string_view status,
                             const std::optional<std::string>& winning_outcome_id) {
    json body = {{"broadcaster_id", broadcaster_id}, {"id", prediction_id}, {"status", status}};
    // Without a winner the member is left out altogether and not sent as null.
    if (winning_outcome_id) body["winning_outcome_id"] = *winning_outcome_id;
    auto request = helix_request("PATCH", "predictions", access_token, client_id);
    with_json_body(request, body);
    return send_for_helix_status(app, std::move(request));
}

// None stands for a stream that is not live as well as for a count that is missing or not a valid
// number. A live stream that nobody watches gives 0, so callers must not treat the two as the
// same.
LiveViewers twitch_get_viewer_count(app::App&, std::string_view access_token, std::string_view client_id,
                                    std::string_view user_id) {
    auto request = streams_request(access_token, client_id, user_id);
    const std::string url = request.url();
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    // A refused token or a throttled poll reads as offline; the next poll asks again.
    if (outcome->status >= 400 && outcome->status < 500) return std::optional<std::uint32_t>{};
    // A server error is reported as a failure, so an outage on Twitch's side does not look like
    // the end of the stream.
    if (outcome->status >= 500) return fail(status_description(url, *outcome));
    auto reply = read_streams(*outcome);
    if (!reply) return fail(std::move(reply.error()));
    // `count` points into the document inside `reply`, which has to stay in scope until the number
    // is read.
    const json* count = reply->first ? json_member(*reply->first, "viewer_count") : nullptr;
    return count ? viewer_count_value(*count) : std::nullopt;
}

void twitch_get_stream_started_at(app::App& app, std::string_view access_token, std::string_view client_id,
                                  std::string_view user_id, std::function<void(StreamStart)> done) {
    auto request = streams_request(access_token, client_id, user_id);
    std::string url = request.url();
    // The callback owns the address and `done`, since both are needed after this function has
    // returned. The inner lambda is called on the spot: each of its returns becomes the one value
    // passed to `done`, so no path can skip the call or make it twice.
    auto read = [url = std::move(url), done = std::move(done)](app::HttpResult outcome) {
        done([&]() -> StreamStart {
            // Unlike in the viewer count, a status from 400 to 499 is a failure here and not an
            // offline stream.
            if (!outcome || outcome->status >= 400) return fail(client_description(url, outcome));
            auto reply = read_streams(*outcome);
            if (!reply) return fail(std::move(reply.error()));
            const json* started = reply->first ? json_member(*reply->first, "started_at") : nullptr;
            // No row, no start time or one that is not a string gives none without an error; a
            // string that cannot be parsed gives none as well.
            if (!started || !started->is_string()) return std::optional<std::int64_t>{};
            return parse_rfc3339_utc(started->get_ref<const std::string&>());
        }());
    };
    send_platform_request_async(app.runtime().io(), std::move(request), std::move(read));
}

void twitch_list_rewards(app::App& app, std::string_view access_token, std::string_view client_id,
                         std::string_view broadcaster_id, std::function<void(RewardList)> done) {
    auto request = helix_request("GET", "channel_points/custom_rewards", access_token, client_id);
    request.query("broadcaster_id", broadcaster_id);
    // `app` is captured by reference for the clock that a 429 needs, so it must outlive the
    // request.
    auto read = [&app, done = std::move(done)](app::HttpResult outcome) {
        done([&]() -> RewardList {
            if (!outcome) return fail(outcome.error().text());
            if (outcome->status == 429) return fail(rate_limited(app, *outcome));
            if (outcome->status >= 400) return fail(helix_error_message(*outcome));
            auto rewards = read_json_text<TwitchRewardsResp>(outcome->body);
            if (!rewards) return fail("Twitch sent a reward list Qivo cannot read: " + rewards.error());
            return std::move(rewards->data);
        }());
    };
    send_platform_request_async(app.runtime().io(), std::move(request), std::move(read));
}

Result<bool> twitch_is_live(app::App&, std::string_view access_token, std::string_view client_id,
                            std::string_view user_id) {
    auto request = streams_request(access_token, client_id, user_id);
    const std::string url = request.url();
    auto outcome = send_platform_request(std::move(request));
    // An error status is a failure and never "not live", so false means that Twitch answered and
    // listed no stream.
    if (!outcome || outcome->status >= 400) return fail(client_description(url, outcome));
    auto reply = read_streams(*outcome);
    if (!reply) return fail(std::move(reply.error()));
    return reply->first != nullptr;
}

Status twitch_send_chat_message(app::App& app, std::string_view access_token, std::string_view client_id,
                                std::string_view broadcaster_id, std::string_view sender_id,
                                std::string_view message) {
    auto request = helix_request("POST", "chat/messages", access_token, client_id);
    with_json_body(request, {{"broadcaster_id", broadcaster_id}, {"sender_id", sender_id}, {"message", message}});
    auto outcome = send_platform_request(std::move(request));
    if (!outcome) return fail(outcome.error().text());
    if (outcome->status == 429) return fail(rate_limited(app, *outcome));
    if (outcome->status >= 400) return fail("twitch chat send failed: " + refusal_detail(*outcome));
    // Twitch answers 200 also for a message it dropped: the first row says so.
    auto doc = parse_json(outcome->body);
    // From here on the message counts as sent unless the reply plainly says otherwise. An
    // unreadable body, a missing row or an "is_sent" that is not a boolean is no failure, as
    // reporting one could make a caller send the message twice.
    if (!doc || !doc->is_object()) return {};
    const json* data = json_member(*doc, "data");
    if (!data || !data->is_array() || data->empty()) return {};
    const json* sent = json_member(data->front(), "is_sent");
    if (!sent || !sent->is_boolean() || sent->get<bool>()) return {};
    std::string reason = "message was not sent";
    if (const json* drop = json_member(data->front(), "drop_reason")) {
        const json* found = json_member(*drop, "message");
        // The code stands in only when there is no "message" member. With code "x" and message "y"
        // the error ends in "y"; with a null "drop_reason" the default wording stays.
        if (!found) found = json_member(*drop, "code");
        if (found && found->is_string()) reason = found->get<std::string>();
    }
    return fail("twitch rejected message: " + reason);
}

// "2024-03-01T12:30:05.25Z" gives 19783 days * 86400 + 12 * 3600 + 30 * 60 + 5 = 1709296205. Only
// a closing capital "Z" is accepted, so a time with a numeric offset such as "+00:00" gives none.
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text) {
    text = trim_ws(text);
    if (text.empty() || text.back() != 'Z') return std::nullopt;
    text.remove_suffix(1);
    const auto t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    const auto date = pieces(text.substr(0, t), '-');
    std::string_view clock = text.substr(t + 1);
    // The fraction is dropped, not rounded. Without a point find returns npos and the clock stays
    // whole.
    clock = clock.substr(0, clock.find('.'));
    const auto time = pieces(clock, ':');
    if (date.size() < 3 || time.size() < 3) return std::nullopt;
    std::int64_t v[6];
    // One pass fills both halves: v[0] to v[2] take the date and v[3] to v[5] the time.
    for (std::size_t i = 0; i < 3; ++i) {
        auto d = parse_integer<std::int64_t>(date[i]);
        auto c = parse_integer<std::int64_t>(time[i]);
        if (!d || !c) return std::nullopt;
        v[i] = *d;
        v[i + 3] = *c;
    }
    const auto [year, month, day, hours, minutes, seconds] = std::tuple(v[0], v[1], v[2], v[3], v[4], v[5]);
    // days_from_civil relies on these ranges, so the test has to come before the call.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    auto days = days_from_civil(year, month, day);
    if (!days) return std::nullopt;
    std::int64_t total = 0, part = 0;
    // The parsed numbers can be as large as 64 bits allow, so each product and sum is checked, and
    // an overflow gives none instead of a wrapped time.
    if (__builtin_mul_overflow(*days, 86400, &total)) return std::nullopt;
    for (auto [value, unit] : {std::pair{hours, 3600}, std::pair{minutes, 60}, std::pair{seconds, 1}})
        if (__builtin_mul_overflow(value, static_cast<std::int64_t>(unit), &part) ||
            __builtin_add_overflow(total, part, &total))
            return std::nullopt;
    return total;
}

}  // namespace qivo::streaming::chat
