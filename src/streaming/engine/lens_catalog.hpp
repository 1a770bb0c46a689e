#pragma once
// The lens catalogue (the lenses the lens page can show, kept in memory and
// under the settings key "lensesCatalogCache") and the price groups that
// decide which of them viewers may use and at what price.
//
// Every user of the catalogue goes through load_lens_catalog; the list is
// copied out, so callers iterate it without any lock. The catalogue keeps at
// most 512 lenses, in the order the page reported them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

inline constexpr std::size_t kLensCatalogMax = 512;
inline constexpr std::uint32_t kLensPriceCeiling = 1'000'000;
inline constexpr std::string_view kLensCatalogCacheKey = "lensesCatalogCache";
inline constexpr std::string_view kLensGroupsRuntimeKey = "lenses_catalog";
// The price group used when the remote configuration gives none (87 bytes).
inline constexpr std::string_view kDefaultLensGroupsText =
    R"([{"groupId":"92386888-cff3-4cad-b0a6-7238f9c27d33","name":"Starter","defaultPrice":50}])";

// One catalogue lens as offered: the entry, its price and the name shown.
struct ResolvedLens {
    LensCatalogEntry reference{};
    std::uint32_t price = 0;
    std::string display_name{};

    bool operator==(const ResolvedLens&) const = default;
};
constexpr auto json_record(const ResolvedLens*) {
    using R = ResolvedLens;
    return qivo::record("ResolvedLens", qivo::field("reference", &R::reference), qivo::field("price", &R::price),
                        qivo::field("displayName", &R::display_name));
}

// A copy of the catalogue; the stored copy is read only while the stamp is 0
// (at most once a run in practice). Never fails.
std::vector<LensCatalogEntry> load_lens_catalog(app::App& app);

// Merges a freshly reported list: entries trimmed, those without id or
// group dropped, the first of a repeated id kept; the reported groups'
// lenses replace the old ones of those groups, old lenses of the other
// configured groups stay behind them. Stores the result and stamps it.
void sync_lens_catalog(app::App& app, const std::vector<LensCatalogEntry>& entries);

// Drops the lenses whose group is none of `categories`; writes only when
// something was dropped.
void refresh_lens_catalog_cache(app::App& app, const std::vector<LensCategory>& categories);

// The remote price-group list: a JSON array of groups (a repeated key
// refuses it), "fld_" ids dropped, `hidden` and `custom` cleared. Text that
// does not read gives an empty list.
std::vector<LensCategory> parse_lens_groups(std::string_view text);

// Brings the price groups in line with the remote list (runtime key
// "lenses_catalog", else the built-in "Starter" group): custom groups stay
// as they are, the others are renamed, repriced, added or removed; the
// overrides of a removed group go and the picks naming it are blanked.
void seed_lens_categories(LensesConfig& config);

// Whether the entry is offered and at what price and name: its group must be
// a price group that is not hidden, and its override (by lens id) not hidden.
std::optional<ResolvedLens> resolve_lens_entry(const LensesConfig& config, const LensCatalogEntry& entry);

}  // namespace qivo::lens
