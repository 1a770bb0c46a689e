#include "streaming/chat/kick_proxy.hpp"

#include "app/remote_config.hpp"

namespace qivo::streaming::chat {

std::vector<std::string> kick_proxy_bases() {
    std::vector<std::string> out;
    if (auto v = app::runtime_key(app::kKickProxyUrlKey, kDefaultKickProxyBase)) {
        std::string_view base = *v;
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        if (!base.empty()) out.emplace_back(base);
    }
    if (out.empty() || out.front() != kFallbackKickProxyBase) out.emplace_back(kFallbackKickProxyBase);
    return out;
}

}  // namespace qivo::streaming::chat
