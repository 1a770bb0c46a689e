// Stand-ins until the roster is built: they note their calls, and the two
// averages and the published players answer what a test scripts (none
// otherwise: an empty roster). What the scoreboard reading asks of the
// roster session (its team, whether it is active, the reading budget) reads
// the session itself.
#include "scout/roster.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/stand_in_calls.hpp"
#include "scout/roster_state.hpp"

namespace qivo::scout {

namespace {

nlohmann::json opt(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

std::optional<std::int64_t> scripted_integer(app::App& app, std::string_view name) {
    auto answer = app::stand_in_answer(app, name);
    if (!answer) return std::nullopt;
    auto v = nlohmann::json::parse(*answer, nullptr, false);
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<std::int64_t>();
}

}  // namespace

void roster_note_teammate(app::App& app, std::string steam_id, std::optional<std::string> name) {
    app::note_stand_in(app, "roster_note_teammate",
                       [&] { return nlohmann::json::array({steam_id, opt(name)}).dump(); });
}

std::optional<std::int64_t> roster_enemy_avg_rating(app::App& app) {
    return scripted_integer(app, "roster_enemy_avg_rating");
}

std::optional<std::int64_t> roster_enemy_avg_faceit_elo(app::App& app) {
    return scripted_integer(app, "roster_enemy_avg_faceit_elo");
}

void roster_apply_scoreboard_ocr(app::App& app, const std::vector<std::pair<std::string, std::int64_t>>& resolved,
                                 const std::vector<std::string>& unranked) {
    app::note_stand_in(app, "roster_apply_scoreboard_ocr", [&] {
        auto r = nlohmann::json::array();
        for (const auto& [id, rating] : resolved) r.push_back(nlohmann::json::array({id, rating}));
        return nlohmann::json::array({r, unranked}).dump();
    });
}

std::optional<std::set<std::string>> roster_team_set(app::App& app) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return std::nullopt;
    std::lock_guard lock(roster->session_mu);
    return roster->session.own_team;
}

bool roster_has_session(app::App& app) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return false;
    std::lock_guard lock(roster->session_mu);
    return roster->session.status_block.has_value();
}

void roster_count_ocr_attempt(app::App& app, bool settled) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return;
    std::lock_guard lock(roster->session_mu);
    auto& n = settled ? roster->session.ocr_resolved_attempts : roster->session.ocr_unresolved_attempts;
    if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

bool roster_ocr_done(app::App& app) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return false;
    bool active = false;
    {
        std::lock_guard lock(roster->session_mu);
        const auto& s = roster->session;
        if (s.ocr_resolved_attempts > kOcrResolvedBudget || s.ocr_unresolved_attempts > kOcrUnresolvedBudget)
            return true;
        active = s.status_block.has_value();
    }
    if (!active) return false;
    const auto players = copy_locked(roster->published_mu, roster->published_players);
    return !players.empty() &&
           std::ranges::all_of(players, [](const RosterPlayer& p) { return p.cs_rating || p.cs_unranked; });
}

void scoreboard_rescan(app::App& app) { app::note_stand_in(app, "scoreboard_rescan"); }

std::vector<RosterPersona> published_personas(app::App& app) {
    auto answer = app::stand_in_answer(app, "published_personas");
    if (!answer) return {};
    auto players = read_json_text<std::vector<RosterPersona>>(*answer);
    if (!players) return {};
    return std::move(*players);
}

}  // namespace qivo::scout
