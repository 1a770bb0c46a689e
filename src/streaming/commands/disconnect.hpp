#pragma once
// The command that forgets stored platform accounts.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

// "kick" forgets the Kick account; "twitch" the bot account with the
// identity "bot", the streamer's with "streamer", both Twitch accounts with
// any other identity or none. Any other platform fails with "unknown
// platform '<platform>'" and changes nothing. Nothing is sent to the
// platforms; the status of what is now stored is answered.
Result<engine::AuthStatus> streaming_disconnect(app::App& app, std::string_view platform,
                                                const std::optional<std::string>& identity);

}  // namespace qivo::streaming::commands
