#include "streaming/chat/kick_proxy.hpp"

#include "app/remote_config.hpp"
#include "streaming/config/relay_bases.hpp"

namespace qivo::streaming::chat {

std::vector<std::string> kick_proxy_bases() {
    return config::relay_bases(app::kKickProxyUrlKey, kDefaultKickProxyBase, kFallbackKickProxyBase);
}

}  // namespace qivo::streaming::chat
