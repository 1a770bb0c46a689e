/*
 * Finds the lens that a typed text means and builds the lists of lenses and commands for the hub.
 * Matching and both lists ask resolve_lens_entry whether a lens is offered, so hidden ones drop
 * out and overridden prices and names apply. lens_display_name reads overrides and catalogue
 * directly and can therefore also name a lens that is not offered. The functions work on the
 * configuration and catalogue passed in and keep no state, so they need no lock of their own.
 */
#include "streaming/engine/lens_lookup.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8_scan.hpp"

namespace qivo::lens {

namespace {

// A prefix match ranks above a mere substring, but a close spelling can beat both: one wrong
// letter in 11 scores 1 - 1/11, about 0.91. The least score lets a five-letter name differ by two
// edits (0.6) but not by three (0.4).
constexpr float kPrefixScore = 0.9f;
constexpr float kContainsScore = 0.8f;
constexpr float kLeastScore = 0.55f;

// Well-formed UTF-8 (as to_lower_full makes it) as scalar values.
std::u32string scalars(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = utf8_sequence_length(utf8, i);
        // With a length of 0 the loop would never advance, so the byte becomes one U+FFFD and the
        // scan moves on by one.
        if (len == 0) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(utf8_decode(utf8, i, len));
        i += len;
    }
    return out;
}

// Levenshtein distance with two rows over the shorter text.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b, std::vector<std::size_t>& prev,
                          std::vector<std::size_t>& cur) {
    // Taking the shorter text for the rows keeps them small; the distance is the same in both
    // directions. The caller lends prev and cur so their memory is reused from one candidate to
    // the next.
    const std::u32string& s = a.size() <= b.size() ? a : b;
    const std::u32string& t = a.size() <= b.size() ? b : a;
    prev.resize(s.size() + 1);
    cur.resize(s.size() + 1);
    // The first row is the distance from an empty text: i insertions for the first i characters.
    for (std::size_t i = 0; i <= s.size(); ++i) prev[i] = i;
    for (std::size_t j = 1; j <= t.size(); ++j) {
        cur[0] = j;
        for (std::size_t i = 1; i <= s.size(); ++i) {
            const std::size_t replace = prev[i - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
            cur[i] = std::min({prev[i] + 1, cur[i - 1] + 1, replace});
        }
        std::swap(prev, cur);
    }
    // Each round ends with a swap, so the finished row is in prev; when both texts are empty it is
    // the initial 0.
    return prev[s.size()];
}

// The share of the longer text that needs no edit: 2 edits over 8 characters give 0.75. The lower
// bound of 1 avoids dividing by zero.
float distance_score(std::size_t d, std::size_t longer) {
    return 1.0f - static_cast<float>(d) / static_cast<float>(std::max<std::size_t>(longer, 1));
}

const LensCategory* group_of(const LensesConfig& config, std::string_view group_id) {
    for (const auto& c : config.categories)
        if (c.group_id == group_id) return &c;
    return nullptr;
}

HubLensEntry hub_entry(const LensesConfig& config, const LensCatalogEntry& entry, const ResolvedLens& resolved) {
    const LensCategory* group = group_of(config, entry.group_id);
    // The preview wins over the icon whenever it is set. The scheme is tested after that choice,
    // so a preview without https leaves the picture empty even if the icon has it.
    const std::string& picture = entry.preview_image_url.empty() ? entry.icon_url : entry.preview_image_url;
    const bool https = picture.size() >= 8 && picture.starts_with("https://");
    return {entry.id, entry.group_id, group ? group->name : std::string(), resolved.display_name,
            https ? picture : std::string()};
}

}  // namespace

