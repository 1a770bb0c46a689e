#include "lens/lens_catalog.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::lens {

// The remote catalogue and the cache come with the chat-fired lenses. Until
// then both calls are noted for tests, and the price groups change only when
// a test scripts the groups the remote catalogue gives (a JSON array).

void seed_lens_categories(app::App& app, LensesConfig& config) {
    app::note_stand_in(app, "seed_lens_categories",
                       [&] { return "[" + write_json_text(config.categories) + "]"; });
    auto scripted = app::stand_in_answer(app, "seed_lens_categories");
    if (!scripted) return;
    if (auto groups = read_json_text<std::vector<LensCategory>>(*scripted)) config.categories = std::move(*groups);
}

void refresh_lens_catalog_cache(app::App& app, const std::vector<LensCategory>& categories) {
    app::note_stand_in(app, "refresh_lens_catalog_cache", [&] { return "[" + write_json_text(categories) + "]"; });
}

// Until the cache exists the catalogue is what a test scripts (a JSON array
// of entries), else empty.
std::vector<LensCatalogEntry> load_lens_catalog(app::App& app) {
    app::note_stand_in(app, "load_lens_catalog");
    auto scripted = app::stand_in_answer(app, "load_lens_catalog");
    if (!scripted) return {};
    auto entries = read_json_text<std::vector<LensCatalogEntry>>(*scripted);
    return entries ? std::move(*entries) : std::vector<LensCatalogEntry>{};
}

void sync_lens_catalog(app::App& app, const std::vector<LensCatalogEntry>& entries) {
    app::note_stand_in(app, "sync_lens_catalog", [&] { return "[" + write_json_text(entries) + "]"; });
}

}  // namespace qivo::lens
