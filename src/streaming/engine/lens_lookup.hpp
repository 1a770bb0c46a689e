#pragma once
// Read-only views over the lens catalogue and the lens settings: the lens a
// typed name means, the name a lens id is shown under, and the two lens
// lists of the stream hub page. All work on copies the caller owns and keep
// the catalogue's order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/config/lenses_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::lens {

// One lens of the hub list.
struct HubLensEntry {
    std::string id{};
    std::string group_id{};
    std::string category{};  // the price group's name
    std::string name{};      // the display name
    std::string preview_url{};  // an https:// picture, or empty

    bool operator==(const HubLensEntry&) const = default;
};
constexpr auto json_record(const HubLensEntry*) {
    using R = HubLensEntry;
    return qivo::record("HubLensEntry", qivo::field("id", &R::id), qivo::field("groupId", &R::group_id),
                        qivo::field("category", &R::category), qivo::field("name", &R::name),
                        qivo::field("previewUrl", &R::preview_url));
}

// One chat lens command of the hub list.
struct HubLensCommandEntry {
    std::string kind{};     // "generic", "random" or "specific"
    std::string trigger{};  // "!" and the trigger
    std::uint32_t price = 0;
    std::uint32_t cooldown_seconds = 0;
    std::uint32_t duration_seconds = 0;
    std::optional<std::string> category{};
    std::optional<HubLensEntry> lens{};

    bool operator==(const HubLensCommandEntry&) const = default;
};
constexpr auto json_record(const HubLensCommandEntry*) {
    using R = HubLensCommandEntry;
    return qivo::record("HubLensCommandEntry", qivo::field("kind", &R::kind), qivo::field("trigger", &R::trigger),
                        qivo::field("price", &R::price), qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("durationSeconds", &R::duration_seconds),
                        qivo::omitted_if_none("category", &R::category), qivo::omitted_if_none("lens", &R::lens));
}

// The offered lens a typed name means: an exact (case-folded, trimmed) name
// first, else the best score of a prefix (0.9), a containment (0.8) or an
// edit distance (1 - d/m, at least 0.55); ties keep the earlier lens.
std::optional<ResolvedLens> match_lens_by_name(const LensesConfig& config,
                                               const std::vector<LensCatalogEntry>& catalog, std::string_view typed);

// The override's display name, else the catalogue name, else the id itself;
// hidden flags play no part.
std::string lens_display_name(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                              std::string_view lens_id);

std::vector<HubLensEntry> hub_lens_catalog_entries(const LensesConfig& config,
                                                   const std::vector<LensCatalogEntry>& catalog);
std::vector<HubLensCommandEntry> hub_lens_command_entries(const LensesConfig& config,
                                                          const std::vector<LensCatalogEntry>& catalog);

}  // namespace qivo::lens
