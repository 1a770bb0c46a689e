#pragma once
// The effective streaming configuration: read from the settings store on
// first use, normalised, kept in the streaming state, and handed out as a
// deep copy to every reader, so no one holds the cache lock while working.
//
// Every writer normalises the document (seed_streaming_defaults), saves it
// with save_streaming_config and only on success installs a copy with
// engine_set_config; a failed save leaves the file, the store and the
// effective document as they were. store_streaming_config runs those steps,
// and edit_streaming_config a read-edit-save, both under the one writer lock,
// so the document saved last is the one installed and no writer's edit of an
// older copy overwrites a newer save.
#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// The settings key path the GIF search key is sealed under.
inline constexpr std::string_view kGiphyApiKeyPath = "streamingConfig.giphy.apiKey";

// A copy of the effective document that the caller owns. Never fails: with
// nothing usable stored, the normalised defaults. The first load installs
// only into an empty cache, so a writer's save that lands meanwhile wins.
config::StreamingConfig engine_effective_config(app::App& app);

// Makes `config` (complete and normalised, already saved) the effective
// document, then hands its lens settings to the hooks registered for an
// installed document, in their order (streaming_hooks.hpp; at set-up: the
// lens pages, the virtual camera, the lens relay and the OBS layout).
void engine_set_config(app::App& app, config::StreamingConfig config);

// The stored document, or the defaults when none is stored or it does not
// read; an error only when the settings store cannot be opened. The GIF
// search key comes back unsealed.
Result<config::StreamingConfig> load_streaming_config(app::App& app);

// Stores the document under "streamingConfig" and writes the settings file,
// the GIF search key sealed (a stored key that did not open and is still
// empty is written back as it was stored). A stored value that did not read
// is first kept in a side file. On a failure the store keeps its earlier
// value. Writers go through store_streaming_config or edit_streaming_config.
Status save_streaming_config(const config::StreamingConfig& config, app::App& app);

// Normalises the document, saves it and installs a copy; the normalised
// document, or the save's error (nothing installed).
Result<config::StreamingConfig> store_streaming_config(app::App& app, config::StreamingConfig config);

// A writer that changes the effective document: under the writer lock,
// `edit` changes a copy of it and answers whether it changed anything; a
// changed copy is stored as store_streaming_config does. The document as it
// now stands, or the save's error (nothing installed).
Result<config::StreamingConfig> edit_streaming_config(app::App& app,
                                                      FunctionRef<bool(config::StreamingConfig&)> edit);

// The blocking body of the lens price-group refresh: re-derives the price
// groups from the remote lens catalogue and stores the document when they
// changed; the lens settings of the effective document, or the save's error.
Result<lens::LensesConfig> refresh_lens_categories(app::App& app);

}  // namespace qivo::streaming::engine
