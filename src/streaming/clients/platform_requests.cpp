/*
 * Builds, sends and words the requests that the platform clients make. A caller builds a request,
 * adds a query or a JSON body, and hands it to one of the two senders, which put on the time-out
 * and the body cap just before it goes out. The outcome then passes through the text and wait
 * helpers, which work from the reply and their arguments alone. No state is kept here: the API
 * base is read anew each time a Helix request is built.
 */
#include "streaming/clients/platform_requests.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "streaming/clients/service_bases.hpp"

namespace qivo::streaming::chat {

namespace {

// A missing header and one that does not read as an integer both give none, so the wait functions
// move on to their next source in either case.
std::optional<std::int64_t> header_integer(const app::HttpResponse& response, std::string_view name) {
    auto value = response.header(name);
    if (!value) return std::nullopt;
    return parse_integer_trimmed<std::int64_t>(*value);
}

std::int64_t not_negative(std::int64_t v) { return v > 0 ? v : 0; }

// Seconds from `now` until the reset time, 0 when it has passed.
std::int64_t until(std::int64_t reset, std::int64_t now) {
    std::int64_t diff = 0;
    // Signed overflow is undefined, and the reset time comes from a header, so the subtraction is
    // checked. On overflow a reset above `now` gives the largest wait and one below it 0. In the
    // usual case reset 1030 at `now` 1000 gives 30, and reset 990 gives 0.
    if (__builtin_sub_overflow(reset, now, &diff)) return reset > now ? INT64_MAX : 0;
    return not_negative(diff);
}

}  // namespace

app::HttpResult send_platform_request(app::HttpRequest request, std::chrono::milliseconds timeout) {
    request.timeout(timeout).max_body(kPlatformReplyMaxBody);
    return request.send();
}

void send_platform_request_async(boost::asio::io_context& io, app::HttpRequest request, app::HttpCallback done,
                                 std::chrono::milliseconds timeout) {
    request.timeout(timeout).max_body(kPlatformReplyMaxBody);
    request.send_async(io, std::move(done));
}

app::HttpRequest helix_request(std::string_view method, std::string_view path, std::string_view access_token,
                               std::string_view client_id) {
    auto request = app::proxied_request(std::string(method), twitch_api_base() + "/helix/" + std::string(path));
    request.header("Client-Id", std::string(client_id));
    request.header("Authorization", "Bearer " + std::string(access_token));
    return request;
}

app::HttpRequest& with_json_body(app::HttpRequest& request, const nlohmann::json& body) {
    // With its default error handler dump throws on text that is not UTF-8; the replace handler
    // keeps one bad byte in a title or chat message from becoming an exception.
    return request.json_body(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string body_text(const app::HttpResponse& response) {
    const std::string_view body = response.body;
    if (utf8_valid(body)) return std::string(body);
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t len = utf8_sequence_length(body, i);
        // A length of 0 marks an ill-formed byte. The scan then moves on by that single byte, so a
        // good character right behind it is kept: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
        if (len == 0) {
            utf8_append(out, U'\uFFFD');
            ++i;
        } else {
            out.append(body, i, len);
            i += len;
        }
    }
    return out;
}

// The pointer leads into `object` itself, so it may be used only while that document lives and is
// not changed.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint32_t> viewer_count_value(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // The sign is tested before the unsigned read below, where -1 would wrap to a huge number and
    // come out as the 32-bit maximum instead of none.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), UINT32_MAX));
}

std::string address_without_query(std::string_view url) {
    // npos is the largest size value, so min picks the earlier of the two marks, and with neither
    // present the whole address is kept.
    return std::string(url.substr(0, std::min(url.find('?'), url.find('#'))));
}

std::string status_description(std::string_view request_url, const app::HttpResponse& response) {
    const std::string first = address_without_query(request_url);
    const std::string last =
        response.effective_url.empty() ? first : address_without_query(response.effective_url);
    std::string text = fmt::format("{}: status code {}", last, response.status);
    // The full addresses are compared, so a redirect that changed only the query is mentioned too,
    // although the two printed addresses then look alike.
    if (!response.effective_url.empty() && response.effective_url != request_url)
        text += fmt::format(" (redirected from {})", first);
    return text;
}

std::string client_description(std::string_view request_url, const app::HttpResult& outcome) {
    return outcome ? status_description(request_url, *outcome) : outcome.error().text();
}

std::string refusal_detail(const app::HttpResponse& response) {
    auto body = parse_json(response.body);
    if (body && body->is_object()) {
        auto it = body->find("message");
        if (it != body->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return fmt::format("HTTP {}", response.status);
}

std::int64_t rate_limit_wait_secs(const app::HttpResponse& response, std::int64_t now) {
    // A reset time that can be read decides even when it has passed: the wait is then 0 and
    // "Retry-After" is not consulted.
    if (auto reset = header_integer(response, "Ratelimit-Reset")) return until(*reset, now);
    if (auto after = header_integer(response, "Retry-After")) return not_negative(*after);
    return 0;
}

std::int64_t kick_rate_limit_wait_secs(const app::HttpResponse& response, std::int64_t now) {
    if (auto after = header_integer(response, "Retry-After")) return not_negative(*after);
    if (auto reset = header_integer(response, "Ratelimit-Reset")) return until(*reset, now);
    return 0;
}

std::string rate_limited_text(std::int64_t secs) { return fmt::format("{}:{}", kRateLimitedPrefix, secs); }

std::string blocked_connection_message(std::string_view platform, const app::HttpError& failure) {
    const std::string detail = failure.os_error != 0 ? fmt::format("os error {}", failure.os_error) : failure.kind;
    return fmt::format(
        "Connection to {0} was blocked before the request completed — usually antivirus/firewall HTTPS scanning, a "
        "VPN, or a proxy on your PC, not your {0} login. Add Qivo (Qivo.exe) to your security software's exceptions, "
        "then try again. ({1})",
        platform, detail);
}

}  // namespace qivo::streaming::chat
