/*
 * Decides for one command or trigger at a time whether it stays, and tidies those that do. The
 * caller owns the seen sets and must pass the same ones for a whole list, since duplicates are
 * found only through them. A false return can leave the record partly changed, so it is to be
 * discarded.
 */
#include "streaming/config/giphy_triggers.hpp"

#include <algorithm>

#include "streaming/config/giphy_text.hpp"
#include "streaming/config/command_word.hpp"

namespace qivo::streaming::alerts {

namespace {

// Trims the id; false when it is empty or already seen, else notes it.
bool take_id(std::string& id, GiphySeen& seen_ids) {
    // Trimming comes before the lookup, so " a " and "a" count as the same id.
    trim_in_place(id);
    return !id.empty() && seen_ids.insert(id).second;
}

// A trigger has no typed term: its search pick draws from the library.
void normalize_trigger_media(GiphyPick& pick, GiphyVisual& visual) {
    // The pick's terms stay; only the kind changes, and an empty group id then means the whole
    // library.
    if (pick.kind == GiphyPickKind::search) pick.kind = GiphyPickKind::collection;
    normalize_giphy_pick(pick);
    normalize_giphy_visual(visual);
}

}  // namespace

bool normalize_giphy_command(GiphyCommand& command, GiphySeen& seen_ids, GiphySeen& seen_triggers) {
    if (!take_id(command.id, seen_ids)) return false;
    command.trigger = config::command_word_form(command.trigger);
    // Empty words are never inserted, so several commands may lack one. Disabled commands claim
    // their word too, so an enabled one later in the list with that word is dropped.
    if (!command.trigger.empty() && !seen_triggers.insert(command.trigger).second) return false;
    command.cooldown_seconds = std::min(command.cooldown_seconds, kGiphyCommandCooldownCap);
    command.user_cooldown_seconds = std::min(command.user_cooldown_seconds, kGiphyCommandCooldownCap);
    normalize_giphy_pick(command.pick);
    normalize_giphy_visual(command.visual);
    return true;
}

bool normalize_giphy_cs2_trigger(GiphyCs2Trigger& trigger, GiphySeen& seen_ids) {
    if (!take_id(trigger.id, seen_ids)) return false;
    trigger.cooldown_seconds = std::min(trigger.cooldown_seconds, kGiphyTriggerCooldownCap);
    normalize_trigger_media(trigger.pick, trigger.visual);
    return true;
}

bool normalize_giphy_manual_trigger(GiphyManualTrigger& trigger, GiphySeen& seen_ids) {
    if (!take_id(trigger.id, seen_ids)) return false;
    trim_in_place(trigger.name);
    trim_in_place(trigger.hotkey);
    trigger.cooldown_seconds = std::min(trigger.cooldown_seconds, kGiphyTriggerCooldownCap);
    GiphySchedule& schedule = trigger.schedule;
    // The range applies in every mode, so an interval kept while the timer is off is valid once it
    // is turned on.
    schedule.interval_minutes = std::clamp<std::uint32_t>(schedule.interval_minutes, 1, 1440);
    if (schedule.mode == GiphyScheduleMode::daily) schedule.mode = GiphyScheduleMode::off;
    normalize_trigger_media(trigger.pick, trigger.visual);
    return true;
}

}  // namespace qivo::streaming::alerts
