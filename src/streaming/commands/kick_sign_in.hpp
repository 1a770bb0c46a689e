#pragma once
// The Kick sign-in commands: a sign-in through the maker's token proxy that
// the user finishes in a browser while the front end polls.
#include <cstdint>
#include <string>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/commands/twitch_device_flow.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

// The Kick sign-in in progress, as the streaming state keeps it.
struct PendingKickAuth {
    std::string session;
    std::int64_t expires_at = 0;  // Unix seconds
};

// What the user opens to sign in, and for how long the sign-in waits.
struct KickAuthStart {
    std::string authorize_url;
    std::int64_t expires_in = 0;  // seconds
};
constexpr auto json_record(const KickAuthStart*) {
    using R = KickAuthStart;
    return qivo::record("KickAuthStart", qivo::field("authorizeUrl", &R::authorize_url),
                        qivo::field("expiresIn", &R::expires_in));
}

// Starts a proxy sign-in, replacing one in progress; a failure leaves that
// one as it was.
Result<KickAuthStart> streaming_kick_begin_auth(app::App& app);

// Polls the sign-in in progress; fails only when the proxy cannot be reached
// or its reply read (the sign-in then stays).
Result<AuthPollResult> streaming_kick_poll_auth(app::App& app);

}  // namespace qivo::streaming::commands
