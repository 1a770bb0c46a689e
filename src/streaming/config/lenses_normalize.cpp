/*
 * Brings a lens configuration into its valid form, changing it in place. The clean-up trims ids,
 * bounds numbers, removes duplicates and cuts long lists, working through the record section by
 * section; later steps rely on earlier ones, as overrides are checked against the kept price
 * groups and picks against the kept folders. Seeding runs two one-time steps guarded by flags
 * stored in the configuration, then the same clean-up, and last settles trigger words against
 * names reserved elsewhere and sees that a built-in command exists. Duplicate checks hold views
 * into the strings being checked, so entries must not move while a check runs.
 */
#include "streaming/config/lenses_normalize.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "streaming/config/command_word.hpp"
#include "streaming/config/list_normalizers.hpp"

namespace qivo::lens {
namespace {

constexpr std::uint32_t kMaxPrice = 1000000;
constexpr std::uint32_t kMaxCommandCooldown = 600;
constexpr std::uint32_t kMaxTriggerCooldown = 3600;
constexpr std::uint32_t kMinDurationMs = 1000;
constexpr std::uint32_t kMaxDurationMs = 600000;
constexpr std::uint32_t kMaxIntervalMinutes = 1440;
constexpr std::size_t kMaxCategories = 32;
constexpr std::size_t kMaxOverrides = 512;
constexpr std::size_t kMaxCommands = 64;
constexpr std::size_t kMaxTriggers = 64;
constexpr std::size_t kMaxFolders = 32;
constexpr std::size_t kMaxFolderLenses = 256;
constexpr std::string_view kReservedTrigger = "lenses";
constexpr std::string_view kGenericTrigger = "lens";

using ViewSet = std::unordered_set<std::string_view>;

// The view points into `s`, so its offset is taken before anything is erased. The tail goes first
// to keep that offset valid: for "  ab " the start is 2, erasing from 4 leaves "  ab", and erasing
// the first 2 leaves "ab".
void trim_in_place(std::string& s) {
    const std::string_view t = trim_ws(s);
    if (t.size() == s.size()) return;
    const auto start = static_cast<std::size_t>(t.data() - s.data());
    s.erase(start + t.size());
    s.erase(0, start);
}

void cap(std::uint32_t& value, std::uint32_t max) { value = std::min(value, max); }

void bound_duration(std::uint32_t& ms) { ms = std::clamp(ms, kMinDurationMs, kMaxDurationMs); }

bool is_folder_id(std::string_view id) { return id.starts_with(kFolderIdPrefix); }

// Keeps the entries `keep` accepts, in order. `keep` sees every entry once,
// in order, before any entry moves, so it may remember views into the
// entries it has seen.
template <class T, class Keep>
void keep_if(std::vector<T>& list, Keep&& keep) {
    // Decides for the whole list before moving anything: moving a string can change or free the
    // characters that a remembered view points to.
    std::vector<bool> kept(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) kept[i] = keep(list[i]);
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!kept[i]) continue;
        // Closes the gaps: with entries 0 and 2 of three kept, entry 2 moves to place 1 and the
        // last place is erased. The test avoids moving an entry onto itself.
        if (out != i) list[out] = std::move(list[i]);
        ++out;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
}

template <class T>
void cut(std::vector<T>& list, std::size_t max) {
    if (list.size() > max) list.erase(list.begin() + static_cast<std::ptrdiff_t>(max), list.end());
}

// Cuts the list to `max` entries, first moving the first entry that `pinned`
// accepts to the last place kept when it sits beyond it.
template <class T, class Pinned>
void cut_keeping(std::vector<T>& list, std::size_t max, Pinned&& pinned) {
    // `max` must be at least 1, since the last kept place is `max - 1`. With 65 entries, a maximum
    // of 64 and the pinned one at index 64, the rotation puts it at 63 and the former entry 63 is
    // cut; the others keep their order.
    if (list.size() <= max) return;
    const auto it = std::find_if(list.begin(), list.end(), pinned);
    const auto last_kept = list.begin() + static_cast<std::ptrdiff_t>(max - 1);
    if (it != list.end() && it > last_kept) std::rotate(last_kept, it, it + 1);
    cut(list, max);
}

// Trimmed, non-empty and not an id kept before (the id is then kept).
bool take_unique_id(std::string& id, ViewSet& seen) {
    trim_in_place(id);
    return !id.empty() && seen.insert(id).second;
}

// Folds the single earlier takeover into the list, then removes duplicate takeovers and device
// guards. The old member is emptied in either case, but its value is used only when the list has
// no entries, so it cannot override newer records.
void normalize_takeovers(LensesConfig& c) {
    if (auto last = std::exchange(c.last_takeover, std::nullopt); last && c.takeovers.empty())
        c.takeovers.push_back(std::move(*last));

    // The last of several entries with one (scene, camera) pair survives.
    const std::size_t n = c.takeovers.size();
    std::vector<bool> kept(n);
    std::set<std::pair<std::string_view, std::string_view>> met;
    // Walks backwards so that the first insertion of a pair belongs to its last entry. For pairs
    // A, B, A the entries at 1 and 2 stay. Entries without a scene are dropped.
    for (std::size_t i = n; i-- > 0;) {
        const LensTakeoverRecord& t = c.takeovers[i];
        kept[i] = !t.scene.empty() && met.emplace(t.scene, t.camera_name).second;
    }
    // Replays the flags through a running index, which works because keep_if asks about each entry
    // once and in order.
    std::size_t i = 0;
    keep_if(c.takeovers, [&](const LensTakeoverRecord&) { return kept[i++]; });
    // The paused state lasts only while at least one takeover is left.
    if (c.takeovers.empty()) c.camera_paused = false;

    // Here the first of several equal guards survives. A missing method and an empty one count as
    // different keys.
    std::set<std::pair<std::optional<std::string_view>, std::string_view>> guards;
    keep_if(c.device_guards, [&](const LensDeviceGuard& g) {
        if (g.input_name.empty()) return false;
        std::optional<std::string_view> method;
        if (g.method) method = *g.method;
        return guards.emplace(method, g.input_name).second;
    });
}

// Cleans price groups first, then the per-lens overrides that refer to them. A group id with the
// folder prefix is refused, because that prefix decides whether a pick's group means a folder or a
// price group.
void normalize_catalogue_settings(LensesConfig& c) {
    ViewSet groups;
    keep_if(c.categories, [&](LensCategory& cat) {
        trim_in_place(cat.group_id);
        trim_in_place(cat.name);
        if (cat.default_price) cap(*cat.default_price, kMaxPrice);
        return !is_folder_id(cat.group_id) && take_unique_id(cat.group_id, groups);
    });
    cut(c.categories, kMaxCategories);
    // The set is rebuilt from the final list: its views were taken before entries moved, and
    // groups beyond the maximum must no longer count as known.
    groups.clear();
    for (const LensCategory& cat : c.categories) groups.insert(cat.group_id);

    ViewSet lenses;
    keep_if(c.overrides, [&](LensOverride& o) {
        trim_in_place(o.group_id);
        if (o.price) cap(*o.price, kMaxPrice);
        if (o.display_name) {
            trim_in_place(*o.display_name);
            // A blank display name becomes no name at all, so the two are not stored as different
            // states.
            if (o.display_name->empty()) o.display_name.reset();
        }
        trim_in_place(o.lens_id);
        // An override goes when its group was not kept, and the first override of a lens wins. The
        // group is tested before the insertion, so a refused override does not block a later valid
        // one for the same lens.
        return !o.lens_id.empty() && groups.contains(o.group_id) && lenses.insert(o.lens_id).second;
    });
    cut(c.overrides, kMaxOverrides);
}

void normalize_commands(LensesConfig& c) {
    LensGenericCommand& g = c.generic;
    // The generic word is settled before the commands are read, because it is then entered among
    // the taken triggers. An empty or reserved word falls back to "lens".
    g.trigger = streaming::config::command_word_form(g.trigger);
    if (g.trigger.empty() || g.trigger == kReservedTrigger) g.trigger = kGenericTrigger;
    cap(g.price, kMaxPrice);
    cap(g.cooldown_seconds, kMaxCommandCooldown);
    cap(g.user_cooldown_seconds, kMaxCommandCooldown);
    bound_duration(g.duration_ms);

    ViewSet ids;
    ViewSet triggers{kReservedTrigger, g.trigger};
    keep_if(c.commands, [&](LensCommand& cmd) {
        // An id stays taken even when its command goes for its trigger.
        if (!take_unique_id(cmd.id, ids)) return false;
        cmd.trigger = streaming::config::command_word_form(cmd.trigger);
        // The first command with a word keeps it. A later ordinary command with that word is
        // removed, while a built-in one stays with an empty trigger; empty triggers are exempt
        // from the duplicate check, so several commands may have none.
        if (!cmd.trigger.empty() && !triggers.insert(cmd.trigger).second) {
            if (!cmd.builtin) return false;
            cmd.trigger.clear();
        }
        cap(cmd.price, kMaxPrice);
        cap(cmd.cooldown_seconds, kMaxCommandCooldown);
        cap(cmd.user_cooldown_seconds, kMaxCommandCooldown);
        bound_duration(cmd.duration_ms);
        trim_lens_pick(cmd.pick);
        return true;
    });
    cut_keeping(c.commands, kMaxCommands, [](const LensCommand& cmd) { return cmd.builtin; });
}

// Shared clean-up of game-event and manual triggers; `extra` handles fields that only one type has
// and runs only for entries that are kept.
template <class Trigger, class Extra>
void normalize_triggers(std::vector<Trigger>& list, Extra&& extra) {
    ViewSet ids;
    keep_if(list, [&](Trigger& t) {
        if (!take_unique_id(t.id, ids)) return false;
        cap(t.cooldown_seconds, kMaxTriggerCooldown);
        bound_duration(t.duration_ms);
        trim_lens_pick(t.pick);
        extra(t);
        return true;
    });
    cut(list, kMaxTriggers);
}

void normalize_folders(LensesConfig& c) {
    ViewSet ids;
    ViewSet lens_ids;
    keep_if(c.folders, [&](LensFolder& f) {
        trim_in_place(f.name);
        if (!take_unique_id(f.id, ids)) return false;
        lens_ids.clear();
        std::size_t count = 0;
        keep_if(f.lens_ids, [&](std::string& lens) {
            // Counts kept lenses only, so blanks and duplicates do not use up the 256 places. The
            // set of seen ids is emptied for each folder, so one lens may sit in several folders.
            if (count == kMaxFolderLenses) return false;
            trim_in_place(lens);
            if (lens.empty() || !lens_ids.insert(lens).second) return false;
            ++count;
            return true;
        });
        return true;
    });

    const auto is_favorites = [](const LensFolder& f) { return f.id == kFavoritesFolderId; };
    // Ensures that the Favorites folder exists before the list is cut, so it counts towards the
    // 32. A stored one keeps its place and any name that is not empty; a missing one is put in
    // front.
    if (auto it = std::find_if(c.folders.begin(), c.folders.end(), is_favorites); it != c.folders.end()) {
        it->builtin = true;
        if (it->name.empty()) it->name = default_favorites_folder().name;
    } else {
        c.folders.insert(c.folders.begin(), default_favorites_folder());
    }
    cut_keeping(c.folders, kMaxFolders, is_favorites);
}

// Empties the picks' folder ids that name no kept folder.
void drop_missing_folder_picks(LensesConfig& c) {
    ViewSet folders;
    for (const LensFolder& f : c.folders) folders.insert(f.id);
    const auto fix = [&](LensPick& pick) {
        // Only ids with the folder prefix are tested; price group ids pass unchanged. A random
        // pick whose folder is gone then has an empty group, which means all lenses.
        if (is_folder_id(pick.group_id) && !folders.contains(pick.group_id)) pick.group_id.clear();
    };
    for (LensCommand& cmd : c.commands) fix(cmd.pick);
    for (LensCs2Trigger& t : c.cs2_triggers) fix(t.pick);
    for (LensManualTrigger& t : c.manual_triggers) fix(t.pick);
}

// The pointer refers into `c.commands` and is valid only until that list grows or is reordered;
// null means no match.
LensCommand* first_command(LensesConfig& c, auto&& pred) {
    const auto it = std::find_if(c.commands.begin(), c.commands.end(), pred);
    return it == c.commands.end() ? nullptr : &*it;
}

// Adds the face command once. The stored flag keeps a later run from bringing it back after the
// streamer deleted or renamed it.
void seed_face_command_once(LensesConfig& c) {
    if (c.face_seeded) return;
    const auto has_face = [](const LensCommand& cmd) { return cmd.trigger == "face"; };
    if (c.commands.empty()) {
        c.commands.push_back(default_face_lens_command());
    } else if (!first_command(c, has_face)) {
        // A command with the word "facewarp" takes over the word "face" and keeps its other
        // settings, so no second command is added.
        if (LensCommand* warp = first_command(c, [](const LensCommand& cmd) { return cmd.trigger == "facewarp"; }))
            warp->trigger = "face";
        else
            c.commands.push_back(default_face_lens_command());
    }
    c.face_seeded = true;
}

void seed_hub_defaults_once(LensesConfig& c) {
    if (c.hub_defaults_seeded) return;
    // Looks for the face command by decreasing certainty: the built-in mark, then the id, then the
    // word. The match has its price and duration overwritten, while its trigger and cooldowns
    // stay.
    LensCommand* face = first_command(c, [](const LensCommand& cmd) { return cmd.builtin; });
    if (!face) face = first_command(c, [](const LensCommand& cmd) { return cmd.id == kFaceCommandId; });
    if (!face) face = first_command(c, [](const LensCommand& cmd) { return cmd.trigger == "face"; });
    if (face) {
        face->enabled = true;
        face->builtin = true;
        face->price = 1;
        face->duration_ms = 60000;
    } else {
        c.commands.push_back(default_face_lens_command());
    }
    // Applies the same price and duration as default_lens_generic_command() to a stored generic
    // command too, leaving its trigger and cooldowns alone.
    c.generic.enabled = true;
    c.generic.price = 1;
    c.generic.duration_ms = 60000;
    c.hub_defaults_seeded = true;
}

}  // namespace

