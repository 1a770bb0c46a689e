#pragma once
// Renewing platform access tokens: the Twitch OAuth refresh grant and the
// Kick token proxy's refresh.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "streaming/chat/twitch_records.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

// The Kick token proxy's reply.
struct KickProxyResp {
    std::string status;
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_in = 0;
};

// The answers of the two refreshes until they reach the platforms: a test
// registers one in the state registry. Without one, both refreshes fail.
struct TokenRefreshScript {
    std::function<Result<TokenResp>(std::string_view refresh_token)> twitch;
    std::function<Result<KickProxyResp>(std::string_view refresh_token)> kick;
};

Result<TokenResp> twitch_refresh_token(app::App& app, std::string_view refresh_token);
Result<KickProxyResp> kick_refresh_token(app::App& app, std::string_view refresh_token);

}  // namespace qivo::streaming::chat
