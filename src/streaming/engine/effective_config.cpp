#include "streaming/engine/effective_config.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

using config::StreamingConfig;
using nlohmann::json;

namespace {

constexpr std::string_view kKey = config::kStreamingConfigKey;

// The stored value as a document, the GIF search key unsealed.
Result<StreamingConfig> read_stored_value(const json& value) {
    auto doc = config::streaming_config_from_json_value(value);
    if (doc && !doc->giphy.api_key.empty())
        doc->giphy.api_key = platform::secret_sealer()->unseal(doc->giphy.api_key, kGiphyApiKeyPath);
    return doc;
}

// The stored GIF search key when it is sealed and does not open (it reads as
// empty): a save that leaves the key empty writes this text back, so that
// restoring the key file later recovers the key.
std::optional<std::string> unopened_giphy_key(const std::optional<json>& stored) {
    if (!stored || !stored->is_object()) return std::nullopt;
    auto giphy = stored->find("giphy");
    if (giphy == stored->end() || !giphy->is_object()) return std::nullopt;
    auto key = giphy->find("apiKey");
    if (key == giphy->end() || !key->is_string()) return std::nullopt;
    const auto& text = key->get_ref<const std::string&>();
    if (!platform::is_sealed(text) || platform::secret_sealer()->open(text, kGiphyApiKeyPath)) return std::nullopt;
    return text;
}

// The value form to store: the GIF search key sealed, or the stored sealed
// text carried over when the key read as empty because it did not open.
Result<json> stored_value(const StreamingConfig& doc, const std::optional<json>& previous) {
    json value = config::streaming_config_to_json_value(doc);
    if (doc.giphy.api_key.empty()) {
        if (auto kept = unopened_giphy_key(previous)) value["giphy"]["apiKey"] = std::move(*kept);
    } else {
        auto sealed = platform::secret_sealer()->seal(doc.giphy.api_key, kGiphyApiKeyPath);
        if (!sealed) return fail("the GIF search key could not be sealed: " + sealed.error());
        value["giphy"]["apiKey"] = std::move(*sealed);
    }
    return value;
}

// A stored value that does not read is kept in a side file before the first
// save replaces it.
Status keep_unreadable_stored(const platform::SettingsStore& store) {
    auto value = store.get(kKey);
    if (!value) return {};
    auto doc = config::streaming_config_from_json_value(*value);
    if (doc) return {};
    return platform::keep_unreadable_value(store, kKey, "streaming", doc.error());
}

}  // namespace

Result<StreamingConfig> load_streaming_config(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto value = (*store)->get(kKey);
    if (!value) return config::default_streaming_config();
    auto doc = read_stored_value(*value);
    if (!doc) return config::default_streaming_config();
    return doc;
}

Status save_streaming_config(const StreamingConfig& doc, app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto previous = (*store)->get(kKey);
    auto value = stored_value(doc, previous);
    if (!value) return fail(value.error());
    if (auto kept = keep_unreadable_stored(**store); !kept) return kept;
    (*store)->set(kKey, std::move(*value));
    if (auto saved = (*store)->save(); !saved) {
        // Put the store back, so that another feature's save does not write
        // what this one reported as not saved.
        if (previous)
            (*store)->set(kKey, std::move(*previous));
        else
            (*store)->remove(kKey);
        return saved;
    }
    return {};
}

StreamingConfig engine_effective_config(app::App& app) {
    StreamingState& state = streaming_state(app);
    {
        std::lock_guard lock(state.config_cache.mu);
        if (state.config_cache.value) return config::clone_streaming_config(*state.config_cache.value);
    }
    auto loaded = load_streaming_config(app);
    StreamingConfig doc = config::seed_streaming_defaults(loaded ? std::move(*loaded) : config::default_streaming_config());
    lens::seed_lens_categories(doc.lenses);
    StreamingConfig cached = config::clone_streaming_config(doc);
    {
        // Only into an empty cache: a document a writer installed while this
        // one loaded is newer than what was read.
        std::lock_guard lock(state.config_cache.mu);
        if (state.config_cache.value) return config::clone_streaming_config(*state.config_cache.value);
        state.config_cache.value = std::move(cached);
    }
    return doc;
}

void engine_set_config(app::App& app, StreamingConfig doc) {
    lens::seed_lens_categories(doc.lenses);
    const lens::LensesConfig lenses = doc.lenses;
    StreamingState& state = streaming_state(app);
    std::optional<StreamingConfig> old;
    {
        std::lock_guard lock(state.config_cache.mu);
        old = std::exchange(state.config_cache.value, std::move(doc));
    }
    old.reset();  // the old document is freed outside the lock

    if (auto hooks = streaming_hooks(app))
        for (const auto& hook : hooks->lenses_installed) hook(app, lenses);
}

namespace {

// Normalise, save and install; the caller holds the writer lock.
Result<StreamingConfig> store_locked(app::App& app, StreamingConfig doc) {
    doc = config::seed_streaming_defaults(std::move(doc));
    // The price groups as installing them would make them, so that what is
    // stored reads back as what is effective.
    lens::seed_lens_categories(doc.lenses);
    if (auto saved = save_streaming_config(doc, app); !saved) return fail(saved.error());
    engine_set_config(app, config::clone_streaming_config(doc));
    return doc;
}

}  // namespace

Result<StreamingConfig> store_streaming_config(app::App& app, StreamingConfig doc) {
    std::lock_guard writer(streaming_state(app).config_writer);
    return store_locked(app, std::move(doc));
}

Result<StreamingConfig> edit_streaming_config(app::App& app, FunctionRef<bool(StreamingConfig&)> edit) {
    std::lock_guard writer(streaming_state(app).config_writer);
    StreamingConfig doc = engine_effective_config(app);
    if (!edit(doc)) return doc;
    return store_locked(app, std::move(doc));
}

Result<lens::LensesConfig> refresh_lens_categories(app::App& app) {
    app::telemetry_tick(app);
    auto doc = edit_streaming_config(app, [&](StreamingConfig& d) {
        const std::vector<lens::LensCategory> before = d.lenses.categories;
        lens::seed_lens_categories(d.lenses);
        return d.lenses.categories != before;
    });
    if (!doc) return fail(doc.error());
    lens::refresh_lens_catalog_cache(app, doc->lenses.categories);
    return std::move(doc->lenses);
}

}  // namespace qivo::streaming::engine
