#pragma once
// The sign-in in progress that a begin command leaves in the streaming state
// and its poll command reads and ends, shared by the Twitch and Kick
// sign-ins. The part's lock is held only to copy, replace or empty it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "streaming/commands/kick_sign_in.hpp"
#include "streaming/commands/twitch_device_flow.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::commands {

// The sign-ins in progress: the commands' part of the streaming state.
struct SignInParts {
    engine::Guarded<std::optional<DeviceFlowSession>> twitch_device_flow;
    engine::Guarded<std::optional<PendingKickAuth>> kick_auth_session;
};

template <class T>
std::optional<T> pending_copy(engine::Guarded<std::optional<T>>& part) {
    std::lock_guard lock(part.mu);
    return part.value;
}

// Replaces whatever the part holds.
template <class T>
void set_pending(engine::Guarded<std::optional<T>>& part, T value) {
    std::lock_guard lock(part.mu);
    part.value = std::move(value);
}

template <class T>
void clear_pending(engine::Guarded<std::optional<T>>& part) {
    std::lock_guard lock(part.mu);
    part.value.reset();
}

// Whether a sign-in with a known expiry (`expires_at`, Unix seconds) has
// reached it; the part is then emptied.
template <class T>
bool end_if_expired(app::App& app, engine::Guarded<std::optional<T>>& part, std::int64_t expires_at) {
    if (expires_at <= 0 || engine::store_now(app) < expires_at) return false;
    clear_pending(part);
    return true;
}

inline AuthPollResult poll_status(std::string status, std::optional<std::string> error = std::nullopt) {
    return AuthPollResult{std::move(status), std::nullopt, std::move(error)};
}

}  // namespace qivo::streaming::commands
