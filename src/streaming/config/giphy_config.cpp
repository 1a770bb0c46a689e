/*
 * Brings a whole GIF configuration into range in one pass, changing it in place. Groups go before
 * the library, whose items are checked against the surviving group ids; each list then keeps its
 * own set of seen ids, so an id must be unique only within its list.
 */
#include "streaming/config/giphy_config.hpp"

#include <algorithm>

#include "streaming/config/giphy_text.hpp"

namespace qivo::streaming::alerts {

namespace {

// Keeps the records for which `keep` (which may change them) says so, in order.
template <class T, class Keep>
void keep_if(std::vector<T>& list, Keep keep) {
    // `out` marks the next slot to fill. Each record is tested once, front to back, so the first
    // of several duplicates wins. Keeping A and C of A, B, C moves C into B's slot and erases the
    // tail.
    auto out = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!keep(*it)) continue;
        // Until something is dropped both iterators are equal, and a self-move could lose the
        // record's contents.
        if (out != it) *out = std::move(*it);
        ++out;
    }
    list.erase(out, list.end());
}

}  // namespace

GiphyAnnounce giphy_announce_default() { return GiphyAnnounce{}; }

GiphyConfig giphy_config_default() { return GiphyConfig{}; }

void normalize_giphy_config(GiphyConfig& config) {
    config.global_cooldown_seconds = std::min(config.global_cooldown_seconds, kGiphyCommandCooldownCap);
    config.global_user_cooldown_seconds = std::min(config.global_user_cooldown_seconds, kGiphyCommandCooldownCap);
    config.announce.interval_minutes = std::clamp<std::uint32_t>(config.announce.interval_minutes, 1, 1440);
    trim_drop_empty(config.global_banned_terms);

    GiphySeen group_ids;
    keep_if(config.groups, [&](GiphyGroup& group) {
        trim_in_place(group.id);
        trim_in_place(group.name);
        return !group.id.empty() && group_ids.insert(group.id).second;
    });

    GiphySeen item_ids;
    keep_if(config.library, [&](GiphyMediaItem& item) {
        trim_in_place(item.id);
        trim_in_place(item.url);
        // The id is inserted last, so an item without a url does not claim its id and a later
        // complete one can still use it.
        if (item.id.empty() || item.url.empty() || !item_ids.insert(item.id).second) return false;
        trim_in_place(item.giphy_id);
        trim_in_place(item.thumb_url);
        trim_in_place(item.title);
        // Unknown ids go first, which can make equal ones neighbours: with only group a known, [a,
        // x, a] becomes [a, a], then [a].
        std::erase_if(item.group_ids, [&](const std::string& id) { return !group_ids.contains(id); });
        item.group_ids.erase(std::unique(item.group_ids.begin(), item.group_ids.end()), item.group_ids.end());
        return true;
    });

    GiphySeen command_ids;
    GiphySeen trigger_words;
    keep_if(config.commands,
            [&](GiphyCommand& command) { return normalize_giphy_command(command, command_ids, trigger_words); });
    GiphySeen cs2_ids;
    keep_if(config.cs2_triggers,
            [&](GiphyCs2Trigger& trigger) { return normalize_giphy_cs2_trigger(trigger, cs2_ids); });
    GiphySeen manual_ids;
    keep_if(config.manual_triggers,
            [&](GiphyManualTrigger& trigger) { return normalize_giphy_manual_trigger(trigger, manual_ids); });
}

}  // namespace qivo::streaming::alerts
