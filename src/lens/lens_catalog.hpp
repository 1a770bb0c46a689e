#pragma once
// The lens price groups and the lens catalogue cache, as the streaming
// configuration uses them.
#include <vector>

#include "lens/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

// Re-derives the price groups (`categories`) of the lens settings from the
// remote lens catalogue, keeping the groups the user set up.
void seed_lens_categories(app::App& app, LensesConfig& config);

// Refreshes the in-memory lens catalogue with the price groups.
void refresh_lens_catalog_cache(app::App& app, const std::vector<LensCategory>& categories);

// The cached lens catalogue, as the lens pages receive it in their snapshot.
std::vector<LensCatalogEntry> load_lens_catalog(app::App& app);
// Merges the lenses a page's Camera Kit session offers into the cache.
void sync_lens_catalog(app::App& app, const std::vector<LensCatalogEntry>& entries);

}  // namespace qivo::lens
