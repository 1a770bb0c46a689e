#include "streaming/commands/twitch_device_flow.hpp"

namespace qivo::streaming::commands {

// The Twitch sign-in belongs to the chat platforms; until they are built no
// flow can start, so none is ever in progress.

Result<DeviceFlowStart> streaming_twitch_begin_device_flow(app::App&, const TwitchBeginArgs&) {
    return fail("Twitch sign-in is not available in this build yet");
}

AuthPollResult streaming_twitch_poll_device_flow(app::App&) {
    return AuthPollResult{"error", std::nullopt, "no authorization in progress"};
}

}  // namespace qivo::streaming::commands
