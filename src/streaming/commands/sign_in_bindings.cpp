/*
 * Connects the front end's sign-in command names to the Twitch, Kick and disconnect operations.
 * Handlers with input go through bind_args, which hands them a decoded record; the others are
 * bound directly on the dispatcher. Each passes the app from its call context to one operation and
 * turns the result into a reply.
 */
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/disconnect.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/commands/kick_sign_in.hpp"
#include "streaming/commands/twitch_device_flow.hpp"

namespace qivo::streaming::commands {

void bind_sign_in_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    bind_args<TwitchBeginArgs>(d, "streaming_twitch_begin_device_flow", [](CallContext& c, TwitchBeginArgs args) {
        return app::to_reply(streaming_twitch_begin_device_flow(c.app(), args));
    });
    // A failed poll still answers with a value, since the failure travels inside it as status
    // "error".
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
    // The record is decoded but not read: the Kick sign-in starts from the app alone.
    bind_args<KickBeginArgs>(d, "streaming_kick_begin_auth", [](CallContext& c, KickBeginArgs) {
        return app::to_reply(streaming_kick_begin_auth(c.app()));
    });
    d.bind("streaming_kick_poll_auth",
           [](CallContext& c) -> Reply { return app::to_reply(streaming_kick_poll_auth(c.app())); });
}

}  // namespace qivo::streaming::commands
