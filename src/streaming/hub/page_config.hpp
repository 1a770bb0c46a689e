#pragma once
// The configuration the viewers' hub page is rendered from: texts, theme and
// sections, the streamer's channels, how viewers earn the currency, the
// commands they can use, the panels that are on and the lens catalogue.
// Its JSON text is byte-stable while nothing changes (sorted keys, lists in
// configuration order), so the hub session can compare texts.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::hub {

// The whole page configuration from the effective configuration, the HUD
// settings, the connected logins, the lens catalogue and the lens hub.
nlohmann::json build_hub_page_config(app::App& app, const config::StreamingConfig& config);

// The chat commands, then the GIF commands, that the page lists: enabled and
// not hidden by the page's command overrides, in stored order.
std::vector<nlohmann::json> streaming_hub_catalog(const config::StreamingConfig& config);

// One listed command.
nlohmann::json hub_command_entry(std::string_view id, std::string_view trigger, std::uint32_t cost,
                                 std::string_view currency_name, config::CommandPermission permission,
                                 std::uint32_t cooldown_seconds, std::string_view kind, bool needs_term);

}  // namespace qivo::streaming::hub
