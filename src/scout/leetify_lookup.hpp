#pragma once
// The two Leetify profile look-ups: the public profile (API version 3) and
// the older profile reply, which also carries the games that the Premier
// season statistics and the per-map win counts are built from. Both are one
// blocking GET through the proxy-aware client; no error text reaches the
// caller, and neither the request URL nor the player's id is logged except
// the one line about an oversize older reply.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_view.hpp"
#include "scout/leetify_stats.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {
struct OwnSeasonsFetch;
}

namespace qivo::scout {

struct IProfile;

inline constexpr std::string_view kLeetifyPublicDefaultBase = "https://api-public.cs-prod.leetify.com";
inline constexpr std::string_view kLeetifyLegacyDefaultBase = "https://api.cs-prod.leetify.com";

inline constexpr std::chrono::seconds kLeetifyPublicTimeout{6};
inline constexpr std::size_t kLeetifyPublicMaxBody = 10 * 1024 * 1024;
// The older reply read to enrich a public profile.
inline constexpr std::chrono::seconds kLeetifyMergeTimeout{8};
inline constexpr std::size_t kLeetifyMergeCap = 8 * 1024 * 1024;
// The older reply read in place of a public profile, and for the user's own
// Premier seasons.
inline constexpr std::chrono::seconds kLeetifyFallbackTimeout{15};
inline constexpr std::size_t kLeetifyFallbackCap = 24 * 1024 * 1024;

// The bases of both endpoints (scheme and host, no trailing "/"). Settings
// with their built-in defaults, so tests point them at a local server.
std::string leetify_public_base();
void set_leetify_public_base(std::string base);
std::string leetify_legacy_base();
void set_leetify_legacy_base(std::string base);

// The service has no usable profile for the player.
struct LeetifyNotFound {
    bool operator==(const LeetifyNotFound&) const = default;
};
// The request or the reply failed; asking again later may help. `reason` is
// the failure as the connection or the service gave it.
struct LeetifyFailed {
    std::string reason;
    bool operator==(const LeetifyFailed&) const = default;
};
using LeetifyLookup = std::variant<LeetifyStats, LeetifyNotFound, LeetifyFailed>;

// "Qivo/<version> (+<web site>)".
std::string leetify_user_agent(std::string_view version);

// The public profile, merged with the older reply's win counts, K/D, peak
// and seasons; the older reply alone when the public one has nothing usable.
LeetifyLookup fetch_leetify_profile(app::App& app, std::string_view steam_id64);

// The older reply alone, within `timeout` and a decoded body of at most
// `cap_bytes`. A larger body is logged and gives NotFound, or Failed with
// `over_cap_fails` (for a caller that would take NotFound as "nothing known").
LeetifyLookup fetch_leetify_premier_seasons(app::App& app, std::string_view steam_id64,
                                            std::chrono::seconds timeout, std::size_t cap_bytes,
                                            bool over_cap_fails = false);

// The user's own Premier seasons as the statistics ask for them: the older
// reply alone within their time and size bounds, an over-long body failing.
stats::OwnSeasonsFetch fetch_own_premier_seasons(app::App& app, const std::string& steam_id64);

// Readers of a parsed reply (the look-ups above after the request).
LeetifyStats leetify_stats_from_public(JsonView root);
LeetifyLookup leetify_stats_from_legacy(const IProfile& profile, std::string_view steam_id64, bool with_seasons,
                                        std::int64_t now);
// Moves the older profile's K/D, peak, seasons and per-map wins into a
// public one; the rest of the older profile is dropped.
void merge_leetify_legacy(LeetifyStats& into, LeetifyStats&& legacy);

}  // namespace qivo::scout
