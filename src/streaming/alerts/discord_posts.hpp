#pragma once
// What the program posts to the user's Discord webhook: match results (with
// the rendered match card when the front end sends one), clip links, the
// banner test and the connection test. The milestone post is in
// milestones.hpp.
//
// Every payload is an object with one key, "embeds" (one embed) or
// "content"; its keys go out in byte order.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "streaming/alerts/match_post.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

inline constexpr std::string_view kMatchCardFile = "qivo-match.png";
inline constexpr std::string_view kBannerTestFile = "qivo-banner-test.png";

// Embed colours.
inline constexpr std::int64_t kVictoryColor = 0x16F2B3;
inline constexpr std::int64_t kDefeatColor = 0xFF5A5A;
inline constexpr std::int64_t kDrawColor = 0xCBD2D8;
inline constexpr std::int64_t kProductColor = 0x39E7E0;

// "Qivo · <site domain>"
std::string discord_footer_text();

// The match post's payload, one embed: title "<Victory|Defeat|Draw> on
// <map><score>", the site link, the result colour, the fields "K / D / A",
// "HS%", "ADR", the rating and "Session" (each inline), the footer, and the
// attachment as its image when `file` is given.
nlohmann::json build_discord_match_embed(const MatchPost& post, std::optional<std::string_view> file = {});

// The match post: multipart with the card as kMatchCardFile, or JSON
// without a picture.
Status post_discord_match(const std::string& url, const MatchPost& post, std::span<const std::uint8_t> png);
// The same without blocking: `done` runs on the app's runtime.
void post_discord_match_async(app::App& app, const std::string& url, const MatchPost& post,
                              std::span<const std::uint8_t> png, std::function<void(Status)> done);

// A clip link, when clip posts and automation are on, the clip's platform
// is admitted and a webhook is stored; sent in the background. `event` is
// the trigger's event name, none for a clip asked for by hand.
void post_discord_clip(app::App& app, std::string link, std::optional<std::string> event,
                       config::PlatformId platform);

// The banner test: "Banner preview — <label>" with the picture as
// kBannerTestFile. The two tests go out on the app's runtime and `done` runs
// there with the post's outcome.
void post_discord_banner_test(app::App& app, const std::string& url, std::string_view label,
                              std::span<const std::uint8_t> png, std::function<void(Status)> done);

// The connection test: "Qivo connected ✓".
void post_discord_test_message(app::App& app, const std::string& url, std::function<void(Status)> done);

}  // namespace qivo::streaming::alerts
