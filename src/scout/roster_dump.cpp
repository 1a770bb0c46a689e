/*
 * Writes a readable snapshot of the roster to the scout log. roster_dump_text copies the
 * candidates, friends, published players and session, each under its own lock and one after
 * another, and formats the text from those copies; roster_dump then appends it in one piece.
 * Because the locks are taken in turn, the parts of one dump may differ by a moment. The table of
 * co-play times is the only state kept from one dump to the next, and it is what the markers on
 * the candidate lines are measured against.
 */
#include "scout/roster_dump.hpp"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/app.hpp"
#include "core/utf8_scan.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_publish.hpp"
#include "scout/roster_state.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

// The co-play time each candidate had at the previous dump, for the whole
// run of the program.
struct LastCoplayTimes {
    // Guards `times`, since dumps can run on more than one thread.
    std::mutex mu;
    std::unordered_map<std::string, std::int64_t> times;
};

// The table is built at the first call, which C++ makes thread-safe. No reset clears it, so a
// candidate met again in a later match is compared with the time from the last dump that listed
// it.
LastCoplayTimes& last_coplay_times() {
    static LastCoplayTimes table;
    return table;
}

std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        // A byte that starts no valid sequence counts as one character, so the loop moves on
        // through damaged names. "né" takes three bytes but counts as 2.
        const std::size_t len = utf8_sequence_length(s, i);
        i += len == 0 ? 1 : len;
    }
    return count;
}

// The blanks go in front, which aligns numbers to the right: "37" at width 5 gets three of them.
// Text already at or over the width is returned whole, never cut.
std::string pad_left_to(std::string text, std::size_t width) {
    const std::size_t n = char_count(text);
    if (n < width) text.insert(0, width - n, ' ');
    return text;
}

