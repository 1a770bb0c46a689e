#pragma once
// A connected streaming account as the usage report names it.
#include <string>

#include "core/json_record.hpp"

namespace qivo::app {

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

}  // namespace qivo::app
