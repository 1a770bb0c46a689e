/*
 * Carries out the commands that read the account status, save the configuration, preview a
 * template and set the crosshair share. Saving goes through the shared configuration writer first
 * and touches the lens catalogue and effects status only after it succeeds. The preview changes no
 * app state, and the crosshair share is kept in the streaming state under its own lock.
 */
#include "streaming/commands/streaming_status.hpp"

#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::commands {

engine::AuthStatus streaming_get_status(app::App& app) {
    // An unreadable store is replaced by an empty key record, so the caller gets a snapshot in
    // either case.
    auto record = engine::read_streaming_store_key(app);
    return engine::auth_status_snapshot(record ? *record : engine::StreamingStoreKey{}, engine::store_now(app));
}

Result<config::StreamingConfig> streaming_save_config(app::App& app, config::StreamingConfig doc) {
    // Normalised and completed inside the writer, so the document saved,
    // installed and answered is one.
    auto saved = engine::edit_streaming_config(app, [&](config::StreamingConfig& current) {
        // The incoming document replaces the current one whole; nothing is merged from the old
        // configuration.
        current = config::seed_streaming_defaults(std::move(doc));
        lens::seed_lens_categories(current.lenses);
        return true;
    });
    if (!saved) return fail(std::move(saved.error()));
    // Reads the categories from the saved document, because doc has been moved from and lacks the
    // seeded groups.
    lens::refresh_lens_catalog_cache(app, saved->lenses.categories);
    engine::publish_effects_status(app);
    return saved;
}

std::string streaming_preview_template(std::string_view tmpl, std::string_view event,
                                       const std::optional<std::string>& streamer) {
    const auto trigger = config::parse_trigger_event(event).value_or(config::TriggerEvent::triple_kill);
    game::EventContext context = config::sample_event_context(trigger);
    // An empty name counts as none given and keeps the sample streamer.
    if (streamer && !streamer->empty()) context.streamer = *streamer;
    return config::render_template(tmpl, context);
}

void streaming_set_crosshair_code(app::App& app, const std::optional<std::string>& code,
                                  const std::optional<std::string>& profile) {
    // Built before the lock is taken, so the lock covers only the final move. A code of spaces
    // leaves the value empty and thereby clears the share, even when a profile is given.
    std::optional<engine::CrosshairCode> value;
    if (code) {
        const std::string_view trimmed = trim_ws(*code);
        if (!trimmed.empty()) value = engine::CrosshairCode{profile.value_or(""), std::string(trimmed)};
    }
    auto& part = engine::streaming_state(app).crosshair_code;
    std::lock_guard lock(part.mu);
    part.value = std::move(value);
}

}  // namespace qivo::streaming::commands
