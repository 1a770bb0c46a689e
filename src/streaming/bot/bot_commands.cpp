#include "streaming/bot/bot_commands.hpp"

#include "app/dispatcher.hpp"
#include "streaming/bot/poke_tick.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::bot {

void bind_chat_bot_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    d.bind("streaming_test_raffle", [](CallContext& c) -> Reply {
        return app::to_reply(streaming_test_raffle(c.app(), engine::engine_effective_config(c.app())));
    });
    d.bind("streaming_test_poke", [](CallContext& c) -> Reply {
        return app::to_reply(streaming_test_poke(c.app(), engine::engine_effective_config(c.app())));
    });
}

}  // namespace qivo::streaming::bot