std::string pad_right_to(std::string text, std::size_t width) {
    const std::size_t n = char_count(text);
    if (n < width) text.append(width - n, ' ');
    return text;
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

// Only the quote and the backslash are escaped; other bytes pass through unchanged, which leaves
// UTF-8 names readable.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string some(std::string inner) { return "Some(" + inner + ")"; }

std::string debug_text(const std::optional<std::string>& v) { return v ? some(debug_quoted(*v)) : "None"; }

// A value of 15000 is written as Some(15000) and a missing one as None, so a true 0 can be told
// from no value.
template <class T>
std::string debug_number(const std::optional<T>& v) {
    return v ? some(std::to_string(*v)) : "None";
}

// The order of the tests decides when several fit: a party member whom the game state also showed
// as a teammate is written as HARVEST. The last text covers whoever passes none of the tests.
std::string via_of(const RosterPlayer& p, const std::set<std::string>& teammates) {
    if (p.is_self) return "self";
    if (teammates.contains(p.steam_id64)) return "HARVEST";
    if (p.from_party) return "party";
    return "coplay/OCR";
}

// The session values the dump shows.
struct SessionView {
    std::optional<std::string> self_steam_id;
    std::optional<std::string> own_side;
    std::uint32_t team_size = 0;
    std::set<std::string> gsi_teammates;
    std::optional<StatusBlock> status_block;
    bool confirmed = false;
    std::uint32_t status_repeat_count = 0;
    std::optional<std::set<std::string>> own_team;
};

// `text` cut to `width` characters and padded with blanks to `width`.
std::string pad_cut(std::string_view text, std::size_t width) {
    return pad_right_to(std::string(utf8_prefix(text, width)), width);
}

// The dump, or an empty text when nothing is to be written.
std::string roster_dump_text(app::App& app) {
    auto state = app.states().get<RosterState>();
    if (!state) return {};
    const auto entries = copy_locked(state->coplay_entries_mu, state->coplay_entries);
    // Without candidates there is no dump at all, even if players are published.
    if (entries.empty()) return {};
    const auto friends = copy_locked(state->coplay_friends_mu, state->coplay_friends);
    std::unordered_set<std::string> enriched;
    {
        std::lock_guard lock(state->profile_cache_mu);
        for (const CoplayEntry& e : entries) {
            auto it = state->profile_cache.find(e.steam_id64);
            // A cached profile that has neither value does not count as enriched.
            if (it != state->profile_cache.end() && (it->second.kd || it->second.hours)) enriched.insert(e.steam_id64);
        }
    }
    const auto published = copy_locked(state->published_mu, state->published_players);
    SessionView s;
    {
        std::lock_guard lock(state->session_mu);
        const RosterSession& r = state->session;
        // The values are matched by position, so their order must follow the fields of
        // SessionView. Swapping the first two would still compile, as both fields are optional
        // texts, and would print the side as the id.
        s = SessionView{r.self_steam_id, r.own_side,     r.team_size,           r.gsi_teammates,
                        r.status_block,  r.confirmed,    r.status_repeat_count, r.own_team};
    }
    const std::string map = current_map_name(app);
    const std::int64_t now = unix_now_secs(app.clock());
    // Worked out from the copied session rather than through roster_expected_players, so that the
    // count agrees with the listing printed below.
    const std::uint64_t expected = s.status_block && s.status_block->player_count
                                       ? *s.status_block->player_count
                                       : 2ull * s.team_size;

    std::string out = "\n";
    out += "===== ROSTER " + std::to_string(now) + " map=" + map + " team_size=" + std::to_string(s.team_size) +
           " expected=" + std::to_string(expected) + " candidates=" + std::to_string(entries.size()) +
           " friends_in_cs2=" + std::to_string(friends.size()) + " =====\n";
    out += "  self_id=" + debug_text(s.self_steam_id) + " self_team=" + debug_text(s.own_side) + "\n";

    std::string harvested = "{";
    for (const std::string& id : s.gsi_teammates) {
        // The text begins with the opening brace, so a size above 1 means that an entry is already
        // there and a comma is due. The slots list below uses the same test.
        if (harvested.size() > 1) harvested += ", ";
        harvested += debug_quoted(id);
    }
    harvested += "}";
    out += "  harvested_teammates(" + std::to_string(s.gsi_teammates.size()) + ")=" + harvested +
           " max_ocr_scan_matched=0 locked=false\n";

    // Three cases can be told apart: None without a listing, Some(None) for a listing without a
    // slot, and Some(Some(3)) for slot 3.
    const std::string slot =
        s.status_block ? some(s.status_block->slot ? some(std::to_string(*s.status_block->slot)) : "None") : "None";
    // A known team of five that own_team_trusted accepts is written as Some((5, true)).
    std::string split = "None";
    if (s.own_team)
        split = some("(" + std::to_string(s.own_team->size()) + ", " +
                     yes_no(own_team_trusted(*s.own_team, s.gsi_teammates, published)) + ")");
    out += "  status(console)=" + slot + " locked=" + yes_no(s.confirmed) +
           " confirms=" + std::to_string(s.status_repeat_count) + " team_split=" + split + "\n";
    if (s.status_block) {
        std::string slots = "[";
        for (const auto& row : s.status_block->rows) {
            if (slots.size() > 1) slots += ", ";
            slots += "(" + std::to_string(row.user_id) + ", " + debug_quoted(row.name) + ")";
        }
        out += "  status_slots=" + slots + "]\n";
    }

    {
        auto& table = last_coplay_times();
        // Held over the whole loop, because each line reads the old time and then replaces it; two
        // dumps at once would otherwise compare with each other's half-written times.
        std::lock_guard lock(table.mu);
        for (const CoplayEntry& e : entries) {
            std::string marker = "new";
            // A stored time of 1000 and a new one of 1060 give "fresh+60s", an unchanged time
            // gives "FROZEN", and an id not yet in the table keeps "new".
            if (auto it = table.times.find(e.steam_id64); it != table.times.end())
                marker = it->second == e.coplay_time ? "FROZEN" : "fresh+" + std::to_string(e.coplay_time - it->second) + "s";
            out += "  cand " + pad_cut(e.persona, 22) + " id=" + e.steam_id64 +
                   " ago=" + pad_left_to(std::to_string(e.seconds_ago), 5) + "s ts=" + std::to_string(e.coplay_time) +
                   " \u0394=" + pad_right_to(marker, 9) + " party=" + yes_no(e.from_party) + " self=" + yes_no(e.is_self) +
                   " enriched=" + yes_no(enriched.contains(e.steam_id64)) + "\n";
            // Stored only after the marker is made; done earlier, every candidate would read as
            // FROZEN.
            table.times.insert_or_assign(e.steam_id64, e.coplay_time);
        }
    }

    for (const CoplayFriend& f : friends) {
        bool in_pool = false;
        for (const CoplayEntry& e : entries) in_pool = in_pool || e.steam_id64 == f.first;
        out += "  friend " + pad_cut(f.second, 20) + " id=" + f.first + " in_candidate_pool=" + yes_no(in_pool) + "\n";
    }

    // An expected count of 0 means unknown and raises no flag. With 10 expected, 8 published
    // players raise it, while 10 or more do not.
    const bool short_of = expected > 0 && published.size() < expected;
    out += "  -- FINAL roster: " + std::to_string(published.size()) + " shown / " + std::to_string(expected) +
           " expected" + (short_of ? "   <<< RED FLAG: INCOMPLETE" : "") + " --\n";
    for (const RosterPlayer& p : published)
        out += "    " + pad_cut(p.persona, 22) + " id=" + p.steam_id64 + " side=" + debug_text(p.side) +
               " friendly=" + yes_no(p.is_friendly) + " via=" + pad_right_to(via_of(p, s.gsi_teammates), 11) +
               " confirmed=" + yes_no(p.side_confirmed) + " rating=" + debug_number(p.cs_rating) + "\n";
    return out;
}

}  // namespace

void roster_dump(app::App& app) {
    // The locks taken while building the text are released by now, so a slow log write does not
    // hold up other users of the roster.
    const std::string text = roster_dump_text(app);
    if (!text.empty()) scout_log_append(text);
}

}  // namespace qivo::scout
