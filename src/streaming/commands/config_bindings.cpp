#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/commands/streaming_status.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::commands {

void bind_config_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    d.bind("streaming_get_config",
           [](CallContext& c) -> Reply { return Answer::value(engine::engine_effective_config(c.app())); });
    bind_args<SaveConfigArgs>(d, "streaming_save_config", [](CallContext& c, SaveConfigArgs args) -> Reply {
        // The window sends the whole document back: one that names none of
        // its parts is a lost draft, never a wish for every default.
        const auto doc = record_field_value<SaveConfigArgs>(JsonView(c.json(kArgsKey)), "config");
        if (auto whole = c.require_whole<config::StreamingConfig>(kArgsKey, doc.value_or(JsonView(c.json(kArgsKey))),
                                                                  "args.config");
            !whole)
            return fail(std::move(whole.error()));
        return app::to_reply(streaming_save_config(c.app(), std::move(args.config)));
    });
}

}  // namespace qivo::streaming::commands
