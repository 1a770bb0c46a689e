#include "stats/match_figures.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/utf8_scan.hpp"
#include "stats/finalize.hpp"

namespace qivo::stats {

namespace {

struct Bound {
    const char* what;  // in the user's words
    std::int64_t min;
    std::int64_t max;
};

constexpr Bound kKills{"kills", 0, kMaxPlayerCount};
constexpr Bound kDeaths{"deaths", 0, kMaxPlayerCount};
constexpr Bound kAssists{"assists", 0, kMaxPlayerCount};
constexpr Bound kMvps{"MVPs", 0, kMaxPlayerCount};
constexpr Bound kScore{"scoreboard score", kMinPlayerScore, kMaxPlayerScore};
constexpr Bound kOwnRounds{"rounds won by your team", 0, kMaxTeamScore};
constexpr Bound kEnemyRounds{"rounds won by the other team", 0, kMaxTeamScore};
constexpr Bound kTiltStreak{"tilt streak", 0, kMaxTiltFigure};
constexpr Bound kTiltWindow{"tilt window", 0, kMaxTiltFigure};
constexpr Bound kRoundDamage{"round's damage", 0, kMaxRoundDamage};
constexpr Bound kRoundHeadshots{"round's head-shot kills", 0, kMaxRoundHeadshots};

Status check(const Bound& b, std::int64_t v) {
    if (v >= b.min && v <= b.max) return {};
    return fail(fmt::format("The match's {} ({}) cannot be right: a match holds {} to {}.", b.what, v, b.min, b.max));
}

Status check(const Bound& b, const std::optional<std::int64_t>& v) { return v ? check(b, *v) : Status{}; }

// Holds `v` to the bound; notes the change in `changes`.
void clamp(const Bound& b, std::int64_t& v, std::string& changes) {
    const std::int64_t held = std::clamp(v, b.min, b.max);
    if (held == v) return;
    changes += fmt::format("{}{} {} held to {}", changes.empty() ? "" : ", ", b.what, v, held);
    v = held;
}

void clamp(const Bound& b, std::optional<std::int64_t>& v, std::string& changes) {
    if (v) clamp(b, *v, changes);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string_view figures_in_range_sql() {
    static const std::string sql = [] {
        std::string s = "(";
        auto add = [&s](std::string_view column, std::int64_t max) {
            if (s.size() > 1) s += " AND ";
            s += fmt::format("(typeof({0}) = 'integer' AND {0} BETWEEN 0 AND {1})", column, max);
        };
        for (std::string_view c : {"kills", "deaths", "assists"}) add(c, kMaxPlayerCount);
        for (std::string_view c : {"total_dmg", "rounds_played", "hs_kills"}) add(c, kMaxRoundCounter);
        return s + ")";
    }();
    return sql;
}

Status check_name(std::string_view what, std::string_view name, std::size_t max_bytes) {
    if (name.size() > max_bytes)
        return fail(fmt::format("The {} name is {} bytes long; a name holds at most {}.", what, name.size(), max_bytes));
    if (!utf8_valid(name) || std::any_of(name.begin(), name.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); }))
        return fail(fmt::format("The {} name holds characters a name cannot hold.", what));
    return {};
}

std::string bounded_name(std::string_view name, std::size_t max_bytes, bool& changed) {
    std::string out;
    out.reserve(std::min(name.size(), max_bytes));
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = utf8_sequence_length(name, i);
        if (len == 0 || (len == 1 && is_control(static_cast<unsigned char>(name[i])))) {
            ++i;
            continue;
        }
        if (out.size() + len > max_bytes) break;
        out.append(name, i, len);
        i += len;
    }
    changed = changed || out != name;
    return out;
}

Status check_finalize_args(const FinalizeArgs& a) {
    for (const Status& st :
         {check_name("map", a.map, kMaxMapNameBytes), check_name("mode", a.mode, kMaxModeBytes), check(kKills, a.kills),
          check(kDeaths, a.deaths), check(kAssists, a.assists), check(kMvps, a.mvps), check(kScore, a.score),
          check(kOwnRounds, a.score_self), check(kEnemyRounds, a.score_enemy), check(kTiltStreak, a.tilt_streak),
          check(kTiltWindow, a.tilt_window)})
        if (!st) return st;
    if (a.result != "win" && a.result != "loss" && a.result != "tie")
        return fail("The match's result must be a win, a loss or a tie.");
    return {};
}

std::string clamp_post_figures(FinalizeArgs& a) {
    std::string changes;
    clamp(kKills, a.kills, changes);
    clamp(kDeaths, a.deaths, changes);
    clamp(kAssists, a.assists, changes);
    clamp(kMvps, a.mvps, changes);
    clamp(kScore, a.score, changes);
    clamp(kOwnRounds, a.score_self, changes);
    clamp(kEnemyRounds, a.score_enemy, changes);
    return changes;
}

Status check_round_figures(std::int64_t round_dmg, std::int64_t round_hs) {
    if (auto st = check(kRoundDamage, round_dmg); !st) return st;
    return check(kRoundHeadshots, round_hs);
}

}  // namespace qivo::stats
