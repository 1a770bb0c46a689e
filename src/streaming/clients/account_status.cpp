/*
 * Answers questions about the stored accounts by reading the record, testing the account with
 * usable() and copying out what was asked. The status path turns the same record into one entry
 * per account or post target, and emit_auth_status hands the result to the shell as JSON. Nothing
 * is cached here, so two calls in a row may see different records. Being usable and being
 * unexpired are separate tests: only the status entries compare the token with the time.
 */
#include "streaming/clients/account_status.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "streaming/clients/discord_webhook.hpp"

namespace qivo::streaming::engine {

namespace {

// The stored record, or none when the store cannot be read.
std::optional<StreamingStoreKey> stored(app::App& app) {
    auto record = read_streaming_store_key(app);
    // The read error is dropped, so callers treat an unreadable store like one without accounts.
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

std::optional<std::string> twitch_client_id() {
    auto id = app::runtime_key(app::kTwitchClientIdKey, kDefaultTwitchClientId);
    // With no id, twitch_streamer_connected answers false even when the streamer account is
    // usable.
    if (!id || id->empty()) return std::nullopt;
    return std::string(*id);
}

namespace {

// The entry of a stored account, its account shown by `show`.
template <class Account, class Show>
AuthEntryOf<Account> entry_of(const std::optional<StoredTokens>& account, std::int64_t now, Show show) {
    // Must come before the dereferences below, which rely on usable() being false for an empty
    // optional. The default entry is "disconnected" with no account.
    if (!usable(account)) return {};
    // An expired token changes only the state; the account is still filled in.
    return {token_expired(*account, now) ? "expired" : "connected", show(*account)};
}

}  // namespace

AuthEntry account_status(const std::optional<StoredTokens>& account, std::int64_t now) {
    return entry_of<AuthAccount>(account, now, [](const StoredTokens& a) {
        return AuthAccount{a.login, a.user_id, a.scopes, a.is_affiliate,
                           a.identity.empty() ? std::string("streamer") : a.identity};
    });
}

AuthStatus auth_status_snapshot(const StreamingStoreKey& record, std::int64_t now) {
    AuthStatus status;
    status.twitch_streamer = account_status(record.twitch_streamer, now);
    status.twitch_bot = account_status(record.twitch_bot, now);
    // The choice goes by usable(), not by the state: a usable streamer account with an expired
    // token shows "expired" here even when the bot is "connected".
    status.twitch = usable(record.twitch_streamer) ? status.twitch_streamer : status.twitch_bot;
    status.kick = entry_of<KickAuthAccount>(record.kick, now, [](const StoredTokens& a) {
        return KickAuthAccount{a.login, a.user_id};
    });
    if (record.discord_webhook)
        status.discord = PostTargetStatus{true, alerts::discord_webhook_label(*record.discord_webhook)};
    // A Telegram record that is not yet paired counts as not configured.
    if (record.telegram && record.telegram->paired) status.telegram = PostTargetStatus{true, record.telegram->title};
    return status;
}

void emit_auth_status(app::App& app) {
    const auto status = auth_status_snapshot(stored(app).value_or(StreamingStoreKey{}), store_now(app));
    (void)app.shell().emit(kAuthStatusEvent, write_json_text(status));
}

void emit_token_expired(app::App& app, std::string_view platform) {
    (void)app.shell().emit(kTokenExpiredEvent, nlohmann::json{{"platform", std::string(platform)}}.dump());
}

bool twitch_streamer_connected(app::App& app) {
    if (!twitch_client_id()) return false;
    auto record = stored(app);
    return record && usable(record->twitch_streamer);
}

bool kick_connected(app::App& app) {
    auto record = stored(app);
    return record && usable(record->kick);
}

namespace {

// The usable streamer account holds `scope`; with `affiliate`, the channel
// is also an affiliate or partner.
bool streamer_scope(app::App& app, std::string_view scope, bool affiliate) {
    auto record = stored(app);
    if (!record || !usable(record->twitch_streamer)) return false;
    const StoredTokens& a = *record->twitch_streamer;
    // Tested before the scopes, so a channel without affiliate status gets false whatever its
    // token carries.
    if (affiliate && !a.is_affiliate) return false;
    for (const auto& s : a.scopes)
        if (s == scope) return true;
    return false;
}

}  // namespace

bool twitch_streamer_has_scope(app::App& app, std::string_view scope) { return streamer_scope(app, scope, false); }

bool twitch_affiliate_has_scope(app::App& app, std::string_view scope) { return streamer_scope(app, scope, true); }

bool twitch_can_manage_broadcast(app::App& app) { return twitch_streamer_has_scope(app, "channel:manage:broadcast"); }

bool twitch_has_chat_read_scope(app::App& app) { return twitch_streamer_has_scope(app, "user:read:chat"); }

std::optional<std::string> streamer_login(app::App& app) {
    auto account = primary_streamer_account(app);
    if (!account) return std::nullopt;
    return std::move(account->login);
}

std::pair<std::optional<std::string>, std::optional<std::string>> connected_logins(app::App& app) {
    // Both logins come from one read, so they belong to the same state of the store; either can be
    // absent without the other.
    auto record = stored(app);
    if (!record) return {};
    std::pair<std::optional<std::string>, std::optional<std::string>> logins;
    if (usable(record->twitch_streamer)) logins.first = record->twitch_streamer->login;
    if (usable(record->kick)) logins.second = record->kick->login;
    return logins;
}

std::optional<std::string> twitch_bot_user_id(app::App& app) {
    auto record = stored(app);
    if (!record || !usable(record->twitch_bot)) return std::nullopt;
    return record->twitch_bot->user_id;
}

std::optional<StreamerAccount> primary_streamer_account(app::App& app) {
    auto record = stored(app);
    if (!record) return std::nullopt;
    // Twitch wins when both accounts are usable. The token is handed out as stored, with no expiry
    // test, so the platform may still refuse it.
    if (usable(record->twitch_streamer))
        return StreamerAccount{"twitch", record->twitch_streamer->access_token, record->twitch_streamer->login};
    if (usable(record->kick)) return StreamerAccount{"kick", record->kick->access_token, record->kick->login};
    return std::nullopt;
}

std::optional<std::string> json_id_string(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // is_number_integer() is also true for unsigned values, so those are excluded here and get
    // their own range check; reading a large one as signed would turn it negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still gives a text, while 9223372036854775808 falls through to none,
        // as do fractions, booleans and null.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(u);
    }
    return std::nullopt;
}

}  // namespace qivo::streaming::engine
