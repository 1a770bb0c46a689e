#pragma once
// The hub page settings of the streaming configuration (document key `hub`):
// the page's texts and look, its sections and the streamer's own modules,
// which commands it lists, the reaction, momentum, recap and lens panels, and
// the chat announcements of the page link.
//
// Every key but a section's or module's `id` has a value when absent (the
// member initializers). Reading applies no bounds; the document's clean-up
// cuts texts, bounds numbers, completes the sections and primes the hub once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/record_name.hpp"

namespace qivo::streaming::config {

// "📺 Watch my live CS2 match + stats and join in → {link}" (59 bytes).
inline constexpr std::string_view kHubAnnounceText =
    "\U0001F4FA Watch my live CS2 match + stats and join in \u2192 {link}";

// The section ids in their default order.
inline constexpr std::string_view kHubSectionIds[] = {"live_match", "betting",     "commands", "lenses", "wallet",
                                                      "earn",       "leaderboard", "activity", "bio"};

// The reaction emotes a page may offer, in their default order.
inline constexpr std::string_view kHubEmotes[] = {"fire", "shock", "clap", "laugh", "skull", "heart"};

struct HubTheme {
    std::string variant = "default";
    std::optional<double> accent_hue;  // null and absent: none

    bool operator==(const HubTheme&) const = default;
};
constexpr auto json_record(const HubTheme*) {
    using R = HubTheme;
    return qivo::record("HubTheme", qivo::field("variant", &R::variant), qivo::field("accentHue", &R::accent_hue));
}

struct HubSection {
    std::string id;
    bool enabled = true;
    std::int64_t order = 0;

    bool operator==(const HubSection&) const = default;
};
constexpr auto json_record(const HubSection*) {
    using R = HubSection;
    return qivo::record("HubSection", qivo::required("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("order", &R::order));
}

// The nine sections in default order, each on, with orders 0 to 8.
std::vector<HubSection> default_hub_sections();

// A module the streamer made.
struct HubCustomModule {
    std::string id;
    std::string kind = "text";  // "text", "link" or "banner" after the clean-up
    std::string title;
    std::string text;
    std::string url;
    std::string color;
    bool enabled = true;
    std::int64_t order = 0;

    bool operator==(const HubCustomModule&) const = default;
};
constexpr auto json_record(const HubCustomModule*) {
    using R = HubCustomModule;
    return qivo::record("HubCustomModule", qivo::required("id", &R::id), qivo::field("kind", &R::kind),
                        qivo::field("title", &R::title), qivo::field("text", &R::text), qivo::field("url", &R::url),
                        qivo::field("color", &R::color), qivo::field("enabled", &R::enabled),
                        qivo::field("order", &R::order));
}

// Chat announcements of the page link.
struct HubAnnounce {
    bool enabled = false;  // the periodic post
    std::int64_t interval_minutes = 15;
    std::string message{kHubAnnounceText};  // {link}: the page link
    bool twitch = true;
    bool kick = true;
    std::string scope = "live_match";  // or "always"
    bool on_match_start = false;
    bool command_enabled = true;  // the "hub" and "page" chat commands answer

    bool operator==(const HubAnnounce&) const = default;
};
constexpr auto json_record(const HubAnnounce*) {
    using R = HubAnnounce;
    return qivo::record("HubAnnounce", qivo::field("enabled", &R::enabled),
                        qivo::field("intervalMinutes", &R::interval_minutes), qivo::field("message", &R::message),
                        qivo::field("twitch", &R::twitch), qivo::field("kick", &R::kick),
                        qivo::field("scope", &R::scope), qivo::field("onMatchStart", &R::on_match_start),
                        qivo::field("commandEnabled", &R::command_enabled));
}

struct HubReactions {
    bool enabled = true;
    bool hype = true;
    std::vector<std::string> emotes{std::begin(kHubEmotes), std::end(kHubEmotes)};

    bool operator==(const HubReactions&) const = default;
};
constexpr auto json_record(const HubReactions*) {
    using R = HubReactions;
    return qivo::record("HubReactions", qivo::field("enabled", &R::enabled), qivo::field("hype", &R::hype),
                        qivo::field("emotes", &R::emotes));
}

// A panel of the page with one switch; `Name` is its record name in failure
// texts.
template <RecordName Name>
struct HubPanel {
    bool enabled = true;

    bool operator==(const HubPanel&) const = default;
};
template <RecordName Name>
constexpr auto json_record(const HubPanel<Name>*) {
    return qivo::record(Name.view(), qivo::field("enabled", &HubPanel<Name>::enabled));
}

using HubMomentum = HubPanel<"HubMomentum">;
using HubRecap = HubPanel<"HubRecap">;
using HubLenses = HubPanel<"HubLenses">;

struct HubConfig {
    bool enabled = false;
    std::string tagline;
    std::string accent;
    std::uint32_t delay_seconds = 0;
    HubTheme theme;
    std::vector<HubSection> sections = default_hub_sections();
    // Command id → false: the page leaves that command out of its list.
    std::map<std::string, bool> command_web_overrides;
    std::vector<HubCustomModule> custom_modules;
    HubAnnounce announce;
    std::string status_line;
    std::string offline_message;
    bool announce_primed = false;  // the clean-up has switched the hub on once
    HubReactions reactions;
    HubMomentum momentum;
    HubRecap recap;
    HubLenses lenses;

    bool operator==(const HubConfig&) const = default;
};
constexpr auto json_record(const HubConfig*) {
    using R = HubConfig;
    return qivo::record(
        "HubConfig", qivo::field("enabled", &R::enabled), qivo::field("tagline", &R::tagline),
        qivo::field("accent", &R::accent), qivo::field("delaySeconds", &R::delay_seconds),
        qivo::field("theme", &R::theme), qivo::field("sections", &R::sections),
        qivo::field("commandWebOverrides", &R::command_web_overrides),
        qivo::field("customModules", &R::custom_modules), qivo::field("announce", &R::announce),
        qivo::field("statusLine", &R::status_line), qivo::field("offlineMessage", &R::offline_message),
        qivo::field("announcePrimed", &R::announce_primed), qivo::field("reactions", &R::reactions),
        qivo::field("momentum", &R::momentum), qivo::field("recap", &R::recap), qivo::field("lenses", &R::lenses));
}

// The defaults: hub off, the nine sections, the default theme and announcement.
HubConfig default_hub_config();
HubTheme default_hub_theme();
HubAnnounce default_hub_announce();

}  // namespace qivo::streaming::config

// Read and written by code compiled once, in hub_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::config::HubConfig>;
