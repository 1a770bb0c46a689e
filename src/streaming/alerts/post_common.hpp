#pragma once
// What the Discord and the Telegram posts share: the product's site, the
// clip label, the milestone lines, which clip platforms a relay takes, and
// how an automatic post is started.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/service_requests.hpp"
#include "game/event_context.hpp"
#include "streaming/config/feature_config.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// The product's site as posts link it, and its domain as they show it.
inline constexpr std::string_view kSiteLink = app::kProductWebsite;
inline constexpr std::string_view kSiteDomain = kSiteLink.substr(kSiteLink.find("://") + 3);

// The banner preview's title (the label follows) and its line on what it
// shows.
inline constexpr std::string_view kBannerPreviewTitle = "Banner preview \xe2\x80\x94 ";
inline constexpr std::string_view kBannerPreviewLine =
    "This is how auto-posted match results will look with this design.";

// "manual clip" without an event, else the event's name with every "_" as a
// space ("triple_kill" reads "triple kill").
std::string clip_label(const std::optional<std::string>& event);

// twitch takes only Twitch clips, kick only Kick clips, both takes either.
bool clip_source_admits(config::ClipLinkSource source, config::PlatformId platform);

// The milestone lines of a finished match, each with its number between
// `bold_open` and `bold_close`: a new peak (with the personal-best flag) and
// the rating change (a change of 0 or none shows nothing); both only with a
// rating.
std::vector<std::string> milestone_lines(const game::EventContext& context, bool personal_best,
                                         std::string_view bold_open, std::string_view bold_close);

// The effective streaming settings an automatic post reads; none while the
// streaming tool set has no state (nothing is posted then).
std::optional<config::StreamingConfig> automatic_post_settings(app::App& app);

// Automatic posts on their way at once, at most.
inline constexpr std::size_t kPostsInFlight = 256;

// Held by an automatic post until its answer arrived (or it failed).
using PostSlot = std::shared_ptr<void>;

// Starts one automatic post: `send` is called at once with the post's slot
// and sends its request without blocking, keeping the slot in its callback;
// the post's outcome is not reported. With kPostsInFlight posts on their
// way the post is dropped instead, counted, and said once a minute at most
// (`what` names it in that line).
void start_background_post(app::App& app, std::string_view what, std::function<void(PostSlot)> send);

}  // namespace qivo::streaming::alerts
