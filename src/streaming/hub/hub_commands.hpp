#pragma once
// The front-end commands of the viewers' hub: the link's state, the hub's
// latest statistics, the command catalogue, the hub settings (read and
// saved) and the raw lens lists of the streamer's own hub screen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/engine/lens_lookup.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::hub {

struct HubInfo {
    std::optional<std::string> handle;
    std::optional<std::string> public_url;
    bool relay_connected = false;
    // The last announcement held back while the hub was not connected:
    // "match_start" or "interval", and when (Unix seconds).
    std::optional<std::string> announce_held;
    std::optional<std::int64_t> announce_held_at;
    // What the link does now: "unavailable" (the hub is not offered to this
    // installation), "off" (switched off in the hub settings), "no_account"
    // (no Twitch or Kick account signed in), "connecting", "connected", or
    // "waiting" (to try again after a failure, at `retryAt`, Unix seconds).
    std::string link = "off";
    // The last failure's text, until a session connects again.
    std::optional<std::string> last_error;
    std::optional<std::int64_t> retry_at;
};
constexpr auto json_record(const HubInfo*) {
    using R = HubInfo;
    return qivo::record("HubInfo", qivo::required("handle", &R::handle), qivo::required("publicUrl", &R::public_url),
                        qivo::required("relayConnected", &R::relay_connected),
                        qivo::required("announceHeld", &R::announce_held),
                        qivo::required("announceHeldAt", &R::announce_held_at), qivo::required("link", &R::link),
                        qivo::required("lastError", &R::last_error), qivo::required("retryAt", &R::retry_at));
}

struct HubLensCatalog {
    std::vector<lens::HubLensEntry> catalog;
    std::vector<lens::HubLensCommandEntry> commands;
    std::string currency_name;
};
constexpr auto json_record(const HubLensCatalog*) {
    using R = HubLensCatalog;
    return qivo::record("HubLensCatalog", qivo::required("catalog", &R::catalog),
                        qivo::required("commands", &R::commands), qivo::required("currencyName", &R::currency_name));
}

HubInfo streaming_hub_info(app::App& app);
HubLensCatalog streaming_hub_lens_catalog(app::App& app);

void bind_hub_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::hub
