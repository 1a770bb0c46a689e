#pragma once
// The small enumerations that the streaming configuration's records share.
// In JSON each value is its name (or an object whose one key is the name and
// holds null); the names are listed in the order of the values.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json_read.hpp"

namespace qivo::streaming::config {

// The game events that streaming features react to. The order is fixed:
// default records store these indexes and failure texts list the names so.
enum class TriggerEvent : std::uint8_t {
    triple_kill,
    quad_kill,
    ace,
    match_start,
    match_win,
    match_loss,
    round_win,
    round_loss,
    mvp,
    death,
    bomb_planted,
    bomb_defused,
    comeback,
    match_point,
    overtime,
    pistol_win,
    pistol_loss,
    flawless,
    rank_up,
    rank_down,
    win_streak,
    loss_streak,
    personal_best,
};
constexpr auto json_enum_names(TriggerEvent) {
    return std::to_array<std::string_view>({
        "triple_kill", "quad_kill", "ace", "match_start", "match_win", "match_loss", "round_win", "round_loss",
        "mvp", "death", "bomb_planted", "bomb_defused", "comeback", "match_point", "overtime", "pistol_win",
        "pistol_loss", "flawless", "rank_up", "rank_down", "win_streak", "loss_streak", "personal_best",
    });
}

// The comparison of a rule condition.
enum class CondOp : std::uint8_t { gt, gte, lt, lte, eq, neq };
constexpr auto json_enum_names(CondOp) {
    return std::to_array<std::string_view>({"gt", "gte", "lt", "lte", "eq", "neq"});
}

// The account a chat post is sent as.
enum class SenderIdentity : std::uint8_t { streamer, bot };
constexpr auto json_enum_names(SenderIdentity) { return std::to_array<std::string_view>({"streamer", "bot"}); }

// The lowest chatter rank that may use a command; the rank is the value.
enum class CommandPermission : std::uint8_t { everyone, subscriber, vip, moderator, broadcaster };
constexpr auto json_enum_names(CommandPermission) {
    return std::to_array<std::string_view>({"everyone", "subscriber", "vip", "moderator", "broadcaster"});
}

// The event whose name is exactly `name` (case-sensitive, no trimming).
constexpr std::optional<TriggerEvent> parse_trigger_event(std::string_view name) {
    return enum_from_name<TriggerEvent>(name);
}

}  // namespace qivo::streaming::config
