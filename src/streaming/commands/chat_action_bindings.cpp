/*
 * Binds the hands-on chat commands to their wire names. The post, poll and prediction handlers
 * answer null once the call returns, so null says nothing about whether the input was queued or
 * dropped. The raffle and clip handlers answer with what their calls return.
 */
#include "streaming/bot/engage.hpp"
#include "streaming/commands/chat_actions.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"

namespace qivo::streaming::commands {

void bind_chat_action_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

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
    // The record as a whole is optional: with none given, the command opens the raffle for "ace".
    // app::to_reply is needed because the command returns a Result, which can hold a failure
    // instead of the platform list.
    bind_args<std::optional<TestFlashArgs>>(
        d, "streaming_test_flash_raffle", [](CallContext& c, std::optional<TestFlashArgs> args) {
            return app::to_reply(streaming_test_flash_raffle(c.app(), args));
        });
    // Without a record or a platform the clip is asked of all platforms. A refusal is an entry in
    // the returned list, so the reply itself is a plain value.
    bind_args<std::optional<ClipNowArgs>>(d, "streaming_clip_now",
                                          [](CallContext& c, std::optional<ClipNowArgs> args) -> Reply {
                                              return Answer::value(streaming_clip_now(c.app(), args));
                                          });
    d.bind("streaming_last_raffle",
           [](CallContext& c) -> Reply { return Answer::value(bot::last_raffle(c.app())); });
}

}  // namespace qivo::streaming::commands
