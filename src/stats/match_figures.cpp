/*
 * Judges the figures and names of a match against fixed bounds, both as they arrive and once they
 * are stored. Arriving figures can be refused with an error, or repaired: readable values are
 * remembered post by post, and an impossible one is replaced by the last remembered. Figures with
 * nothing to fall back on are recorded by key, and those keys later keep the row out of the SQL
 * filter and supply the words that explain why. Two tables tie each repairable figure to its
 * bound, key and remembered slot, so remembering, repairing and wording stay in step.
 */
#include "stats/match_figures.hpp"

#include <algorithm>
#include <optional>
#include <vector>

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
// The one bound here whose minimum is a constant of its own; the others start at zero.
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

// An absent figure passes, because absence is not an impossible value.
Status check(const Bound& b, const std::optional<std::int64_t>& v) { return v ? check(b, *v) : Status{}; }

bool within(const Bound& b, std::int64_t v) { return v >= b.min && v <= b.max; }

// The figures of a post that a finish stores, each with its key in a
// stored `unreadable_figures` and its place among the readable ones.
struct CountFigure {
    // Held by reference, so the bound must outlive the table; the constants above do, having
    // static storage.
    const Bound& bound;
    const char* key;
    // Member pointers let one loop read and write the same figure in different structs; a new row
    // in the table is picked up by every loop over it.
    std::int64_t FinalizeArgs::*figure;
    std::optional<std::int64_t> ReadableFigures::*last;
};
const CountFigure kCountFigures[] = {
    {kKills, "kills", &FinalizeArgs::kills, &ReadableFigures::kills},
    {kDeaths, "deaths", &FinalizeArgs::deaths, &ReadableFigures::deaths},
    {kAssists, "assists", &FinalizeArgs::assists, &ReadableFigures::assists},
    {kMvps, "mvps", &FinalizeArgs::mvps, &ReadableFigures::mvps},
    {kScore, "score", &FinalizeArgs::score, &ReadableFigures::score},
};
// Kept apart from the counts because these arguments are optional, which gives them another member
// pointer type and lets them be emptied instead of zeroed.
struct TeamFigure {
    const Bound& bound;
    const char* key;
    std::optional<std::int64_t> FinalizeArgs::*figure;
    std::optional<std::int64_t> ReadableFigures::*last;
};
const TeamFigure kTeamFigures[] = {
    {kOwnRounds, "score_self", &FinalizeArgs::score_self, &ReadableFigures::score_self},
    {kEnemyRounds, "score_enemy", &FinalizeArgs::score_enemy, &ReadableFigures::score_enemy},
};

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With three items, the second is preceded by a comma and the third, being the last, by
        // "and".
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// The words of a figure's key as stored in `unreadable_figures`.
std::string word_of(std::string_view key) {
    for (const CountFigure& f : kCountFigures)
        if (key == f.key) return f.bound.what;
    for (const TeamFigure& f : kTeamFigures)
        if (key == f.key) return f.bound.what;
    // A key found in neither table is shown as it stands, so unknown stored text still yields a
    // readable sentence.
    return std::string(key);
}

// Takes an unsigned char because a signed one would make bytes of multi-byte characters negative,
// and so count them as control characters.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// Builds the condition once, on the first call; the static string keeps the returned view valid
// afterwards. The typeof test matters because SQLite can hold a real such as 3.5 in a column,
// which BETWEEN alone would accept, and it makes a NULL figure plainly false. Column names are
// unqualified, so a query using this must expose each of them unambiguously.
std::string_view figures_in_range_sql() {
    static const std::string sql = [] {
        std::string s = "(";
        auto add = [&s](std::string_view column, std::int64_t max) {
            if (s.size() > 1) s += " AND ";
            s += fmt::format("(typeof({0}) = 'integer' AND {0} BETWEEN 0 AND {1})", column, max);
        };
        for (std::string_view c : {"kills", "deaths", "assists"}) add(c, kMaxPlayerCount);
        for (std::string_view c : {"total_dmg", "rounds_played", "hs_kills"}) add(c, kMaxRoundCounter);
        // Unlike the other figures, this one may be NULL without excluding the row.
        s += fmt::format(" AND (recorded_kills IS NULL OR (typeof(recorded_kills) = 'integer' AND recorded_kills "
                         "BETWEEN 0 AND {}))",
                         kMaxPlayerCount);
        return s + " AND unreadable_figures IS NULL)";
    }();
    return sql;
}

// The limit counts bytes, not characters, and is tested first, so an overlong name is refused
// without being scanned.
Status check_name(std::string_view what, std::string_view name, std::size_t max_bytes) {
    if (name.size() > max_bytes)
        return fail(fmt::format("The {} name is {} bytes long; a name holds at most {}.", what, name.size(), max_bytes));
    if (!utf8_valid(name) || std::any_of(name.begin(), name.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); }))
        return fail(fmt::format("The {} name holds characters a name cannot hold.", what));
    return {};
}

// Repairs a name where check_name would refuse it: malformed bytes and control characters are
// skipped one byte at a time, and the rest is copied by whole characters. The flag is only ever
// raised, so one flag can gather the outcome of several calls.
std::string bounded_name(std::string_view name, std::size_t max_bytes, bool& changed) {
    std::string out;
    out.reserve(std::min(name.size(), max_bytes));
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = utf8_sequence_length(name, i);
        if (len == 0 || (len == 1 && is_control(static_cast<unsigned char>(name[i])))) {
            ++i;
            continue;
        }
        // Stops before a character that would not fit whole: with a limit of 4, three letters and
        // a two-byte character give just the three letters.
        if (out.size() + len > max_bytes) break;
        out.append(name, i, len);
        i += len;
    }
    changed = changed || out != name;
    return out;
}

