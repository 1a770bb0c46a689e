#pragma once
// The front-end commands of the deck companion: the address to open on a
// phone, the switch, a new token, the approved devices, the answer to a
// forwarded press and the number of open device connections.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::hub {

struct DeckCompanionConfig {
    bool enabled = false;
    std::uint16_t port = 0;
    std::string url;
    std::string token;
    bool lan_mode = false;
    std::optional<std::string> lan_ip;
    std::uint64_t clients = 0;
};
constexpr auto json_record(const DeckCompanionConfig*) {
    using R = DeckCompanionConfig;
    return qivo::record("DeckCompanionConfig", qivo::required("enabled", &R::enabled), qivo::required("port", &R::port),
                        qivo::required("url", &R::url), qivo::required("token", &R::token),
                        qivo::required("lanMode", &R::lan_mode), qivo::required("lanIp", &R::lan_ip),
                        qivo::required("clients", &R::clients));
}

// "http://{host}:{port}/deck?token={token}": the LAN address in LAN mode when
// one is found, else 127.0.0.1.
Result<DeckCompanionConfig> deck_companion_get_config(app::App& app);
// Open connections keep working either way; only new ones are tested.
Status deck_companion_set_enabled(app::App& app, bool enabled);
// The new token; when none can be made, the failure and the old token stays.
Result<std::string> deck_companion_regenerate_token(app::App& app);
// Replaces the approved set, tells every connected device its approval,
// asks the front end for the layout again and announces the device list.
Status deck_companion_set_approved(app::App& app, const std::vector<std::string>& ids);
// "press_result" {ok, pageId, slotIndex} to the connections of the device.
Status deck_companion_ack(app::App& app, std::string_view device_id, std::string_view page_id,
                          std::uint64_t slot_index, bool ok);
// Open device connections (a device with two pages counts twice).
Result<std::uint64_t> deck_companion_count(app::App& app);

void bind_deck_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::hub
