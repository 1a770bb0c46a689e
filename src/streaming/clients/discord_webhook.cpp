#include "streaming/clients/discord_webhook.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "app/telemetry.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::alerts {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026
constexpr auto kJsonTimeout = 10s;
constexpr auto kMultipartTimeout = 20s;
constexpr std::size_t kErrorBodyChars = 200;

// The last `n` characters of UTF-8 text (a character starts at every byte
// that is not a continuation byte).
std::string_view last_chars(std::string_view s, std::size_t n) {
    std::size_t at = s.size();
    while (at > 0 && n > 0) {
        --at;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) --n;
    }
    return s.substr(at);
}

bool host_accepted(std::string_view host) {
    for (std::string_view domain : {kDiscordDomain, kDiscordAppDomain}) {
        if (host == domain) return true;
        if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string compact(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status discord_answer(const app::HttpResult& answer) {
    if (!answer) return fail(answer.error().text());
    if (answer->status < 400) return {};
    if (answer->status == 429) return fail("Discord is rate-limiting posts");
    const std::string_view body = utf8_valid(answer->body) ? std::string_view(answer->body) : std::string_view{};
    return fail(fmt::format("Discord webhook failed: HTTP {} {}", answer->status, utf8_prefix(body, kErrorBodyChars)));
}

}  // namespace

bool validate_discord_webhook_url(std::string_view text) {
    const std::string_view url = trim_ws(text);
    constexpr std::string_view scheme = "https://";
    if (url.size() < 8 || url.size() > 399 || !url.starts_with(scheme)) return false;
    std::string_view rest = url.substr(scheme.size());
    const std::size_t host_end = std::min(rest.find_first_of("/?#"), rest.size());
    if (!host_accepted(rest.substr(0, host_end))) return false;
    rest.remove_prefix(host_end);
    constexpr std::string_view path = "/api/webhooks/";
    if (!rest.starts_with(path)) return false;
    rest.remove_prefix(path.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view id = rest.substr(0, slash);
    if (id.empty() || !all_digits(id)) return false;
    rest.remove_prefix(slash + 1);
    const std::string_view token = rest.substr(0, rest.find('/'));
    return token.size() >= 30;
}

std::string discord_webhook_label(std::string_view url) {
    std::string label(kEllipsis);
    constexpr std::string_view marker = "/webhooks/";
    auto at = url.find(marker);
    if (at == std::string_view::npos) return label;
    std::string_view id = url.substr(at + marker.size());
    id = id.substr(0, id.find('/'));
    label += last_chars(id, 4);
    return label;
}

namespace {

app::HttpRequest json_request(const std::string& url, const nlohmann::json& payload) {
    auto request = app::proxied_post(url);
    request.json_body(compact(payload)).timeout(kJsonTimeout);
    return request;
}

Result<app::HttpRequest> multipart_request(const std::string& url, const nlohmann::json& payload,
                                           std::string_view file_name, std::span<const std::uint8_t> png) {
    auto body = discord_multipart_body(payload, file_name, png);
    if (!body) return fail(std::move(body.error()));
    auto request = app::proxied_post(url);
    request.header("Content-Type", body->content_type()).body(std::move(body->bytes)).timeout(kMultipartTimeout);
    return request;
}

void send_async(app::App& app, const app::HttpRequest& request, PostDone done) {
    request.send_async(app.runtime().io(), [done = std::move(done)](app::HttpResult answer) {
        if (done) done(discord_answer(answer));
    });
}

}  // namespace

Status post_discord_json(const std::string& url, const nlohmann::json& payload) {
    return discord_answer(json_request(url, payload).send());
}

void post_discord_json_async(app::App& app, const std::string& url, const nlohmann::json& payload, PostDone done) {
    send_async(app, json_request(url, payload), std::move(done));
}

Result<FormBody> discord_multipart_body(const nlohmann::json& payload, std::string_view file_name,
                                        std::span<const std::uint8_t> png) {
    const std::string json_text = compact(payload);
    const FormPart parts[] = {
        {"payload_json", json_text, {}, "application/json"},
        {"files[0]", {reinterpret_cast<const char*>(png.data()), png.size()}, file_name, "image/png"},
    };
    return build_form_body(kDiscordBoundary, parts);
}

Status post_discord_multipart(const std::string& url, const nlohmann::json& payload, std::string_view file_name,
                              std::span<const std::uint8_t> png) {
    auto request = multipart_request(url, payload, file_name, png);
    if (!request) return fail(std::move(request.error()));
    return discord_answer(request->send());
}

void post_discord_multipart_async(app::App& app, const std::string& url, const nlohmann::json& payload,
                                  std::string_view file_name, std::span<const std::uint8_t> png, PostDone done) {
    auto request = multipart_request(url, payload, file_name, png);
    if (!request) {
        if (done) done(fail(std::move(request.error())));
        return;
    }
    send_async(app, *request, std::move(done));
}

Status set_discord_webhook(app::App& app, std::optional<std::string> url) {
    std::optional<std::string> address;
    if (url) {
        const std::string_view trimmed = trim_ws(*url);
        if (!trimmed.empty()) address = std::string(trimmed);
    }
    if (address && !validate_discord_webhook_url(*address)) return fail(std::string(kDiscordWebhookRefused));
    bool had_one = false;
    auto written = engine::update_streaming_store_key(app, [&](engine::StreamingStoreKey& key) {
        had_one = key.discord_webhook.has_value();
        key.discord_webhook = address;
        return true;
    });
    if (!written) return written;
    engine::emit_auth_status(app);
    if (address && !had_one) app::track_event(app, "discord_configured");
    return {};
}

}  // namespace qivo::streaming::alerts