Status check_finalize_args(const FinalizeArgs& a) {
    // The list is built in full before the loop starts, so every check runs, and its order decides
    // which failure is reported.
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

// Overwrites a remembered value only with one in range, so an impossible or absent figure leaves
// the earlier value for drop_impossible_figures to use.
void note_readable(const FinalizeArgs& a, ReadableFigures& last) {
    for (const CountFigure& f : kCountFigures)
        if (within(f.bound, a.*f.figure)) last.*f.last = a.*f.figure;
    for (const TeamFigure& f : kTeamFigures)
        if (const auto& v = a.*f.figure; v && within(f.bound, *v)) last.*f.last = *v;
}

// Sent kills of -1 with 7 remembered become 7, noted as "kills -1 dropped, 7 kept". With nothing
// remembered they become 0, the note ends in "none kept", and the key "kills" joins the unreadable
// ones.
DroppedFigures drop_impossible_figures(FinalizeArgs& a, const ReadableFigures& last) {
    DroppedFigures out;
    std::vector<std::string> unreadable;
    auto note = [&](const Bound& b, const char* key, std::int64_t sent, const std::optional<std::int64_t>& kept) {
        out.changed += fmt::format("{}{} {} dropped, ", out.changed.empty() ? "" : "; ", b.what, sent);
        out.changed += kept ? fmt::format("{} kept", *kept) : std::string("none kept");
        if (!kept) unreadable.emplace_back(key);
    };
    for (const CountFigure& f : kCountFigures) {
        std::int64_t& v = a.*f.figure;
        if (within(f.bound, v)) continue;
        const auto& kept = last.*f.last;
        note(f.bound, f.key, v, kept);
        // A count cannot be left empty, so zero stands in; the key noted above is what tells it
        // from a real zero.
        v = kept.value_or(0);
    }
    for (const TeamFigure& f : kTeamFigures) {
        std::optional<std::int64_t>& v = a.*f.figure;
        if (!v || within(f.bound, *v)) continue;
        const auto& kept = last.*f.last;
        note(f.bound, f.key, *v, kept);
        // Here an empty value can be passed on, so no false zero is needed when nothing was
        // remembered.
        v = kept;
    }
    // Set only when some figure had no fallback, as the SQL filter excludes rows whose stored keys
    // are not NULL.
    if (!unreadable.empty()) {
        std::string keys;
        for (const auto& k : unreadable) keys += (keys.empty() ? "" : ",") + k;
        out.unreadable = std::move(keys);
    }
    return out;
}

std::string unreadable_words(std::string_view stored) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= stored.size();) {
        // Without a further comma the end of the text closes the last key; "kills,score_self"
        // gives "kills and rounds won by your team". Empty pieces between commas are skipped.
        const std::size_t comma = std::min(stored.find(',', at), stored.size());
        if (comma > at) words.push_back(word_of(stored.substr(at, comma - at)));
        at = comma + 1;
    }
    return listed(words);
}

// Tests the same columns and maxima as figures_in_range_sql, so a change to either belongs in
// both. Every reason found is gathered, not just the first, and the result is empty when there is
// none.
std::string left_out_reason(const StoredFigures& s) {
    std::vector<std::string> reasons;
    if (s.unreadable_figures && !s.unreadable_figures->empty())
        reasons.push_back("the game sent its " + unreadable_words(*s.unreadable_figures) +
                          " as figures no match can hold, so they were not stored");
    auto check_column = [&](const char* what, const std::optional<std::int64_t>& v, std::int64_t max) {
        if (!v)
            reasons.push_back(fmt::format("its {} cannot be right (not a whole number)", what));
        else if (*v < 0 || *v > max)
            reasons.push_back(fmt::format("its {} ({}) cannot be right", what, *v));
    };
    check_column("kills", s.kills, kMaxPlayerCount);
    check_column("deaths", s.deaths, kMaxPlayerCount);
    check_column("assists", s.assists, kMaxPlayerCount);
    check_column("damage", s.total_dmg, kMaxRoundCounter);
    check_column("rounds", s.rounds_played, kMaxRoundCounter);
    check_column("head-shot kills", s.hs_kills, kMaxRoundCounter);
    // The separate flag tells a stored value that could not be used from one never stored, which
    // is acceptable and gives no reason.
    if (s.recorded_kills_stored && !s.recorded_kills) reasons.push_back("its kills of the recorded rounds cannot be right");
    else if (s.recorded_kills && (*s.recorded_kills < 0 || *s.recorded_kills > kMaxPlayerCount))
        reasons.push_back(fmt::format("its kills of the recorded rounds ({}) cannot be right", *s.recorded_kills));
    return listed(reasons);
}

// Damage is judged first, so when both figures are out of range the error names the damage.
Status check_round_figures(std::int64_t round_dmg, std::int64_t round_hs) {
    if (auto st = check(kRoundDamage, round_dmg); !st) return st;
    return check(kRoundHeadshots, round_hs);
}

}  // namespace qivo::stats
