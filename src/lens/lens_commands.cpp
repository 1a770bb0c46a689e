/*
 * Carries out the streamer's pin, test-fire and name look-up commands and binds them to their
 * dispatcher names. A pin change is saved through edit_streaming_config first, and the pages hear
 * of it only once that has handed back a document, so they are not told of a pin that failed to
 * save. A test fire checks for a page and then hands its pick to fire_lens, which answers whether
 * the lens went out; the page's own verdict comes later as an event. Both pinning and looking up a
 * name read the lens catalog afresh.
 */
#include "lens/lens_commands.hpp"

#include "app/app.hpp"
#include "core/text.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_usage.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"
#include "streaming/engine/lens_lookup.hpp"

namespace qivo::lens {

namespace {

namespace config = streaming::config;
namespace engine = streaming::engine;
using streaming::commands::bind_args;
using streaming::commands::EffectTestFireArgs;
using streaming::commands::LensResolveNameArgs;
using streaming::commands::LensSetPinArgs;
using streaming::commands::LensTestFireArgs;

// Preview pages count as much as lens pages here. The two counters are read one after the other,
// so the answer is only a moment's view; fire_lens makes the same check again before it sends.
bool page_connected(app::App& app) {
    auto hub = app.states().get<LensHub>();
    return hub && hub->clients.load() + hub->previews.load() > 0;
}

}  // namespace

Status streaming_lenses_clear(app::App& app) {
    // The read, the edit and the save are one step under the writer lock,
    // so no other save made meanwhile is undone.
    auto doc = engine::edit_streaming_config(app, [](config::StreamingConfig& d) {
        // Either id alone counts as a pin, so a group id left beside an empty lens id is still
        // removed.
        if (d.lenses.pinned_lens_id.empty() && d.lenses.pinned_group_id.empty()) return false;
        d.lenses.pinned_lens_id.clear();
        d.lenses.pinned_group_id.clear();
        return true;
    });
    if (!doc) return fail(std::move(doc.error()));
    broadcast_lens_pin(app, "", "");
    broadcast_lens_clear(app);
    return {};
}

Status streaming_lenses_set_pin(app::App& app, std::string_view lens_id, std::string_view group_id) {
    auto doc = engine::edit_streaming_config(app, [&](config::StreamingConfig& d) {
        // Blank input trims to an empty id, so " " for both arguments stores no pin at all.
        d.lenses.pinned_lens_id = std::string(trim_ws(lens_id));
        d.lenses.pinned_group_id = std::string(trim_ws(group_id));
        return true;
    });
    if (!doc) return fail(std::move(doc.error()));
    // From here on the saved document is used, not the arguments: the pages and the usage count
    // get the trimmed ids. An empty lens id still goes out to the pages but counts no use.
    const LensesConfig& lenses = doc->lenses;
    broadcast_lens_pin(app, lenses.pinned_lens_id, lenses.pinned_group_id);
    if (!lenses.pinned_lens_id.empty()) {
        const std::string name =
            lens_display_name(lenses, load_lens_catalog(app), lenses.pinned_lens_id);
        record_lens_usage(app, lenses.pinned_lens_id, name);
    }
    return {};
}

Status streaming_lenses_test_fire(app::App& app, const std::optional<std::string>& id,
                                  const std::optional<std::string>& request_id) {
    if (!page_connected(app)) return fail(std::string(kCamOfflineText));
    // A view into `id`, which outlives it; the pick below takes its own copy. " abc " asks for the
    // lens "abc", while a blank or absent id asks for a draw from the whole catalog.
    const std::string_view wanted = id ? trim_ws(*id) : std::string_view{};
    const LensPick pick = wanted.empty()
                                    ? LensPick{LensPickKind::random_category, "", ""}
                                    : LensPick{LensPickKind::specific, std::string(wanted), ""};
    // The test key also serves as the memory of the last lens drawn, so two random tests in a row
    // give different lenses when there is a choice. Success means the lens was sent; the outcome
    // follows in "lens:fire_result", carrying `request_id`.
    if (!fire_lens(app, kTestLensKey, pick, kTestLensDurationMs, LensFireKind::Test, kTestLensKey,
                         request_id))
        return fail(std::string(kNoResultText));
    return {};
}

std::optional<LensNameMatch> streaming_lenses_resolve_name(app::App& app, std::string_view typed) {
    const auto config = engine::engine_effective_config(app);
    return match_lens_by_name(config.lenses, load_lens_catalog(app), typed);
}

void bind_lens_effect_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("streaming_lenses_clear", [](CallContext& c) { return app::to_reply(streaming_lenses_clear(c.app())); });
    bind_args<LensSetPinArgs>(d, "streaming_lenses_set_pin", [](CallContext& c, LensSetPinArgs args) {
        return app::to_reply(streaming_lenses_set_pin(c.app(), args.lens_id, args.group_id));
    });
    bind_args<EffectTestFireArgs>(d, "streaming_effect_test_fire", [](CallContext& c, EffectTestFireArgs args) {
        return app::to_reply(engine::effect_test_fire(c.app(), args.spec_id));
    });
    bind_args<LensTestFireArgs>(d, "streaming_lenses_test_fire", [](CallContext& c, LensTestFireArgs args) {
        return app::to_reply(streaming_lenses_test_fire(c.app(), args.id, args.request_id));
    });
    bind_args<LensResolveNameArgs>(d, "streaming_lenses_resolve_name",
                                   [](CallContext& c, LensResolveNameArgs args) -> Reply {
                                       auto match = streaming_lenses_resolve_name(c.app(), args.typed);
                                       // No match is a normal answer of null, not a failure.
                                       if (!match) return Answer::null();
                                       return Answer::value(*match);
                                   });
    // Asynchronous: the dispatcher runs it on its blocking pool already, so
    // the refresh runs inline.
    d.bind("streaming_lenses_refresh_categories",
           [](CallContext& c) { return app::to_reply(engine::refresh_lens_categories(c.app())); });
}

}  // namespace qivo::lens
