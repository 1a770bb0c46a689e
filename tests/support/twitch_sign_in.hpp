#pragma once
// Twitch's answers to a sign-in by code, scripted on the Twitch fake: the
// device code with its user code and poll interval, the token poll pending,
// expired or granted, and the signed-in user.
#include <string>

#include <nlohmann/json.hpp>

#include "support/scripted_service.hpp"

namespace qivo::testing {

inline Reply twitch_json_reply(int status, std::string body) {
    return reply(status, std::move(body), {{"Content-Type", "application/json"}});
}

// A Helix refusal as Twitch writes one: {"error", "status", "message"}.
inline Reply twitch_helix_refusal(int status, const std::string& error, const std::string& message) {
    return twitch_json_reply(status, nlohmann::json{{"error", error}, {"status", status}, {"message", message}}.dump());
}

// The answer to "POST /oauth2/device".
inline Reply twitch_device_code_reply(const std::string& device_code, const std::string& user_code, int interval = 5,
                                      int expires_in = 1800) {
    return twitch_json_reply(200, nlohmann::json{{"device_code", device_code},
                                                 {"user_code", user_code},
                                                 {"verification_uri", "https://www.twitch.tv/activate"},
                                                 {"expires_in", expires_in},
                                                 {"interval", interval}}
                                      .dump());
}

// The token poll: the user has not entered the code yet.
inline void twitch_token_pending(FakeTwitch& twitch) {
    twitch.on("POST", "/oauth2/token", twitch_json_reply(400, R"({"message":"authorization_pending"})"));
}
// The token poll: the code expired before the user entered it.
inline void twitch_token_expired(FakeTwitch& twitch) {
    twitch.on("POST", "/oauth2/token", twitch_json_reply(400, R"({"message":"device code expired"})"));
}
// The token poll: the user entered the code; `body` is Twitch's token answer.
inline void twitch_token_granted(FakeTwitch& twitch, std::string body) {
    twitch.on("POST", "/oauth2/token", twitch_json_reply(200, std::move(body)));
}

// "GET /helix/users" answers the signed-in user.
inline void twitch_own_user(FakeTwitch& twitch, const std::string& id, const std::string& login,
                            const std::string& broadcaster_type = "affiliate") {
    twitch.on("GET", "/helix/users",
              twitch_json_reply(200, nlohmann::json{{"data",
                                                     {{{"id", id},
                                                       {"login", login},
                                                       {"display_name", login},
                                                       {"broadcaster_type", broadcaster_type}}}}}
                                         .dump()));
}

}  // namespace qivo::testing
