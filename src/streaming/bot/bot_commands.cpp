/*
 * Registers the chat bot's front-end commands with the dispatcher, the leaderboard's included. The
 * two test commands run at once on the effective configuration as it is at the time of the call,
 * and the flash state is answered as a value. Locking or cancelling a prediction only queues a job
 * for the engagement side.
 */
#include "streaming/bot/bot_commands.hpp"

#include "app/dispatcher.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/bot/flash_raffles.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/bot/poke_tick.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::bot {

void bind_chat_bot_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    bind_leaderboard_commands(d);
    d.bind("streaming_test_raffle", [](CallContext& c) -> Reply {
        return app::to_reply(streaming_test_raffle(c.app(), engine::engine_effective_config(c.app())));
    });
    d.bind("streaming_test_poke", [](CallContext& c) -> Reply {
        return app::to_reply(streaming_test_poke(c.app(), engine::engine_effective_config(c.app())));
    });
    d.bind("streaming_flash_state",
           [](CallContext& c) -> Reply { return app::Answer::value(streaming_flash_state(c.app())); });
    // The null answer means that the job was queued; how it ends is not reported to the caller.
    d.bind("streaming_prediction_lock", [](CallContext& c) -> Reply {
        enqueue_engagement_job(c.app(), LockPredictionJob{true});
        return app::Answer::null();
    });
    d.bind("streaming_prediction_cancel", [](CallContext& c) -> Reply {
        enqueue_engagement_job(c.app(), CancelPredictionJob{true});
        return app::Answer::null();
    });
}

}  // namespace qivo::streaming::bot
