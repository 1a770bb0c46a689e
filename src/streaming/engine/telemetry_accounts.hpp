#pragma once
// The connected streaming accounts, as the usage report names them.
#include <optional>
#include <string>
#include <vector>

#include "app/usage_account.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

using app::TelemetryAccount;

// The stored accounts with an access token, Twitch streamer, Twitch bot,
// then Kick; none when the stored accounts cannot be read.
std::optional<std::vector<TelemetryAccount>> telemetry_accounts(app::App& app);

}  // namespace qivo::streaming::engine
