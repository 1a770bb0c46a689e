/*
 * Builds the JSON that a test's peer sends. The welcome and the keepalive come back as finished
 * text, while the notification and the chat event come back as json values, so that an event can
 * be nested in a notification before it is dumped.
 */
#pragma once
// Twitch EventSub's WebSocket messages as a test's peer sends them: the
// session welcome, a notification, a keepalive and a chat message event of
// streamer "1001".
#include <string>

#include <nlohmann/json.hpp>

namespace qivo::testing {

// A null `keepalive` leaves keepalive_timeout_seconds out of the session; other JSON values go in
// as given, whatever their type.
inline std::string eventsub_welcome(const nlohmann::json& keepalive = 10) {
    nlohmann::json m{{"metadata", {{"message_id", "w1"}, {"message_type", "session_welcome"}}},
                     {"payload", {{"session", {{"id", "S1"}, {"status", "connected"}}}}}};
    if (!keepalive.is_null()) m["payload"]["session"]["keepalive_timeout_seconds"] = keepalive;
    return m.dump();
}

inline std::string eventsub_keepalive(const std::string& id) {
    return nlohmann::json{{"metadata", {{"message_id", id}, {"message_type", "session_keepalive"}}},
                          {"payload", nlohmann::json::object()}}
        .dump();
}

// `type` is needed twice, in the metadata and in the subscription, so it is copied while `id` and
// `event` are moved.
inline nlohmann::json eventsub_notification(std::string id, std::string type, nlohmann::json event) {
    return {{"metadata",
             {{"message_id", std::move(id)},
              {"message_type", "notification"},
              {"subscription_type", type},
              {"message_timestamp", "2026-12-18T09:00:00.000Z"}}},
            {"payload",
             {{"subscription", {{"id", "sub-1"}, {"type", type}, {"version", "1"}, {"status", "enabled"}}},
              {"event", std::move(event)}}}};
}

// `message_id` is the chat message's own id, apart from the one in the notification's metadata;
// calls that leave it out share "m-1".
inline nlohmann::json eventsub_chat_event(std::string user_id, std::string name, std::string text,
                                          std::string message_id = "m-1") {
    return {{"broadcaster_user_id", "1001"},
            {"broadcaster_user_login", "streamer"},
            {"chatter_user_id", std::move(user_id)},
            {"chatter_user_login", name},
            {"chatter_user_name", name},
            {"message_id", std::move(message_id)},
            {"message", {{"text", std::move(text)}, {"fragments", nlohmann::json::array()}}},
            {"color", "#00FF00"},
            {"badges", nlohmann::json::array()},
            {"message_type", "text"}};
}

}  // namespace qivo::testing
