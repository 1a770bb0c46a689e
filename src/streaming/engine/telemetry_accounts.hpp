#pragma once
// The connected streaming accounts, as the usage report names them.
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

struct TelemetryAccount {
    std::string platform;  // "twitch" or "kick"
    std::string identity;  // "streamer" or "bot"
    std::string login;
    bool is_affiliate = false;
    bool expired = false;
};
constexpr auto json_record(const TelemetryAccount*) {
    using R = TelemetryAccount;
    return qivo::record("TelemetryAccount", qivo::required("platform", &R::platform),
                        qivo::required("identity", &R::identity), qivo::required("login", &R::login),
                        qivo::required("isAffiliate", &R::is_affiliate), qivo::required("expired", &R::expired));
}

// The stored accounts with an access token, Twitch streamer, Twitch bot,
// then Kick; none when the stored accounts cannot be read.
std::optional<std::vector<TelemetryAccount>> telemetry_accounts(app::App& app);

}  // namespace qivo::streaming::engine
