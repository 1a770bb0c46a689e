#pragma once
// Bases of the maker's Kick token proxy.
#include <string>
#include <string_view>
#include <vector>

namespace qivo::streaming::chat {

inline constexpr std::string_view kDefaultKickProxyBase = "https://kick-auth.qivo.app";
inline constexpr std::string_view kFallbackKickProxyBase = "https://kick-auth-fallback.qivo.app";

// The runtime key QIVO_KICK_PROXY_URL (built-in default above) without its
// trailing "/" when that leaves text, then the fallback base unless already
// listed. Never empty.
std::vector<std::string> kick_proxy_bases();

}  // namespace qivo::streaming::chat
