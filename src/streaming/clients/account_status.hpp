#pragma once
// What the streaming features ask about the stored accounts: whether one is
// signed in, with which token and user id to call the platform, whether its
// token carries a scope; the status record the front end shows; and the
// events about accounts. Every query reads the stored record afresh.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::string_view kAuthStatusEvent = "streaming:auth_status";
inline constexpr std::string_view kTokenExpiredEvent = "streaming:token_expired";

// The built-in Twitch client id, used unless the remote configuration's
// runtime key QIVO_TWITCH_CLIENT_ID gives another.
inline constexpr std::string_view kDefaultTwitchClientId = "m4tq8zrw1kexn7hb3vdj5cyf9gup2s";

// A signed-in Twitch account as the front end sees it.
struct AuthAccount {
    std::string login;
    std::string user_id;
    std::vector<std::string> scopes;
    bool is_affiliate = false;
    std::string identity;  // "streamer" or "bot"
};
constexpr auto json_record(const AuthAccount*) {
    using R = AuthAccount;
    return qivo::record("AuthAccount", qivo::field("login", &R::login), qivo::field("userId", &R::user_id),
                        qivo::field("scopes", &R::scopes), qivo::field("isAffiliate", &R::is_affiliate),
                        qivo::field("identity", &R::identity));
}

// The signed-in Kick account as the front end sees it.
struct KickAuthAccount {
    std::string username;
    std::string user_id;
};
constexpr auto json_record(const KickAuthAccount*) {
    using R = KickAuthAccount;
    return qivo::record("KickAuthAccount", qivo::field("username", &R::username), qivo::field("userId", &R::user_id));
}

// "connected", "expired" or "disconnected" (with no account).
template <class Account>
struct AuthEntryOf {
    std::string state = "disconnected";
    std::optional<Account> account;
};
template <class Account>
constexpr auto json_record(const AuthEntryOf<Account>*) {
    using R = AuthEntryOf<Account>;
    return qivo::record("AuthEntry", qivo::field("state", &R::state), qivo::field("account", &R::account));
}
using AuthEntry = AuthEntryOf<AuthAccount>;
using KickAuthEntry = AuthEntryOf<KickAuthAccount>;

// The Discord webhook or the Telegram relay as a place posts go to.
struct PostTargetStatus {
    bool configured = false;
    std::optional<std::string> label;
};
constexpr auto json_record(const PostTargetStatus*) {
    using R = PostTargetStatus;
    return qivo::record("PostTargetStatus", qivo::field("configured", &R::configured),
                        qivo::field("label", &R::label));
}

// Payload of "streaming:auth_status".
struct AuthStatus {
    AuthEntry twitch;  // the streamer when usable, else the bot when usable
    AuthEntry twitch_streamer;
    AuthEntry twitch_bot;
    KickAuthEntry kick;
    PostTargetStatus discord;
    PostTargetStatus telegram;
};
constexpr auto json_record(const AuthStatus*) {
    using R = AuthStatus;
    return qivo::record("AuthStatus", qivo::field("twitch", &R::twitch),
                        qivo::field("twitchStreamer", &R::twitch_streamer), qivo::field("twitchBot", &R::twitch_bot),
                        qivo::field("kick", &R::kick), qivo::field("discord", &R::discord),
                        qivo::field("telegram", &R::telegram));
}

// What the platform clients are handed.
struct TwitchCredentials {
    std::string access_token;
    std::string client_id;
    std::string user_id;
};
struct TwitchChatCredentials {
    std::string access_token;
    std::string client_id;
    std::string broadcaster_user_id;
    std::string sender_user_id;
};
struct KickCredentials {
    std::string access_token;
    std::string user_id;
};
struct StreamerAccount {
    std::string platform;  // "twitch" or "kick"
    std::string access_token;
    std::string login;
};

// The Twitch client id; none when the id found is empty.
std::optional<std::string> twitch_client_id();

// The entry of one stored account at `now` (Unix seconds).
AuthEntry account_status(const std::optional<StoredTokens>& account, std::int64_t now);
AuthStatus auth_status_snapshot(const StreamingStoreKey& record, std::int64_t now);

// Emits "streaming:auth_status" with the status of the stored record (every
// entry disconnected when the store cannot be read).
void emit_auth_status(app::App& app);
// Emits "streaming:token_expired" {"platform": platform}.
void emit_token_expired(app::App& app, std::string_view platform);

bool twitch_streamer_connected(app::App& app);
bool kick_connected(app::App& app);
// Whether the usable streamer account's scopes hold `scope`, byte for byte.
bool twitch_streamer_has_scope(app::App& app, std::string_view scope);
// The same, for an affiliate or partner channel only.
bool twitch_affiliate_has_scope(app::App& app, std::string_view scope);
bool twitch_can_manage_broadcast(app::App& app);
bool twitch_has_chat_read_scope(app::App& app);

// The login of the usable streamer account, else of the usable Kick account.
std::optional<std::string> streamer_login(app::App& app);
// (streamer login, Kick login), each when that account is usable.
std::pair<std::optional<std::string>, std::optional<std::string>> connected_logins(app::App& app);
std::optional<std::string> twitch_bot_user_id(app::App& app);
// The usable streamer account, else the usable Kick account; no renewal.
std::optional<StreamerAccount> primary_streamer_account(app::App& app);

// A user id given as a JSON text or as an integer within the signed 64-bit
// range; none for anything else.
std::optional<std::string> json_id_string(const nlohmann::json& value);

}  // namespace qivo::streaming::engine
