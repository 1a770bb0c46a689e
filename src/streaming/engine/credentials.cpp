/*
 * Turns stored account tokens into the credentials a platform request carries. Each path reads the
 * account store, has the account's token renewed if it is close to expiry, and yields nothing when
 * a step comes up empty. Twitch paths also need the client id, and look it up before they touch
 * the store. The blocking forms return the result, while the async forms pass it to `done`.
 */
#include "streaming/engine/credentials.hpp"

#include <string>
#include <utility>

#include "streaming/clients/account_store.hpp"
#include "streaming/engine/token_refresh.hpp"

namespace qivo::streaming::engine {

std::optional<TwitchCredentials> twitch_streamer_credentials(app::App& app) {
    // Asking with `as_bot` false keeps the bot account out of it, so the token returned belongs to
    // the same user as the broadcaster id.
    auto chat = twitch_chat_credentials(app, false);
    if (!chat) return std::nullopt;
    return TwitchCredentials{std::move(chat->access_token), std::move(chat->client_id),
                             std::move(chat->broadcaster_user_id)};
}

void twitch_streamer_credentials_async(app::App& app,
                                       std::function<void(std::optional<TwitchCredentials>)> done) {
    auto client_id = twitch_client_id();
    if (!client_id) return done(std::nullopt);
    auto record = read_streaming_store_key(app);
    if (!record) return done(std::nullopt);
    // The client id and `done` move into the callback, which can run after this function has
    // returned. The lambda is mutable so that it can move the id on into the result.
    refresh_if_expiring_async(app, AccountSlot::TwitchStreamer, record->twitch_streamer,
                              [client_id = std::move(*client_id), done = std::move(done)](
                                  std::optional<StoredTokens> streamer) mutable {
                                  if (!streamer) return done(std::nullopt);
                                  done(TwitchCredentials{std::move(streamer->access_token), std::move(client_id),
                                                         std::move(streamer->user_id)});
                              });
}

std::optional<TwitchChatCredentials> twitch_chat_credentials(app::App& app, bool as_bot) {
    auto client_id = twitch_client_id();
    if (!client_id) return std::nullopt;
    auto record = read_streaming_store_key(app);
    if (!record) return std::nullopt;
    auto streamer = refresh_if_expiring(app, AccountSlot::TwitchStreamer, record->twitch_streamer);
    if (!streamer) return std::nullopt;
    // Broadcaster and sender both start as the streamer, which is already the complete answer for
    // a post that does not go out as the bot.
    TwitchChatCredentials creds{streamer->access_token, std::move(*client_id), streamer->user_id, streamer->user_id};
    if (as_bot) {
        // A bot account that yields no usable token is no failure: the line then goes out as the
        // streamer. With a bot, token and sender id change together, while the broadcaster id
        // still names the streamer's channel.
        if (auto bot = refresh_if_expiring(app, AccountSlot::TwitchBot, record->twitch_bot)) {
            creds.access_token = bot->access_token;
            creds.sender_user_id = bot->user_id;
        }
    }
    return creds;
}

std::optional<KickCredentials> kick_credentials(app::App& app) {
    auto record = read_streaming_store_key(app);
    if (!record) return std::nullopt;
    auto kick = refresh_if_expiring(app, AccountSlot::Kick, record->kick);
    if (!kick) return std::nullopt;
    return KickCredentials{kick->access_token, kick->user_id};
}

void kick_credentials_async(app::App& app, std::function<void(std::optional<KickCredentials>)> done) {
    auto record = read_streaming_store_key(app);
    if (!record) return done(std::nullopt);
    refresh_if_expiring_async(app, AccountSlot::Kick, record->kick,
                              [done = std::move(done)](std::optional<StoredTokens> kick) {
                                  if (!kick) return done(std::nullopt);
                                  done(KickCredentials{std::move(kick->access_token), std::move(kick->user_id)});
                              });
}

}  // namespace qivo::streaming::engine
