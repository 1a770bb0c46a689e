#include "streaming/alerts/giphy_announce.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/betting/ledger_commands.hpp"
#include "streaming/betting/manual_markets.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/commands/chat_actions.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/bot_status.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/disconnect.hpp"
#include "streaming/commands/kick_sign_in.hpp"
#include "streaming/commands/ledger_commands.hpp"
#include "streaming/commands/post_commands.hpp"
#include "streaming/commands/streaming_status.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"
#include "streaming/engine/streaming_tick.hpp"

namespace qivo::streaming::commands {

namespace {

// The first GIF command with exactly this id.
const alerts::GiphyCommand* find_giphy_command(const alerts::GiphyConfig& giphy, std::string_view id) {
    for (const auto& command : giphy.commands)
        if (command.id == id) return &command;
    return nullptr;
}

// The GIF plays the front end asks for, and the announcement of the chat
// GIF commands.
void bind_giphy_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    bind_args<GiphyFireManualArgs>(d, "streaming_giphy_fire_manual",
                                   [](CallContext& c, GiphyFireManualArgs args) -> Reply {
                                       (void)alerts::fire_giphy_manual_trigger(c.app(), args.id);
                                       return Answer::null();
                                   });
    bind_args<GiphyTestMediaArgs>(d, "streaming_giphy_test_media", [](CallContext& c, GiphyTestMediaArgs args) {
        return app::to_reply(alerts::giphy_test_media(c.app(), args.url, args.media_type, args.visual));
    });
    d.bind("obs_send_test", [](CallContext& c) -> Reply {
        alerts::fire_giphy_obs_test(c.app());
        return Answer::null();
    });
    d.bind("streaming_giphy_announce_now",
           [](CallContext& c) -> Reply { return app::to_reply(alerts::announce_gif_commands_now(c.app())); });

    // The asynchronous GIF commands, on a copy of the settings taken at the
    // start: a search goes out on the runtime and the command answers when
    // the GIF proxy does, so no thread waits for it.
    bind_args<GiphyTestFireArgs>(d, "streaming_giphy_test_fire", [](CallContext& c, GiphyTestFireArgs args) -> Reply {
        const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
        const alerts::GiphyCommand* command = find_giphy_command(giphy, args.command_id);
        if (!command) return fail("not_found");
        alerts::play_giphy_command_test(c.app(), giphy, command->id, command->pick, command->visual,
                                        std::move(args.term), c.answer_later());
        return Answer::null();
    });
    bind_args<GiphyTestPickArgs>(d, "streaming_giphy_test_pick", [](CallContext& c, GiphyTestPickArgs args) -> Reply {
        const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
        alerts::play_giphy_pick_test(c.app(), giphy, args.pick, args.visual, c.answer_later());
        return Answer::null();
    });
    bind_args<GiphySearchPreviewArgs>(
        d, "streaming_giphy_search_preview", [](CallContext& c, GiphySearchPreviewArgs args) -> Reply {
            const alerts::GiphyConfig giphy = engine::engine_effective_config(c.app()).giphy;
            const alerts::GiphyCommand* command = find_giphy_command(giphy, args.command_id);
            if (!command) return fail("command not found");
            alerts::search_giphy_candidates_async(
                c.app(), alerts::GiphySearchSettings{giphy.api_key, giphy.global_banned_terms}, command->pick,
                args.term, [later = c.answer_later()](auto hits) {
                    if (!hits) return later(fail(alerts::giphy_failure_text(hits.error())));
                    later(Answer::value(*hits));
                });
            return Answer::null();
        });
    bind_args<GiphyResolveArgs>(d, "streaming_giphy_resolve_item", [](CallContext& c, GiphyResolveArgs args) -> Reply {
        const std::string api_key = engine::engine_effective_config(c.app()).giphy.api_key;
        alerts::lookup_giphy_by_id_async(c.app(), api_key, args.id, args.media,
                                         [later = c.answer_later()](alerts::GiphyLookup item) {
                                             if (!item) return later(fail(alerts::giphy_failure_text(item.error())));
                                             later(Answer::value(*item));
                                         });
        return Answer::null();
    });
}

}  // namespace

