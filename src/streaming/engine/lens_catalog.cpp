/*
 * Keeps the list of lenses in memory with a copy in the settings store, aligns a configuration's
 * price groups with a remote list, and works out price and name for one lens. Loading fills the
 * memory from the store; syncing and refreshing both start from that load, replace the memory copy
 * and then write the store. The list sits under its own mutex, while the separate stamp synced_at
 * tells whether the store still has to be read (0) or not. The price group functions work only on
 * the configuration passed to them.
 */
#include "streaming/engine/lens_catalog.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

namespace {

std::uint32_t capped(std::uint32_t price) { return std::min(price, kLensPriceCeiling); }

// An absent price stays absent instead of becoming 0.
std::optional<std::uint32_t> capped(std::optional<std::uint32_t> price) {
    if (!price) return std::nullopt;
    return capped(*price);
}

streaming::engine::LensCatalog& catalog_state(app::App& app) {
    return streaming::engine::streaming_state(app).lens_catalog;
}

// The old list is swapped into a variable that outlives the lock, so its strings are freed after
// the mutex is released and readers don't wait for that.
void replace_cached(streaming::engine::LensCatalog& catalog, std::vector<LensCatalogEntry> entries) {
    std::vector<LensCatalogEntry> old;
    {
        std::lock_guard lock(catalog.entries.mu);
        old = std::exchange(catalog.entries.value, std::move(entries));
    }
}

// {"entries": [...], "syncedAt": t} under the catalogue key, then saved;
// failures are dropped (the memory copy is already current).
void store_catalog(app::App& app, const std::vector<LensCatalogEntry>& entries, std::int64_t synced_at) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) list.push_back(to_json_value(entry));
    nlohmann::json value = nlohmann::json::object();
    value["entries"] = std::move(list);
    value["syncedAt"] = synced_at;
    (*store)->set(kLensCatalogCacheKey, std::move(value));
    (void)(*store)->save();
}

// The stored catalogue when it is usable (it reads and lists lenses).
std::optional<CatalogCache> read_stored_catalog(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    auto value = (*store)->get(kLensCatalogCacheKey);
    if (!value) return std::nullopt;
    auto read = read_json<CatalogCache>(JsonView(*value));
    // An empty stored list counts as no list, so the loader stamps it like a failed read.
    if (!read || read->entries.empty()) return std::nullopt;
    return std::move(*read);
}

LensCatalogEntry trimmed(const LensCatalogEntry& e) {
    return {std::string(trim_ws(e.id)), std::string(trim_ws(e.group_id)), std::string(trim_ws(e.name)),
            std::string(trim_ws(e.icon_url)), std::string(trim_ws(e.preview_image_url))};
}

// Folder ids and price group ids share the group_id field of a pick; the prefix alone tells them
// apart.
bool names_folder(std::string_view group_id) { return group_id.starts_with(kFolderIdPrefix); }

}  // namespace

std::vector<LensCatalogEntry> load_lens_catalog(app::App& app) {
    auto& catalog = catalog_state(app);
    {
        std::lock_guard lock(catalog.entries.mu);
        if (!catalog.entries.value.empty()) return catalog.entries.value;
    }
    // An empty list with a non-zero stamp means the store was already read or a sync left nothing,
    // so the store isn't opened again.
    if (catalog.synced_at.load() != 0) return {};
    std::vector<LensCatalogEntry> result;
    // -1 records that the store was tried and gave nothing usable; leaving 0 would cause another
    // read on the next call.
    std::int64_t stamp = -1;
    if (auto stored = read_stored_catalog(app)) {
        if (stored->entries.size() > kLensCatalogMax) stored->entries.resize(kLensCatalogMax);
        result = std::move(stored->entries);
        // A stored stamp of 0 or below is raised to 1, since 0 would mean that nothing was read
        // yet.
        stamp = std::max<std::int64_t>(stored->synced_at, 1);
    }
    replace_cached(catalog, result);
    catalog.synced_at.store(stamp);
    return result;
}

// Works in two passes: the reported lenses first, then old ones from groups the report didn't
// mention. If the page reports two lenses of group A while the old list has three of A, four of B
// and one of an unconfigured C, the result is the two new A lenses followed by the four of B.
void sync_lens_catalog(app::App& app, const std::vector<LensCatalogEntry>& entries) {
    std::vector<LensCatalogEntry> merged;
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> reported;
    for (const auto& raw : entries) {
        if (merged.size() == kLensCatalogMax) break;
        LensCatalogEntry entry = trimmed(raw);
        // Tested after trimming, so an id of blanks counts as empty and ids that differ only in
        // outer blanks count as repeated.
        if (entry.id.empty() || entry.group_id.empty() || ids.contains(entry.id)) continue;
        ids.insert(entry.id);
        reported.insert(entry.group_id);
        merged.push_back(std::move(entry));
    }
    // Must run before replace_cached below: it brings in the stored list if memory is still empty,
    // and after the replacement the old lenses would be gone.
    const std::vector<LensCatalogEntry> current = load_lens_catalog(app);
    std::unordered_set<std::string> known;
    for (const auto& category : streaming::engine::engine_effective_config(app).lenses.categories)
        known.insert(category.group_id);
    for (const auto& old : current) {
        if (merged.size() >= kLensCatalogMax) break;
        // An old lens is left out when its group was just reported, when its group is no longer
        // configured, or when its id already came in, for example because the lens moved to
        // another group.
        if (reported.contains(old.group_id) || !known.contains(old.group_id) || ids.contains(old.id)) continue;
        ids.insert(old.id);
        merged.push_back(old);
    }
    const std::int64_t now = unix_now_secs(app.clock());
    auto& catalog = catalog_state(app);
    replace_cached(catalog, merged);
    catalog.synced_at.store(now);
    // The empty check comes first so that an empty sync doesn't use up the flag; exchange lets one
    // caller only count the event.
    if (!merged.empty() && !catalog.sync_counted.exchange(true)) app::track_event(app, "lenses_catalog_sync");
    store_catalog(app, merged, now);
}

