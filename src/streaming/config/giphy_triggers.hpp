#pragma once
// What makes a GIF, sticker or clip appear on the stream overlay: chat GIF
// commands, game-event triggers and triggers the user fires (by shortcut, by
// their own timer or from a deck button). Each carries its own pick and
// visual. Read and written by the record layer as the GIF records are (see
// giphy_visual.hpp); nothing is checked while reading, and the record rules
// below keep or drop each record and tidy the kept ones.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/giphy_media.hpp"
#include "streaming/config/giphy_visual.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/trigger_rule.hpp"

namespace qivo::streaming::alerts {

// How a manual trigger fires by itself. "daily" is read and written but the
// record rule turns it into "off".
enum class GiphyScheduleMode : std::uint8_t { off, interval, daily };
constexpr auto json_enum_names(GiphyScheduleMode) {
    return std::to_array<std::string_view>({"off", "interval", "daily"});
}

// Cooldown caps, in seconds.
inline constexpr std::uint32_t kGiphyCommandCooldownCap = 600;
inline constexpr std::uint32_t kGiphyTriggerCooldownCap = 3600;

// A chat GIF command: a viewer types "!" and `trigger`.
struct GiphyCommand {
    std::string id;
    bool enabled = false;
    std::string trigger;  // the command word without "!"
    config::CommandPermission permission = config::CommandPermission::everyone;
    std::uint32_t price = 0;  // wallet points per use; 0 is free
    std::uint32_t cooldown_seconds = 0;
    std::uint32_t user_cooldown_seconds = 0;
    // None: the wallet's general spend reply; blank: no reply.
    std::optional<std::string> spend_reply_template;
    GiphyPick pick;
    GiphyVisual visual;

    bool operator==(const GiphyCommand&) const = default;
};
constexpr auto json_record(const GiphyCommand*) {
    using R = GiphyCommand;
    return qivo::record("GiphyCommand", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("trigger", &R::trigger), qivo::field("permission", &R::permission),
                        qivo::field("price", &R::price), qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("userCooldownSeconds", &R::user_cooldown_seconds),
                        qivo::field("spendReplyTemplate", &R::spend_reply_template), qivo::field("pick", &R::pick),
                        qivo::field("visual", &R::visual));
}

// A game-event trigger: plays when its event fires and every condition holds.
struct GiphyCs2Trigger {
    std::string id;
    bool enabled = false;
    config::TriggerEvent event = config::TriggerEvent::round_win;
    std::vector<config::RuleCondition> conditions;
    std::uint32_t cooldown_seconds = 0;
    GiphyPick pick;
    GiphyVisual visual;

    bool operator==(const GiphyCs2Trigger&) const = default;
};
constexpr auto json_record(const GiphyCs2Trigger*) {
    using R = GiphyCs2Trigger;
    return qivo::record("GiphyCs2Trigger", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("event", &R::event), qivo::field("conditions", &R::conditions),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds), qivo::field("pick", &R::pick),
                        qivo::field("visual", &R::visual));
}

// A manual trigger's own timer.
struct GiphySchedule {
    GiphyScheduleMode mode = GiphyScheduleMode::off;
    std::uint32_t interval_minutes = 10;  // kept, and unused, when off

    bool operator==(const GiphySchedule&) const = default;
};
constexpr auto json_record(const GiphySchedule*) {
    using R = GiphySchedule;
    return qivo::record("GiphySchedule", qivo::field("mode", &R::mode),
                        qivo::field("intervalMinutes", &R::interval_minutes));
}

// A trigger the user fires.
struct GiphyManualTrigger {
    std::string id;
    bool enabled = false;
    std::string name;
    std::string hotkey;  // the global shortcut as the front end records it; empty is none
    GiphySchedule schedule;
    std::uint32_t cooldown_seconds = 0;
    GiphyPick pick;
    GiphyVisual visual;

    bool operator==(const GiphyManualTrigger&) const = default;
};
constexpr auto json_record(const GiphyManualTrigger*) {
    using R = GiphyManualTrigger;
    return qivo::record("GiphyManualTrigger", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("name", &R::name), qivo::field("hotkey", &R::hotkey),
                        qivo::field("schedule", &R::schedule), qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("pick", &R::pick), qivo::field("visual", &R::visual));
}

// The ids (or trigger words) seen so far in one pass over a list.
using GiphySeen = std::unordered_set<std::string>;

// The command rule: id trimmed; an empty or seen id drops the command (the
// id stays seen even when the command is then dropped for its word); the
// trigger put into command-word form, a non-empty word already seen dropping
// the command; cooldowns capped at 600; pick and visual normalised. Returns
// whether the command is kept.
bool normalize_giphy_command(GiphyCommand& command, GiphySeen& seen_ids, GiphySeen& seen_triggers);

// The CS2 trigger rule: id trimmed, an empty or seen id drops it; cooldown
// capped at 3600; a "search" pick becomes "collection"; pick and visual
// normalised.
bool normalize_giphy_cs2_trigger(GiphyCs2Trigger& trigger, GiphySeen& seen_ids);

// The manual trigger rule: as the CS2 one, with name and hotkey trimmed and
// the schedule's interval brought into 1..1440 and "daily" made "off".
bool normalize_giphy_manual_trigger(GiphyManualTrigger& trigger, GiphySeen& seen_ids);

}  // namespace qivo::streaming::alerts