// Looks for an exact name over the whole catalogue before scoring anything, so a near match early
// in the list can't win over an exact one further down. Both sides are lowercased; among equal
// names the first in catalogue order is returned.
std::optional<ResolvedLens> match_lens_by_name(const LensesConfig& config,
                                               const std::vector<LensCatalogEntry>& catalog, std::string_view typed) {
    const std::string wanted = to_lower_full(trim_ws(typed));
    if (wanted.empty()) return std::nullopt;
    std::vector<std::pair<ResolvedLens, std::string>> candidates;
    candidates.reserve(catalog.size());
    for (const auto& entry : catalog) {
        auto resolved = resolve_lens_entry(config, entry);
        if (!resolved) continue;
        std::string name = to_lower_full(resolved->display_name);
        if (name == wanted) return std::move(*resolved);
        candidates.emplace_back(std::move(*resolved), std::move(name));
    }

    const std::u32string wanted32 = scalars(wanted);
    std::vector<std::size_t> prev, cur;
    // Points into candidates, which must not change from here on; the winner is copied out at the
    // return.
    const ResolvedLens* best = nullptr;
    float best_score = 0;
    for (const auto& [lens, name] : candidates) {
        // An empty name is a prefix of any text and would score 0.9 against whatever was typed.
        if (name.empty()) continue;
        float score;
        // Tested both ways: "fox" finds "fox ears", and "fox ears please" finds it too.
        if (name.starts_with(wanted) || wanted.starts_with(name)) {
            score = kPrefixScore;
        } else if (name.find(wanted) != std::string::npos || wanted.find(name) != std::string::npos) {
            score = kContainsScore;
        } else {
            const std::u32string name32 = scalars(name);
            const std::size_t longer = std::max(name32.size(), wanted32.size());
            // Spares the costly distance for hopeless pairs: 3 characters against 10 need at least
            // 7 edits, so the score can't exceed 0.3.
            const std::size_t gap = longer - std::min(name32.size(), wanted32.size());
            // The length difference alone is a lower bound of the distance.
            if (distance_score(gap, longer) < kLeastScore) continue;
            score = distance_score(edit_distance(name32, wanted32, prev, cur), longer);
            if (score < kLeastScore) continue;
        }
        // The strict comparison leaves a tie with the lens that comes first in the catalogue.
        if (!best || score > best_score) {
            best = &lens;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Falls back from the override's name to the catalogue name and then to the id itself, so the
// result is blank only if the id is. Only the first override and the first entry with this id are
// looked at.
std::string lens_display_name(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                              std::string_view lens_id) {
    for (const auto& o : config.overrides) {
        if (o.lens_id != lens_id) continue;
        if (o.display_name && !trim_ws(*o.display_name).empty()) return *o.display_name;
        break;
    }
    for (const auto& entry : catalog) {
        if (entry.id != lens_id) continue;
        if (!trim_ws(entry.name).empty()) return entry.name;
        break;
    }
    return std::string(lens_id);
}

std::vector<HubLensEntry> hub_lens_catalog_entries(const LensesConfig& config,
                                                   const std::vector<LensCatalogEntry>& catalog) {
    std::vector<HubLensEntry> out;
    for (const auto& entry : catalog)
        if (auto resolved = resolve_lens_entry(config, entry)) out.push_back(hub_entry(config, entry, *resolved));
    return out;
}

// Lists what every viewer can use, so disabled commands, blank triggers and those with a narrower
// permission are left out. Durations become whole seconds, rounded down: 2500 ms shows as 2.
std::vector<HubLensCommandEntry> hub_lens_command_entries(const LensesConfig& config,
                                                          const std::vector<LensCatalogEntry>& catalog) {
    std::vector<HubLensCommandEntry> out;
    const LensGenericCommand& g = config.generic;
    if (g.enabled && !trim_ws(g.trigger).empty() && g.permission == CommandPermission::everyone)
        out.push_back({"generic", "!" + g.trigger, g.price, g.cooldown_seconds, g.duration_ms / 1000, std::nullopt,
                       std::nullopt});
    for (const auto& c : config.commands) {
        if (!c.enabled || c.permission != CommandPermission::everyone || trim_ws(c.trigger).empty()) continue;
        HubLensCommandEntry item{"random", "!" + c.trigger, c.price, c.cooldown_seconds, c.duration_ms / 1000,
                                 std::nullopt, std::nullopt};
        const LensPick& pick = c.pick;
        if (pick.kind == LensPickKind::random_category && pick.group_id.starts_with(kFolderIdPrefix)) {
            auto folder = std::find_if(config.folders.begin(), config.folders.end(),
                                       [&](const LensFolder& f) { return f.id == pick.group_id; });
            // A folder that no longer exists drops the command, whereas an unknown price group
            // further down only leaves the category unset.
            if (folder == config.folders.end()) continue;
            if (!folder->name.empty()) item.category = folder->name;
        } else if (pick.kind == LensPickKind::random_category) {
            const LensCategory* group = group_of(config, pick.group_id);
            // Only a hidden group with a real id drops the command. A pick blanked by
            // seed_lens_categories has an empty id, so it stays listed as a random lens.
            if (group && group->hidden && !pick.group_id.empty()) continue;
            if (group && !group->name.empty()) item.category = group->name;
        } else {
            auto entry = std::find_if(catalog.begin(), catalog.end(),
                                      [&](const LensCatalogEntry& e) { return e.id == pick.lens_id; });
            // A command for one fixed lens is listed only while that lens is in the catalogue and
            // offered; the entry, prepared as "random", then turns into "specific".
            if (entry == catalog.end()) continue;
            auto resolved = resolve_lens_entry(config, *entry);
            if (!resolved) continue;
            item.kind = "specific";
            item.lens = hub_entry(config, *entry, *resolved);
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace qivo::lens
