/*
 * Turns SteamID64 texts into account ids, names the opposing side and resets a RosterSession to
 * two depths. These functions take no lock, so a caller passing the shared session must hold
 * session_mu.
 */
#include "scout/roster_state.hpp"

#include "core/text.hpp"

namespace qivo::scout {

namespace {
constexpr std::uint64_t kSteamId64Base = 76561197960265728ull;
}  // namespace

std::uint32_t account_id_from_steam_id(std::string_view steam_id64) {
    auto value = parse_integer<std::uint64_t>(steam_id64);
    if (!value || *value < kSteamId64Base) return 0;
    // The base has 32 zero low bits, so 76561197960265730 gives 2.
    return static_cast<std::uint32_t>(*value & 0xFFFF'FFFFull);
}

void clear_scoreboard_readings(RosterSession& s) {
    s.ocr_ratings.clear();
    s.ocr_unranked.clear();
    s.ocr_resolved_attempts = 0;
    s.ocr_unresolved_attempts = 0;
    s.status_signature.reset();
    s.status_repeat_count = 0;
    s.confirmed = false;
}

void clear_match_data(RosterSession& s) {
    clear_scoreboard_readings(s);
    s.status_block.reset();
    s.own_team.reset();
    s.gsi_teammates.clear();
    s.gsi_name_ids.clear();
}

std::optional<std::string> opposite_side(const std::optional<std::string>& side) {
    // A missing side equals neither text and falls through to none.
    if (side == "T") return std::string("CT");
    if (side == "CT") return std::string("T");
    return std::nullopt;
}

}  // namespace qivo::scout
