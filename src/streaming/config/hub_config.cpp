/*
 * Builds the hub's default settings from the member initializers; a fresh HubConfig gets its
 * section list here, because its `sections` initializer calls the function that numbers
 * kHubSectionIds by array position.
 */
#include "streaming/config/hub_config.hpp"

namespace qivo::streaming::config {

std::vector<HubSection> default_hub_sections() {
    std::vector<HubSection> out;
    out.reserve(std::size(kHubSectionIds));
    std::int64_t order = 0;
    for (std::string_view id : kHubSectionIds) out.push_back({.id = std::string(id), .enabled = true, .order = order++});
    return out;
}

HubConfig default_hub_config() { return HubConfig{}; }

HubTheme default_hub_theme() { return HubTheme{}; }

HubAnnounce default_hub_announce() { return HubAnnounce{}; }

}  // namespace qivo::streaming::config
