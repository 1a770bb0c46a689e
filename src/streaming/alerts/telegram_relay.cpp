#include "streaming/alerts/telegram_relay.hpp"

#include "app/remote_config.hpp"

namespace qivo::streaming::alerts {

std::vector<std::string> telegram_relay_base_urls() {
    std::vector<std::string> out;
    if (auto v = app::runtime_key(app::kTelegramProxyUrlKey, kDefaultTelegramRelayBase)) {
        std::string_view base = *v;
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        if (!base.empty()) out.emplace_back(base);
    }
    if (out.empty() || out.front() != kFallbackTelegramRelayBase) out.emplace_back(kFallbackTelegramRelayBase);
    return out;
}

}  // namespace qivo::streaming::alerts
