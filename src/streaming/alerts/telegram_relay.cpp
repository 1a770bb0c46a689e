#include "streaming/alerts/telegram_relay.hpp"

#include "app/remote_config.hpp"
#include "streaming/config/relay_bases.hpp"

namespace qivo::streaming::alerts {

std::vector<std::string> telegram_relay_base_urls() {
    return config::relay_bases(app::kTelegramProxyUrlKey, kDefaultTelegramRelayBase, kFallbackTelegramRelayBase);
}

}  // namespace qivo::streaming::alerts
