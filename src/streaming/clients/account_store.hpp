#pragma once
// The stored streaming accounts: the signed-in Twitch streamer, Twitch bot and
// Kick accounts, the Discord webhook, this installation's Telegram relay
// record and the hub relay secret, in one record under the settings key
// "streaming" of qivo.json.
//
// Nothing keeps a decoded copy: every reader reads the record afresh, and
// every writer goes through update_streaming_store_key, which re-reads the
// record under the store's one lock, changes only what its caller changes and
// writes the whole record back. The secret texts (tokens, the webhook
// address, the relay secrets) are sealed in the file and plain in memory.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/function_ref.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::string_view kStreamingStoreKey = "streaming";

// One signed-in account. Every key is optional; a JSON null is refused.
struct StoredTokens {
    std::string access_token;  // empty: the account is not usable
    std::string refresh_token;
    std::int64_t expires_at = 0;  // Unix seconds; 0: no expiry known
    std::string login;            // Kick: the user name
    std::string user_id;
    std::vector<std::string> scopes;
    bool is_affiliate = false;  // Twitch: partner or affiliate at sign-in
    std::string identity;       // "bot", or "streamer" / empty for a streamer
};
constexpr auto json_record(const StoredTokens*) {
    using R = StoredTokens;
    return qivo::record("StoredTokens", qivo::field("accessToken", &R::access_token),
                        qivo::field("refreshToken", &R::refresh_token), qivo::field("expiresAt", &R::expires_at),
                        qivo::field("login", &R::login), qivo::field("userId", &R::user_id),
                        qivo::field("scopes", &R::scopes), qivo::field("isAffiliate", &R::is_affiliate),
                        qivo::field("identity", &R::identity));
}

// This installation at the Telegram relay.
struct TelegramInstall {
    std::string id;
    std::string secret;
    bool paired = false;
    std::optional<std::string> title;  // of the paired chat
};
constexpr auto json_record(const TelegramInstall*) {
    using R = TelegramInstall;
    return qivo::record("TelegramInstall", qivo::required("id", &R::id), qivo::required("secret", &R::secret),
                        qivo::field("paired", &R::paired), qivo::field("title", &R::title));
}

// The value of settings key "streaming"; absent and null both mean not set.
struct StreamingStoreKey {
    std::optional<StoredTokens> twitch_streamer;
    std::optional<StoredTokens> twitch_bot;
    std::optional<StoredTokens> kick;
    std::optional<std::string> discord_webhook;
    std::optional<TelegramInstall> telegram;
    std::optional<std::string> hub_relay_secret;
};
constexpr auto json_record(const StreamingStoreKey*) {
    using R = StreamingStoreKey;
    return qivo::record("StreamingStoreKey", qivo::field("twitchStreamer", &R::twitch_streamer),
                        qivo::field("twitchBot", &R::twitch_bot), qivo::field("kick", &R::kick),
                        qivo::field("discordWebhook", &R::discord_webhook), qivo::field("telegram", &R::telegram),
                        qivo::field("hubRelaySecret", &R::hub_relay_secret));
}

// An account is usable when it is there with a non-empty access token.
inline bool usable(const std::optional<StoredTokens>& account) {
    return account && !account->access_token.empty();
}

// The token has a known expiry and `now` (Unix seconds) has reached it.
inline bool token_expired(const StoredTokens& account, std::int64_t now) {
    return account.expires_at > 0 && now >= account.expires_at;
}

// The current Unix time of the app's clock in whole seconds, 0 before 1970.
std::int64_t store_now(app::App& app);

// The expiry of a token that lasts `secs` from `now`: now + secs, stopping at
// the largest time instead of overflowing; 0 (no expiry known) for 0 secs.
inline std::int64_t expiry_after(std::int64_t now, std::uint64_t secs) {
    if (secs == 0) return 0;
    return saturating_add(now, static_cast<std::int64_t>(std::min<std::uint64_t>(secs, INT64_MAX)));
}
// A lifetime given as a signed count: a negative one counts as 0.
inline std::uint64_t positive_secs(std::int64_t secs) { return secs > 0 ? static_cast<std::uint64_t>(secs) : 0; }

// The record as stored, its secrets unsealed. Fails only when the settings
// store cannot be opened (with its text); a missing or undecodable value
// reads as the empty record. A secret that does not unseal reads as empty
// (one log line per settings path and run).
Result<StreamingStoreKey> read_streaming_store_key(app::App& app);

// The one way to change the record. Under the store's lock: re-reads it,
// lets `change` alter it and, when `change` answers true, writes it back and
// saves the settings file. Fails, writing nothing, when the store cannot be
// opened, or with the sealer's or the store's text when the write fails.
//
// A stored value that does not decode is kept in the side file
// "qivo.json.streaming.unreadable" (0600, one log line naming the member)
// before the write replaces it, and the members that decode on their own are
// carried over to `change`. Writers may run under the token refresh lock;
// this lock is never held around it.
Status update_streaming_store_key(app::App& app, FunctionRef<bool(StreamingStoreKey&)> change);

// The stored Telegram installation, or none (not set, or the store cannot be
// read).
std::optional<TelegramInstall> stored_telegram_install(app::App& app);

// The stored Discord webhook address, or none (not set, or unreadable store).
std::optional<std::string> stored_discord_webhook(app::App& app);

// The stored Telegram installation; a new one (id, a 72-character secret,
// not paired, no title) is made and stored first when none is stored.
Result<TelegramInstall> telegram_install_get_or_create(app::App& app);

// The stored hub relay secret; a new 72-character one is made and stored
// first when none is stored.
Result<std::string> hub_relay_secret_get_or_create(app::App& app);

// Records the outcome of a pairing check or an unpairing. Not paired drops
// the stored title; paired with a title replaces it, without one keeps it.
// Nothing is written when no installation is stored; failures are silent.
void save_telegram_pairing(app::App& app, bool paired, std::optional<std::string> title);

}  // namespace qivo::streaming::engine