void trim_lens_pick(LensPick& pick) {
    trim_in_place(pick.lens_id);
    trim_in_place(pick.group_id);
}

void normalize_lenses_config(LensesConfig& c) {
    trim_in_place(c.pinned_lens_id);
    trim_in_place(c.pinned_group_id);
    trim_in_place(c.camera.device_id);
    trim_in_place(c.camera.device_label);

    std::uint32_t& interval = c.help.announce.interval_minutes;
    interval = std::clamp(interval, std::uint32_t{1}, kMaxIntervalMinutes);
    // Only 30 and 60 frames per second are accepted; 0, 25 and 120 all become 30.
    for (std::uint32_t* fps : {&c.virtual_cam.fps, &c.browser_source.fps})
        if (*fps != 60) *fps = 30;

    normalize_takeovers(c);
    normalize_catalogue_settings(c);
    normalize_commands(c);
    normalize_triggers(c.cs2_triggers, [](LensCs2Trigger&) {});
    normalize_triggers(c.manual_triggers, [](LensManualTrigger& t) {
        trim_in_place(t.name);
        trim_in_place(t.hotkey);
    });
    // Folders must be final before the picks are checked, since a folder may be dropped as a
    // duplicate or cut off, and picks were trimmed in the steps above.
    normalize_folders(c);
    drop_missing_folder_picks(c);
}

