#include "streaming/commands/twitch_device_flow.hpp"

namespace qivo::streaming::commands {

// The Twitch sign-in belongs to the chat platforms; until they are built
// there is no flow to start or poll.
namespace {
constexpr const char* kUnavailable = "Twitch sign-in is not available in this build yet";
}

app::Reply twitch_begin_device_flow(app::CallContext&) { return fail(kUnavailable); }

app::Reply twitch_poll_device_flow(app::CallContext&) { return fail(kUnavailable); }

}  // namespace qivo::streaming::commands
