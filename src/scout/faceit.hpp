#pragma once
// Player look-ups at the FACEIT Data API: the FACEIT account linked to a
// SteamID64 and its Counter-Strike 2 figures. At most two GETs through the
// proxy-aware client; no state, no log. The API key goes into the
// Authorization header only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_view.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::string_view kFaceitDefaultBase = "https://open.faceit.com";
// Each of the two requests, as a whole.
inline constexpr std::chrono::seconds kFaceitTimeout{6};

// The base of every request (scheme and host, no trailing "/"). A setting
// with its built-in default, so tests point it at a local server.
std::string faceit_api_base();
void set_faceit_api_base(std::string base);

// One map's figures.
struct FaceitSegment {
    std::string map;
    std::optional<std::int64_t> matches;
    std::optional<double> win_rate;
    std::optional<double> kd;
    std::optional<double> adr;
    std::optional<double> hs_pct;
    bool operator==(const FaceitSegment&) const = default;
};
constexpr auto json_record(const FaceitSegment*) {
    using R = FaceitSegment;
    return qivo::record("FaceitSegment", qivo::required("map", &R::map), qivo::field("matches", &R::matches),
                        qivo::field("winRate", &R::win_rate), qivo::field("kd", &R::kd), qivo::field("adr", &R::adr),
                        qivo::field("hsPct", &R::hs_pct));
}

// A player's FACEIT figures (percentages as FACEIT states them).
struct FaceitStats {
    std::string nickname;
    std::optional<std::int64_t> elo;
    std::optional<std::int64_t> skill_level;
    std::optional<double> win_rate;
    std::optional<double> hs_pct;
    std::optional<double> adr;
    std::optional<double> kd;
    std::optional<std::int64_t> matches;
    // True for a win, in FACEIT's order.
    std::vector<bool> recent_results;
    std::optional<std::string> country;
    std::optional<std::string> faceit_url;
    std::vector<FaceitSegment> segments;
    bool operator==(const FaceitStats&) const = default;
};
constexpr auto json_record(const FaceitStats*) {
    using R = FaceitStats;
    return qivo::record("FaceitStats", qivo::required("nickname", &R::nickname), qivo::field("elo", &R::elo),
                        qivo::field("skillLevel", &R::skill_level), qivo::field("winRate", &R::win_rate),
                        qivo::field("hsPct", &R::hs_pct), qivo::field("adr", &R::adr), qivo::field("kd", &R::kd),
                        qivo::field("matches", &R::matches), qivo::required("recentResults", &R::recent_results),
                        qivo::field("country", &R::country), qivo::field("faceitUrl", &R::faceit_url),
                        qivo::required("segments", &R::segments));
}

// FACEIT has no usable data for the player (final); `no_key` when it was
// not asked because no FACEIT key is set.
struct FaceitNotFound {
    bool no_key = false;
    bool operator==(const FaceitNotFound&) const = default;
};
// The look-up failed for a reason that may pass; `reason` is the failure as
// the connection or the service gave it (no key in it).
struct FaceitFailed {
    std::string reason;
    bool operator==(const FaceitFailed&) const = default;
};
// Found (the figures), not found, or failed.
using FaceitLookup = std::variant<FaceitStats, FaceitNotFound, FaceitFailed>;

// A figure text: the whole text a decimal number (optional sign, digits with
// an optional fraction and exponent) or "inf", "infinity", "nan" in any case;
// no blanks, percent signs, separators or decimal commas.
std::optional<double> parse_faceit_number(std::string_view text);
// The figure under `label` of an object: only a JSON string, read as above.
std::optional<double> faceit_label_value(JsonView object, std::string_view label);
// The figure under `label`, else under `fallback`.
std::optional<double> faceit_label_value(JsonView object, std::string_view label, std::string_view fallback);
// A count figure: truncated toward zero, NaN as 0, held at the ends of the
// signed 64-bit range.
std::int64_t faceit_count(double value);

// One element of the statistics reply's "segments": nothing without a text
// "label"; the figures from its "stats" object (all absent without one).
std::optional<FaceitSegment> read_faceit_segment(JsonView element);

// Looks the player up with the runtime key QIVO_FACEIT_KEY, else
// `default_key`; no key at all gives NotFound without a request.
FaceitLookup fetch_faceit_profile(std::string_view steam_id64, std::string_view default_key);
// The same with the default key of the installation's service file, read
// for this look-up.
FaceitLookup fetch_faceit_profile(app::App& app, std::string_view steam_id64);

}  // namespace qivo::scout
