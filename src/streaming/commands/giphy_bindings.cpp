/*
 * Binds the front end's GIF commands. The manual trigger, the media test, the OBS test and the
 * announcement reply straight from their handlers; the test plays, the search preview and the
 * look-up by id pass a deferred answer on and return null at once. Those that name a saved command
 * look it up in a local copy of the effective settings, and an unknown id fails before a deferred
 * answer is taken.
 */
#include "streaming/alerts/giphy_announce.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::commands {

namespace {

// The first GIF command with exactly this id.
const alerts::GiphyCommand* find_giphy_command(const alerts::GiphyConfig& giphy, std::string_view id) {
    // The result points into `giphy.commands`, so it is valid only while that configuration object
    // lives and its list is unchanged. With duplicate ids the earlier entry wins.
    for (const auto& command : giphy.commands)
        if (command.id == id) return &command;
    return nullptr;
}

}  // namespace

void bind_giphy_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    bind_args<GiphyFireManualArgs>(d, "streaming_giphy_fire_manual",
                                   [](CallContext& c, GiphyFireManualArgs args) -> Reply {
                                       // Whether it fired, so the window never says it did when it
                                       // was off, unsaved or cooling down; the shortcuts ignore it.
                                       return Answer::boolean(alerts::fire_giphy_manual_trigger(c.app(), args.id));
                                   });
    bind_args<GiphyTestMediaArgs>(d, "streaming_giphy_test_media", [](CallContext& c, GiphyTestMediaArgs args) {
        return app::to_reply(alerts::giphy_test_media(c.app(), args.url, args.media_type, args.visual));
    });
    d.bind("obs_send_test", [](CallContext& c) -> Reply {
        // The test reports no outcome here, so the null answer means only that it was asked for.
        alerts::fire_giphy_obs_test(c.app());
        return Answer::null();
    });
    d.bind("streaming_giphy_announce_now",
           [](CallContext& c) -> Reply { return app::to_reply(alerts::announce_gif_commands_now(c.app())); });

    // The asynchronous GIF commands, on a copy of the settings taken at the
    // start: a search goes out on the runtime and the command answers when
    // the GIF proxy does, so no thread waits for it.
    bind_args<GiphyTestFireArgs>(d, "streaming_giphy_test_fire", [](CallContext& c, GiphyTestFireArgs args) -> Reply {
        // Kept in a named local because `command` points into it; searching a temporary
        // configuration would leave that pointer dangling.
        const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
        const alerts::GiphyCommand* command = find_giphy_command(giphy, args.command_id);
        // This command answers the code "not_found", while the search preview answers "command not
        // found" for the same case, so a caller matching on the text must tell them apart.
        if (!command) return fail("not_found");
        alerts::play_giphy_command_test(c.app(), giphy, command->id, command->pick, command->visual,
                                        std::move(args.term), c.answer_later());
        return Answer::null();
    });
    bind_args<GiphyTestPickArgs>(d, "streaming_giphy_test_pick", [](CallContext& c, GiphyTestPickArgs args) -> Reply {
        const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
        // The pick and the visual come from the arguments, so no saved command has to exist; the
        // settings supply the rest.
        alerts::play_giphy_pick_test(c.app(), giphy, args.pick, args.visual, c.answer_later());
        return Answer::null();
    });
    bind_args<GiphySearchPreviewArgs>(
        d, "streaming_giphy_search_preview", [](CallContext& c, GiphySearchPreviewArgs args) -> Reply {
            const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
            const alerts::GiphyCommand* command = find_giphy_command(giphy, args.command_id);
            if (!command) return fail("command not found");
            // The search gets the key and the banned terms from the settings, the pick from the
            // saved command and the term from the caller. The callback captures nothing but the
            // deferred answer, since `giphy`, `command` and `args` end with the handler.
            alerts::search_giphy_candidates_async(
                c.app(), alerts::GiphySearchSettings{giphy.api_key, giphy.global_banned_terms}, command->pick,
                args.term, [later = c.answer_later()](auto hits) {
                    // The error is turned into display text here, so the front end receives a
                    // sentence rather than the error value.
                    if (!hits) return later(fail(alerts::giphy_failure_text(hits.error())));
                    later(Answer::value(*hits));
                });
            return Answer::null();
        });
    bind_args<GiphyResolveArgs>(d, "streaming_giphy_resolve_item", [](CallContext& c, GiphyResolveArgs args) -> Reply {
        // Only the key is needed from the settings, so it alone is copied out of the temporary
        // configuration.
        const std::string api_key = engine::engine_effective_config(c.app()).giphy.api_key;
        alerts::lookup_giphy_by_id_async(c.app(), api_key, args.id, args.media,
                                         [later = c.answer_later()](alerts::GiphyLookup item) {
                                             if (!item) return later(fail(alerts::giphy_failure_text(item.error())));
                                             later(Answer::value(*item));
                                         });
        return Answer::null();
    });
}

}  // namespace qivo::streaming::commands
