#include "streaming/chat/token_refresh.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::chat {

// The requests come with the platform sign-ins; until then the calls are
// noted (never the token) and answered by the registered script.
Result<TokenResp> twitch_refresh_token(app::App& app, std::string_view refresh_token) {
    app::note_stand_in(app, "twitch_refresh_token");
    auto script = app.states().get<TokenRefreshScript>();
    if (!script || !script->twitch) return fail("the Twitch token refresh is not available");
    return script->twitch(refresh_token);
}

Result<KickProxyResp> kick_refresh_token(app::App& app, std::string_view refresh_token) {
    app::note_stand_in(app, "kick_refresh_token");
    auto script = app.states().get<TokenRefreshScript>();
    if (!script || !script->kick) return fail("the Kick token refresh is not available");
    return script->kick(refresh_token);
}

}  // namespace qivo::streaming::chat