void bind_streaming_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    bind_args<TwitchBeginArgs>(d, "streaming_twitch_begin_device_flow", [](CallContext& c, TwitchBeginArgs args) {
        return app::to_reply(streaming_twitch_begin_device_flow(c.app(), args));
    });
    d.bind("streaming_twitch_poll_device_flow", [](CallContext& c) -> Reply {
        return Answer::value(streaming_twitch_poll_device_flow(c.app()));
    });
    d.bind("streaming_twitch_cancel_flow", [](CallContext& c) -> Reply {
        streaming_twitch_cancel_flow(c.app());
        return Answer::null();
    });
    bind_args<DisconnectArgs>(d, "streaming_disconnect", [](CallContext& c, DisconnectArgs args) {
        return app::to_reply(streaming_disconnect(c.app(), args.platform, args.identity));
    });
    bind_args<KickBeginArgs>(d, "streaming_kick_begin_auth", [](CallContext& c, KickBeginArgs) {
        return app::to_reply(streaming_kick_begin_auth(c.app()));
    });
    d.bind("streaming_kick_poll_auth",
           [](CallContext& c) -> Reply { return app::to_reply(streaming_kick_poll_auth(c.app())); });
    d.bind("streaming_get_status",
           [](CallContext& c) -> Reply { return Answer::value(streaming_get_status(c.app())); });
    d.bind("streaming_resync_bot_status", [](CallContext& c) -> Reply {
        streaming_resync_bot_status(c.app());
        return Answer::null();
    });
    d.bind("streaming_get_config",
           [](CallContext& c) -> Reply { return Answer::value(engine::engine_effective_config(c.app())); });
    bind_args<SaveConfigArgs>(d, "streaming_save_config", [](CallContext& c, SaveConfigArgs args) {
        return app::to_reply(streaming_save_config(c.app(), std::move(args.config)));
    });
    bind_args<PreviewArgs>(d, "streaming_preview_template", [](CallContext&, PreviewArgs args) -> Reply {
        return Answer::value(streaming_preview_template(args.template_text, args.event, args.streamer));
    });
    bind_args<CrosshairCodeArgs>(d, "streaming_set_crosshair_code", [](CallContext& c, CrosshairCodeArgs args) -> Reply {
        streaming_set_crosshair_code(c.app(), args.code, args.profile);
        return Answer::null();
    });
    bind_args<PostManualArgs>(d, "streaming_post_manual", [](CallContext& c, PostManualArgs args) -> Reply {
        streaming_post_manual(c.app(), args);
        return Answer::null();
    });
    bind_args<PollCreateArgs>(d, "streaming_poll_create", [](CallContext& c, PollCreateArgs args) -> Reply {
        streaming_poll_create(c.app(), args);
        return Answer::null();
    });
    bind_args<PredictionCreateArgs>(d, "streaming_prediction_create",
                                    [](CallContext& c, PredictionCreateArgs args) -> Reply {
                                        streaming_prediction_create(c.app(), args);
                                        return Answer::null();
                                    });
    bind_args<PredictionResolveArgs>(d, "streaming_prediction_resolve",
                                     [](CallContext& c, PredictionResolveArgs args) -> Reply {
                                         streaming_prediction_resolve(c.app(), args);
                                         return Answer::null();
                                     });
    bind_args<std::optional<TestFlashArgs>>(
        d, "streaming_test_flash_raffle", [](CallContext& c, std::optional<TestFlashArgs> args) {
            return app::to_reply(streaming_test_flash_raffle(c.app(), args));
        });
    bind_args<std::optional<ClipNowArgs>>(d, "streaming_clip_now",
                                          [](CallContext& c, std::optional<ClipNowArgs> args) -> Reply {
                                              streaming_clip_now(c.app(), args);
                                              return Answer::null();
                                          });
    d.bind("streaming_last_raffle",
           [](CallContext& c) -> Reply { return Answer::value(bot::last_raffle(c.app())); });
    bind_args<std::optional<RecentActivityArgs>>(
        d, "streaming_recent_activity", [](CallContext& c, std::optional<RecentActivityArgs> args) -> Reply {
            const auto limit = engine::activity_request_limit(args ? args->limit : std::nullopt);
            return Answer::value(engine::recent_activity(c.app(), limit));
        });
    d.bind("streaming_reset_activity", [](CallContext& c) -> Reply {
        engine::reset_activity(c.app());
        return Answer::null();
    });
    d.bind("streaming_viewer_counts", [](CallContext& c) -> Reply {
        return Answer::raw(engine::viewer_counts_json(engine::current_viewer_counts(c.app())));
    });
    bind_ledger_grant_commands(d);
    bind_args<LedgerSetArgs>(d, "streaming_ledger_set", [](CallContext& c, LedgerSetArgs args) -> Reply {
        return Answer::value(betting::streaming_ledger_set(c.app(), args.viewer_key, args.balance));
    });
    bind_args<LedgerBanArgs>(d, "streaming_ledger_ban", [](CallContext& c, LedgerBanArgs args) -> Reply {
        (void)betting::streaming_ledger_ban(c.app(), args.viewer_key, args.banned);
        return Answer::null();
    });
    bind_args<LedgerHistoryArgs>(d, "streaming_ledger_history", [](CallContext& c, LedgerHistoryArgs args) -> Reply {
        return Answer::value(betting::ledger_history(c.app(), args.viewer_key, betting::kLedgerHistoryRows));
    });
    d.bind("streaming_ledger_list",
           [](CallContext& c) -> Reply { return Answer::value(betting::streaming_ledger_list(c.app())); });
    d.bind("streaming_bet_state",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_state_command(c.app())); });
    bind_args<BetManualStartArgs>(d, "streaming_bet_manual_start", [](CallContext& c, BetManualStartArgs args) {
        return app::to_reply(betting::streaming_bet_manual_start(c.app(), args.id));
    });
    d.bind("streaming_bet_manual_lock",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_manual_lock(c.app())); });
    bind_args<BetManualResolveArgs>(d, "streaming_bet_manual_resolve", [](CallContext& c, BetManualResolveArgs args) {
        return app::to_reply(betting::streaming_bet_manual_resolve(c.app(), args.option));
    });
    d.bind("streaming_bet_manual_cancel",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_manual_cancel(c.app())); });
    bind_args<BetCancelMarketArgs>(d, "streaming_bet_cancel_market", [](CallContext& c, BetCancelMarketArgs args) {
        return app::to_reply(betting::streaming_bet_cancel_market(c.app(), args.id));
    });
    bind_post_commands(d);
    bind_args<EffectsPanicArgs>(d, "streaming_effects_panic", [](CallContext& c, EffectsPanicArgs args) -> Reply {
        engine::set_effects_panic(c.app(), args.on);
        return Answer::null();
    });
    d.bind("streaming_effects_status", [](CallContext& c) -> Reply {
        return Answer::value(engine::current_effects_status(c.app()));
    });
    d.bind("obs_send_test_effect", [](CallContext& c) -> Reply {
        return Answer::boolean(engine::obs_send_test_effect(c.app()));
    });
    bind_giphy_commands(d);
}

}  // namespace qivo::streaming::commands
