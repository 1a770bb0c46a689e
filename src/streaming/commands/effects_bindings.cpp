/*
 * Binds the effects panic switch, the effects status and the OBS test, which answer straight from
 * their handlers, and a Twitch reward listing, which answers later. The listing runs in two
 * asynchronous steps, first the streamer's credentials and then the request made with them, and
 * hands one deferred answer down the chain.
 */
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/engine/credentials.hpp"
#include "streaming/engine/effects_player.hpp"

namespace qivo::streaming::commands {

void bind_effects_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    bind_args<EffectsPanicArgs>(d, "streaming_effects_panic", [](CallContext& c, EffectsPanicArgs args) -> Reply {
        engine::set_effects_panic(c.app(), args.on);
        return Answer::null();
    });
    d.bind("streaming_effects_status", [](CallContext& c) -> Reply {
        return Answer::value(engine::current_effects_status(c.app()));
    });
    // The channel's channel-point rewards, for mapping one to an effect.
    d.bind("streaming_twitch_rewards", [](CallContext& c) -> Reply {
        // The callback holds the app and the deferred answer but not `c`, so it does not depend on
        // the call context after the handler has returned.
        engine::twitch_streamer_credentials_async(
            c.app(), [&app = c.app(), later = c.answer_later()](std::optional<engine::TwitchCredentials> credentials) {
                if (!credentials) return later(fail(std::string("twitch not connected")));
                // `later` is copied into the inner callback, which can outlive this one.
                chat::twitch_list_rewards(app, credentials->access_token, credentials->client_id,
                                          credentials->user_id, [later](chat::RewardList rewards) {
                                              if (!rewards) return later(fail(std::move(rewards.error())));
                                              later(Answer::value(*rewards));
                                          });
            });
        // Not the result: the rewards or the failure text go out through `later`.
        return Answer::null();
    });
    d.bind("obs_send_test_effect", [](CallContext& c) -> Reply {
        return Answer::boolean(engine::obs_send_test_effect(c.app()));
    });
}

}  // namespace qivo::streaming::commands
