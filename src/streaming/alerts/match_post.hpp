#pragma once
// The summary of one finished match that the front end sends with a
// match-result post, and the texts both the Discord and the Telegram post
// build from it the same way. The program computes none of the values: it
// decodes, checks and renders what the front end composed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

namespace qivo::streaming::alerts {

struct MatchPost {
    std::string map;
    std::string result;  // exactly "win" or "loss"; anything else is a draw
    std::optional<std::int64_t> scoreSelf;
    std::optional<std::int64_t> scoreEnemy;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    std::optional<double> hsPct;
    std::optional<double> adr;
    std::optional<std::int64_t> rating;
    std::optional<std::int64_t> ratingDelta;
    std::optional<std::string> ratingKind;  // "post" (also when absent), "pre" or "last"
    bool ratingApprox = false;
    std::int64_t sessionWins = 0;
    std::int64_t sessionLosses = 0;
    std::int64_t sessionTies = 0;
    std::string sessionForm;
};
// The optional members take null; `ratingApprox` and `sessionTies` may be
// left out but never null. The array form holds the 17 values in this order.
constexpr auto json_record(const MatchPost*) {
    using R = MatchPost;
    return qivo::record(
        "MatchPost", qivo::required("map", &R::map), qivo::required("result", &R::result),
        qivo::field("scoreSelf", &R::scoreSelf), qivo::field("scoreEnemy", &R::scoreEnemy),
        qivo::required("kills", &R::kills), qivo::required("deaths", &R::deaths),
        qivo::required("assists", &R::assists), qivo::field("hsPct", &R::hsPct), qivo::field("adr", &R::adr),
        qivo::field("rating", &R::rating), qivo::field("ratingDelta", &R::ratingDelta),
        qivo::field("ratingKind", &R::ratingKind), qivo::field("ratingApprox", &R::ratingApprox),
        qivo::required("sessionWins", &R::sessionWins), qivo::required("sessionLosses", &R::sessionLosses),
        qivo::field("sessionTies", &R::sessionTies), qivo::required("sessionForm", &R::sessionForm));
}

enum class MatchResult { Victory, Defeat, Draw };

// "win" a victory, "loss" a defeat, byte for byte; anything else a draw.
MatchResult match_result(const MatchPost& post);

// "CS Rating", "CS Rating (pre-match)" or "CS Rating (last known)" by the
// rating kind; an unknown kind reads "CS Rating".
std::string_view match_rating_label(const MatchPost& post);

// " (+25)", " (~-12)", " (+0)": only for the kind "post" (or none) with a
// change given; else empty.
std::string match_rating_change(const MatchPost& post);

// "7W-3L", with "-1T" added when there was at least one draw.
std::string match_session_record(const MatchPost& post);

// " — 13:9" when both scores are given, else empty.
std::string match_score_text(const MatchPost& post);

// The number with exactly one digit after the point, correctly rounded
// ("71.3", "45.0").
std::string one_decimal(double value);

}  // namespace qivo::streaming::alerts
