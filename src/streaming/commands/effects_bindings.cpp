#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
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
    d.bind("obs_send_test_effect", [](CallContext& c) -> Reply {
        return Answer::boolean(engine::obs_send_test_effect(c.app()));
    });
}

}  // namespace qivo::streaming::commands
