/*
 * Answers questions about the latest game state by copying single values out of its JSON. The
 * readers go through `read_latest`, which takes the lock, walks two keys and hands the value to a
 * converter that refuses the wrong type. `match_in_progress` combines up to four such reads, each
 * with its own lock, so a state update may fall between them.
 */
#include "scout/game_state_readers.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"

namespace qivo::scout {

namespace {

// Reads `outer` → `inner` of the latest state through `take` under the lock;
// none without a state or when the path is not there.
template <class T, class Take>
std::optional<T> read_latest(app::App& app, std::string_view outer, std::string_view inner, Take&& take) {
    auto gsi = game::gsi_shared_state(app);
    if (!gsi) return std::nullopt;
    std::lock_guard lock(gsi->state_mu);
    const auto& latest = *gsi->state;
    if (!latest.is_object()) return std::nullopt;
    auto o = latest.find(outer);
    if (o == latest.end() || !o->is_object()) return std::nullopt;
    auto v = o->find(inner);
    if (v == o->end()) return std::nullopt;
    // Runs with the lock still held, so `take` must return a copy and not a reference into the
    // state.
    return take(*v);
}

std::optional<std::string> read_text(app::App& app, std::string_view outer, std::string_view inner) {
    return read_latest<std::string>(app, outer, inner, [](const nlohmann::json& v) -> std::optional<std::string> {
        if (!v.is_string()) return std::nullopt;
        return v.get<std::string>();
    });
}

}  // namespace

std::optional<std::uint64_t> latest_map_round(app::App& app) {
    return read_latest<std::uint64_t>(app, "map", "round", [](const nlohmann::json& v) -> std::optional<std::uint64_t> {
        // Checked first because an unsigned value may exceed the signed range. A round of 7 gives
        // 7, while -1 and 7.0 give none.
        if (v.is_number_unsigned()) return v.get<std::uint64_t>();
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return std::nullopt;
    });
}

std::optional<std::string> latest_map_name(app::App& app) { return read_text(app, "map", "name"); }
std::optional<std::string> latest_map_phase(app::App& app) { return read_text(app, "map", "phase"); }

bool match_in_progress(app::App& app) {
    auto name = latest_map_name(app);
    if (!name || name->empty()) return false;
    auto mode = read_text(app, "map", "mode");
    if (!mode || (*mode != "premier" && *mode != "competitive")) return false;
    // An absent text compares unequal to a literal, so a missing activity or phase does not rule
    // the match out.
    if (read_text(app, "player", "activity") == "menu") return false;
    return latest_map_phase(app) != "gameover";
}

std::optional<std::string> latest_player_team(app::App& app) { return read_text(app, "player", "team"); }

std::optional<std::string> latest_player_name(app::App& app) { return read_text(app, "player", "name"); }

}  // namespace qivo::scout
