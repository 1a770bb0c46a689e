// Stand-ins until the roster is built: they note their calls, and the two
// averages and the published players answer what a test scripts (none
// otherwise: an empty roster).
#include "scout/roster.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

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

void roster_on_gsi_state(app::App& app, std::optional<std::string> steam_id, std::optional<std::string> team,
                         std::optional<std::string> mode, std::optional<std::string> map) {
    app::note_stand_in(app, "roster_on_gsi_state", [&] {
        return nlohmann::json::array({opt(steam_id), opt(team), opt(mode), opt(map)}).dump();
    });
}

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

std::vector<RosterPersona> published_personas(app::App& app) {
    auto answer = app::stand_in_answer(app, "published_personas");
    if (!answer) return {};
    auto players = read_json_text<std::vector<RosterPersona>>(*answer);
    if (!players) return {};
    return std::move(*players);
}

}  // namespace qivo::scout