void refresh_lens_catalog_cache(app::App& app, const std::vector<LensCategory>& categories) {
    const std::vector<LensCatalogEntry> current = load_lens_catalog(app);
    std::vector<LensCatalogEntry> kept;
    kept.reserve(current.size());
    for (const auto& entry : current)
        if (std::any_of(categories.begin(), categories.end(),
                        [&](const LensCategory& c) { return c.group_id == entry.group_id; }))
            kept.push_back(entry);
    // Entries are only filtered out and never changed, so equal sizes mean an equal list and no
    // write is needed.
    if (kept.size() == current.size()) return;
    auto& catalog = catalog_state(app);
    replace_cached(catalog, kept);
    // Keeps the time of the last sync, since dropping lenses is not a sync; the lower bound of 1
    // keeps the 0 and -1 markers out of the store.
    store_catalog(app, kept, std::max<std::int64_t>(catalog.synced_at.load(), 1));
}

std::vector<LensCategory> parse_lens_groups(std::string_view text) {
    auto read = read_json_text<std::vector<LensCategory>>(text);
    if (!read) return {};
    std::vector<LensCategory> groups;
    for (auto& group : *read) {
        // The id is trimmed only for this test and is returned as it came; seed_lens_categories
        // trims it again before comparing.
        if (names_folder(trim_ws(group.group_id))) continue;
        group.hidden = false;
        group.custom = false;
        groups.push_back(std::move(group));
    }
    return groups;
}

void seed_lens_categories(LensesConfig& config) {
    const auto remote = app::runtime_key(kLensGroupsRuntimeKey, kDefaultLensGroupsText);
    std::vector<LensCategory> groups = parse_lens_groups(remote ? *remote : kDefaultLensGroupsText);
    // The second parse covers a remote text that exists but is unreadable or lists no usable
    // group. If the list is still empty the function returns before touching the configuration,
    // because going on would remove each group that isn't custom.
    if (groups.empty()) groups = parse_lens_groups(kDefaultLensGroupsText);
    if (groups.empty()) return;

    std::unordered_set<std::string> seen;
    for (const auto& group : groups) {
        const std::string id(trim_ws(group.group_id));
        if (id.empty() || names_folder(id)) continue;
        // Recorded even when the matching group is custom. A repeated id finds the group added or
        // updated before it and, unless that is custom, updates it again.
        seen.insert(id);
        const std::string_view name = trim_ws(group.name);
        auto it = std::find_if(config.categories.begin(), config.categories.end(),
                               [&](const LensCategory& c) { return c.group_id == id; });
        if (it == config.categories.end()) {
            config.categories.push_back({id, std::string(name), capped(group.default_price), false, false});
        } else if (!it->custom) {
            // A blank remote name keeps the present one, but a missing remote price does clear the
            // default price. The hidden flag of an existing group is left alone.
            if (!name.empty()) it->name = std::string(name);
            it->default_price = capped(group.default_price);
        }
    }

    std::unordered_set<std::string> removed;
    // The predicate also collects the ids it erases, which the clean-up of overrides and picks
    // below depends on.
    std::erase_if(config.categories, [&](const LensCategory& c) {
        if (c.custom || seen.contains(c.group_id)) return false;
        removed.insert(c.group_id);
        return true;
    });
    if (removed.empty()) return;
    std::erase_if(config.overrides, [&](const LensOverride& o) { return removed.contains(o.group_id); });
    // Only the group id is emptied; the command or trigger that holds the pick stays, with its
    // other settings.
    const auto blank = [&](LensPick& pick) {
        if (removed.contains(pick.group_id)) pick.group_id.clear();
    };
    for (auto& c : config.commands) blank(c.pick);
    for (auto& t : config.cs2_triggers) blank(t.pick);
    for (auto& t : config.manual_triggers) blank(t.pick);
}

// The price is the override's, else the group's default, else 0, capped at the ceiling. With a
// default of 50, an override of 2,000,000 gives 1,000,000, an override of 0 makes the lens free,
// and an override without a price gives 50.
std::optional<ResolvedLens> resolve_lens_entry(const LensesConfig& config, const LensCatalogEntry& entry) {
    auto category = std::find_if(config.categories.begin(), config.categories.end(),
                                 [&](const LensCategory& c) { return c.group_id == entry.group_id; });
    if (category == config.categories.end() || category->hidden) return std::nullopt;
    auto over = std::find_if(config.overrides.begin(), config.overrides.end(),
                             [&](const LensOverride& o) { return o.lens_id == entry.id; });
    const LensOverride* o = over == config.overrides.end() ? nullptr : &*over;
    if (o && o->hidden) return std::nullopt;
    std::uint32_t price = 0;
    if (o && o->price)
        price = capped(*o->price);
    else if (category->default_price)
        price = capped(*category->default_price);
    // A display name made only of blanks counts as none, so the catalogue name shows instead.
    const bool own_name = o && o->display_name && !trim_ws(*o->display_name).empty();
    return ResolvedLens{entry, price, own_name ? *o->display_name : entry.name};
}

}  // namespace qivo::lens
