#pragma once
// Keeps the stored Twitch and Kick accounts usable: a timed pass renews every
// token that expires within 300 s, and the credential queries renew a due
// token before they hand it out. A renewal is a request on the runtime: no
// thread waits for Twitch or Kick, and no lock is held meanwhile. One
// renewal per account runs at a time: a query or a pass that finds one
// under way (looked up under the streaming state's `auth_refresh_lock`)
// takes its outcome instead of renewing again.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/result.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::int64_t kRefreshWindowSecs = 300;

// One timed pass: renews the due accounts (each saved as it arrives), marks
// those that could not be renewed as expired, and when anything was tried
// tells the front end (account status, then which platform failed). Returns
// once the requests are out; `done` runs when the pass is over (at once
// when nothing is due).
void refresh_tokens_tick(app::App& app, std::function<void()> done = {});

// Every 60 s of the app's clock (sleeping first) until `stop`, each pass
// over before the next sleep.
void token_refresh_loop(app::App& app, std::stop_token stop);

// The Twitch account to use for `account` (the streamer's, or the bot's when
// its identity is "bot"): as given when not due, else renewed first; none
// when it is not usable or could not be renewed.
std::optional<StoredTokens> twitch_refresh_if_expiring(app::App& app, const std::optional<StoredTokens>& account);

// The stored accounts.
enum class AccountSlot { TwitchStreamer, TwitchBot, Kick };

// The same for the account read from `slot`. Waits for a renewal on the
// caller's thread: a thread the runtime needs uses the form below.
std::optional<StoredTokens> refresh_if_expiring(app::App& app, AccountSlot slot,
                                                const std::optional<StoredTokens>& account);
// The same without waiting: `done` runs at once when no renewal is needed,
// else on the runtime when the renewal is over.
void refresh_if_expiring_async(app::App& app, AccountSlot slot, const std::optional<StoredTokens>& account,
                               std::function<void(std::optional<StoredTokens>)> done);

}  // namespace qivo::streaming::engine
