#pragma once
// Whether the chat bot and the engine may post to a platform now.
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct PlatformOutputs;
}

namespace qivo::streaming::bot {

// The platform's chat output is on in the configuration's `outputs` and the
// platform is connected (Twitch: a streamer sign-in and a client id; Kick: a
// stored sign-in with a token). Any read failure gives false.
bool platform_output_ready(app::App& app, const config::PlatformOutputs& outputs, config::PlatformId platform);

}  // namespace qivo::streaming::bot
