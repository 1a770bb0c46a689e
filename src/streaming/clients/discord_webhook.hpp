#pragma once
// The Discord channel's side of the program: the check that a pasted text is
// a webhook address, the label the status display shows for it, storing it,
// and the two request forms every post is sent in (a JSON body, and a
// multipart body carrying one PNG picture), with the rules that turn
// Discord's answer into success or a message.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "streaming/clients/multipart_body.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// Discord's two web domains: the current one and the older application one.
inline constexpr std::string_view kDiscordDomain = "discord.com";
inline constexpr std::string_view kDiscordAppDomain = "discordapp.com";

// The boundary of every multipart post whose values do not hold it.
inline constexpr std::string_view kDiscordBoundary = "QivoFormBoundary9f31c7e2ab";

inline constexpr std::string_view kDiscordWebhookRefused =
    "That doesn't look like a Discord webhook URL (Server Settings \xe2\x86\x92 Integrations \xe2\x86\x92 "
    "Webhooks \xe2\x86\x92 Copy URL)";

// After trimming white space: 8 to 399 bytes, "https://", a host that is
// one of the two domains or a sub-domain of one (byte for byte), the path
// "/api/webhooks/", an all-digit id, "/" and a token of at least 30 bytes
// (up to the next "/"; a query counts as part of it). No request is made.
bool validate_discord_webhook_url(std::string_view text);

// "…" followed by the last four characters of the webhook id (the text after
// the first "/webhooks/" up to the next "/"), all of them when the id is
// shorter; the ellipsis alone when the address has no "/webhooks/". The
// token part of the address never shows.
std::string discord_webhook_label(std::string_view url);

// POSTs the value's compact JSON text (keys in byte order, UTF-8 as it is)
// to the address as stored, 10 s for the whole request.
//
// Answers: below 400 is success; 429 "Discord is rate-limiting posts"; any
// other status from 400 "Discord webhook failed: HTTP <status> <the first
// 200 characters of the body>" (a body that is not UTF-8 counts as empty);
// no answer at all, the HTTP client's text.
Status post_discord_json(const std::string& url, const nlohmann::json& payload);

// The same with a multipart body, 20 s: the payload as "payload_json" and
// the picture as "files[0]" named `file_name` (an empty picture is sent as
// an empty part).
Status post_discord_multipart(const std::string& url, const nlohmann::json& payload, std::string_view file_name,
                              std::span<const std::uint8_t> png);

// The outcome of a post sent without blocking.
using PostDone = std::function<void(Status)>;

// The two posts without blocking the caller: the request goes out on the
// app's runtime and `done` runs there with the same outcome as above.
void post_discord_json_async(app::App& app, const std::string& url, const nlohmann::json& payload, PostDone done);
void post_discord_multipart_async(app::App& app, const std::string& url, const nlohmann::json& payload,
                                  std::string_view file_name, std::span<const std::uint8_t> png, PostDone done);

// The body of the multipart post, as post_discord_multipart sends it.
Result<FormBody> discord_multipart_body(const nlohmann::json& payload, std::string_view file_name,
                                        std::span<const std::uint8_t> png);

// Stores the webhook address, trimmed, or removes it (none, or empty after
// trimming). A text that is no webhook address is refused with
// kDiscordWebhookRefused and nothing changes. The store's failure to read or
// write is answered with its text, and then nothing is announced. After the
// write the account status is emitted, and going from no address to one
// counts the usage event "discord_configured".
Status set_discord_webhook(app::App& app, std::optional<std::string> url);

}  // namespace qivo::streaming::alerts
