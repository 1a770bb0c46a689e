#pragma once
// The program's requests to Kick's public interface (version 1) with the
// streamer's Kick access token: the event subscriptions that feed the relays
// and chat messages. Each is one blocking request on the caller's thread
// (10 s) giving its result or one error text for the user; a refused chat
// post gives "rate_limited:<seconds>" on 429. The channel's live state is
// declared in viewer_counts.hpp.
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "streaming/clients/viewer_counts.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

// Whether Kick already delivers chat messages to the relay (by webhook).
Result<bool> kick_chat_subscription_exists(app::App& app, std::string_view access_token);
Status kick_subscribe_chat_events(app::App& app, std::string_view access_token);

// Whether Kick already delivers all four funding events (subscriptions,
// renewals, gifted subscriptions, Kicks).
Result<bool> kick_funding_subscriptions_exist(app::App& app, std::string_view access_token);
// Subscribes to all four, whatever already exists.
Status kick_subscribe_funding_events(app::App& app, std::string_view access_token);

// Posts `message` unchanged into the channel `broadcaster_user_id` as the
// account that owns the token.
Status kick_send_chat_message(app::App& app, std::string_view access_token, std::string_view broadcaster_user_id,
                              std::string_view message);
// The same without blocking: `done` runs on the app's runtime.
void kick_send_chat_message_async(app::App& app, std::string_view access_token, std::string_view broadcaster_user_id,
                                  std::string_view message, std::function<void(Status)> done);

}  // namespace qivo::streaming::chat
