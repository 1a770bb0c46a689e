#pragma once
// Keeps the stored Twitch and Kick accounts usable: a timed pass renews every
// token that expires within 300 s, and the credential queries renew a due
// token before they hand it out. Every renewal runs under the streaming
// state's `auth_refresh_lock`.
#include <cstdint>
#include <optional>
#include <stop_token>

#include "core/result.hpp"
#include "streaming/engine/account_status.hpp"
#include "streaming/engine/account_store.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::int64_t kRefreshWindowSecs = 300;

// One timed pass: renews the due accounts, marks those that could not be
// renewed as expired, and when anything was tried writes them back and tells
// the front end (account status, then which platform failed).
void refresh_tokens_tick(app::App& app);

// Every 60 s of the app's clock (sleeping first) until `stop`.
void token_refresh_loop(app::App& app, std::stop_token stop);

// The Twitch account to use for `account` (the streamer's, or the bot's when
// its identity is "bot"): as given when not due, else renewed first; none
// when it is not usable or could not be renewed.
std::optional<StoredTokens> twitch_refresh_if_expiring(app::App& app, const std::optional<StoredTokens>& account);

// The stored accounts.
enum class AccountSlot { TwitchStreamer, TwitchBot, Kick };

// The same for the account read from `slot`.
std::optional<StoredTokens> refresh_if_expiring(app::App& app, AccountSlot slot,
                                                const std::optional<StoredTokens>& account);

}  // namespace qivo::streaming::engine
