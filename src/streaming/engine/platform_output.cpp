/*
 * Joins a platform's output switch with its connection state.
 */
#include "streaming/engine/platform_output.hpp"

#include "streaming/config/trigger_rule.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::streaming::bot {

bool platform_output_ready(app::App& app, const config::PlatformOutputs& outputs, config::PlatformId platform) {
    // Any value but Twitch counts as Kick; a switched-off output skips the connection check.
    if (platform == config::PlatformId::Twitch) return outputs.twitch && engine::twitch_streamer_connected(app);
    return outputs.kick && engine::kick_connected(app);
}

}  // namespace qivo::streaming::bot