void seed_lenses_config(LensesConfig& c, std::span<const std::string> reserved_names) {
    // Seeding comes before the clean-up so that added commands pass the same duplicate checks and
    // limits as stored ones.
    seed_face_command_once(c);
    seed_hub_defaults_once(c);
    normalize_lenses_config(c);

    // The set holds views into `reserved_names`, whose strings must stay unchanged until this
    // function returns.
    ViewSet used{kReservedTrigger};
    for (const std::string& name : reserved_names)
        if (!name.empty()) used.insert(name);
    streaming::config::release_shadowed_lens_triggers(c.commands, used);
    if (used.contains(c.generic.trigger)) c.generic.trigger = kGenericTrigger;

    // The built-in command can be missing here, for example when the clean-up dropped the seeded
    // one because an earlier command already had the id "lns_face". That earlier command is then
    // marked as built-in instead.
    if (std::ranges::any_of(c.commands, &LensCommand::builtin)) return;
    const auto is_face = [](const LensCommand& cmd) { return cmd.id == kFaceCommandId || cmd.trigger == "face"; };
    if (LensCommand* face = first_command(c, is_face)) {
        face->builtin = true;
        return;
    }
    LensCommand face = default_face_lens_command();
    // The word is left empty when the generic command or a reserved name already has it, so the
    // new command exists without a trigger rather than competing for one.
    if (face.trigger == c.generic.trigger || used.contains(face.trigger)) face.trigger.clear();
    c.commands.insert(c.commands.begin(), std::move(face));
}

}  // namespace qivo::lens
