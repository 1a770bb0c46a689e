#pragma once
// What the program posts to the paired Telegram chat: match results (as a
// photo with the match card, or as text), clip links, the connection test
// text and the banner preview. Every text is Telegram HTML and ends with
// the site footer. The milestone post is in milestones.hpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "streaming/alerts/match_post.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// "\n\n🌐 <a href=\"<site>\"><domain></a>"
std::string telegram_site_footer();

// The match text: the result line, K/D/A, HS%, ADR and rating when given,
// and the session line, then the footer.
std::string telegram_match_text(const MatchPost& post);

// The match post: a photo with the text as caption, or the text alone
// (link preview off) without a picture.
RelayResult<void> post_telegram_match(const TelegramInstall& install, const MatchPost& post,
                                      std::span<const std::uint8_t> png);
// The same without blocking: `done` runs on the app's runtime.
void post_telegram_match_async(app::App& app, const TelegramInstall& install, const MatchPost& post,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done);

// A clip link (link preview on), when clip posts and automation are on, the
// clip's platform is admitted and a paired installation is stored; sent in
// the background. `label` is the trigger's event name, none for a clip
// asked for by hand.
void post_telegram_clip(app::App& app, std::string clip_url, std::optional<std::string> label,
                        config::PlatformId platform);

// The text the connection test sends.
std::string telegram_connection_test_text();

// The banner preview: the picture with "Banner preview — <label>" and a line
// on what it shows as caption; it goes out on the app's runtime and `done`
// runs there with its outcome.
void post_telegram_banner_test(app::App& app, const TelegramInstall& install, std::string_view label,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done);

}  // namespace qivo::streaming::alerts
