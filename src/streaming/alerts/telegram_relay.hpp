#pragma once
// Bases of the maker's Telegram relay.
#include <string>
#include <string_view>
#include <vector>

namespace qivo::streaming::alerts {

inline constexpr std::string_view kDefaultTelegramRelayBase = "https://tg-relay.qivo.app";
inline constexpr std::string_view kFallbackTelegramRelayBase = "https://tg-relay-fallback.qivo.app";

// The runtime key QIVO_TELEGRAM_PROXY_URL (built-in default above) without
// its trailing "/" when that leaves text, then the fallback base unless
// already listed. Never empty.
std::vector<std::string> telegram_relay_base_urls();

}  // namespace qivo::streaming::alerts
