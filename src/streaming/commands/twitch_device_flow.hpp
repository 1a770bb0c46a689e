#pragma once
// The Twitch device flow of the streaming commands: sign-in with a code that
// the user enters on Twitch's page. The dispatcher answers both commands
// with these operations.
#include "app/dispatcher.hpp"

namespace qivo::streaming::commands {

// `streaming_twitch_begin_device_flow`: reads `args` (TwitchBeginArgs) from
// the call and starts the flow; answers {userCode, verificationUri,
// expiresIn, interval} or a failure text.
app::Reply twitch_begin_device_flow(app::CallContext& call);

// `streaming_twitch_poll_device_flow`: no arguments; answers the flow's
// state or a failure text.
app::Reply twitch_poll_device_flow(app::CallContext& call);

}  // namespace qivo::streaming::commands
