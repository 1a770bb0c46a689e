/*
 * Derives the outcome and the small text pieces of a match post from its fields; the pieces that
 * may be missing come back empty and bring their own leading space, so they can be appended
 * without a check.
 */
#include "streaming/alerts/match_post.hpp"

#include <fmt/format.h>

namespace qivo::streaming::alerts {

MatchResult match_result(const MatchPost& post) {
    if (post.result == "win") return MatchResult::Victory;
    if (post.result == "loss") return MatchResult::Defeat;
    return MatchResult::Draw;
}

namespace {

// Whether the rating kind shows the change: "post", or no kind at all.
bool shows_change(const MatchPost& post) { return !post.ratingKind || *post.ratingKind == "post"; }

}  // namespace

std::string_view match_rating_label(const MatchPost& post) {
    // An absent kind equals neither text and so falls through to the plain label.
    if (post.ratingKind == "pre") return "CS Rating (pre-match)";
    if (post.ratingKind == "last") return "CS Rating (last known)";
    return "CS Rating";
}

std::string match_rating_change(const MatchPost& post) {
    if (!shows_change(post) || !post.ratingDelta) return {};
    const std::int64_t delta = *post.ratingDelta;
    // Only the plus is added by hand, as a negative number prints its own minus: an approximate 25
    // gives " (~+25)", an exact -12 gives " (-12)".
    return fmt::format(" ({}{}{})", post.ratingApprox ? "~" : "", delta >= 0 ? "+" : "", delta);
}

std::string match_session_record(const MatchPost& post) {
    std::string out = fmt::format("{}W-{}L", post.sessionWins, post.sessionLosses);
    if (post.sessionTies >= 1) out += fmt::format("-{}T", post.sessionTies);
    return out;
}

std::string match_score_text(const MatchPost& post) {
    // One score alone shows nothing.
    if (!post.scoreSelf || !post.scoreEnemy) return {};
    return fmt::format(" \xe2\x80\x94 {}:{}", *post.scoreSelf, *post.scoreEnemy);
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

}  // namespace qivo::streaming::alerts
