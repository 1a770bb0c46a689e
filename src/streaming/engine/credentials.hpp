#pragma once
// The stored accounts' credentials, ready for a platform request: each asks
// for a renewal first when the stored token is due (token_refresh.hpp).
#include <functional>
#include <optional>

#include "streaming/clients/account_status.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// Credentials for the platform clients. A token within 300 s of its expiry
// is renewed first; none when it could not be.
std::optional<TwitchCredentials> twitch_streamer_credentials(app::App& app);
// The same without waiting for a renewal: `done` runs at once when none is
// needed, else on the runtime when it is over.
void twitch_streamer_credentials_async(app::App& app,
                                       std::function<void(std::optional<TwitchCredentials>)> done);
// The streamer's credentials, sent as the bot when `as_bot` and a usable
// bot account is stored; none without a usable streamer account.
std::optional<TwitchChatCredentials> twitch_chat_credentials(app::App& app, bool as_bot);
std::optional<KickCredentials> kick_credentials(app::App& app);
// The same without waiting for a renewal (see twitch_streamer_credentials_async).
void kick_credentials_async(app::App& app, std::function<void(std::optional<KickCredentials>)> done);

}  // namespace qivo::streaming::engine
