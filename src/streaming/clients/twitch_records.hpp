#pragma once
// What the program reads from Twitch's replies: the OAuth device flow and
// token replies, and the Helix users, clips, games and predictions replies.
// Read strictly with read_json_text: one JSON value and nothing after it,
// unknown keys skipped, a known key given twice, a missing required key or a
// value of the wrong type (null in a key with a default among them) fail.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::streaming::chat {

struct DeviceResp {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::int64_t expires_in = 0;  // seconds until the codes expire
    std::int64_t interval = 5;    // seconds between token polls
};
constexpr auto json_record(const DeviceResp*) {
    using R = DeviceResp;
    return qivo::record("DeviceResp", qivo::required("device_code", &R::device_code),
                        qivo::required("user_code", &R::user_code),
                        qivo::required("verification_uri", &R::verification_uri),
                        qivo::required("expires_in", &R::expires_in), qivo::field("interval", &R::interval));
}

// The token endpoint's reply, to a device-flow poll and to a refresh.
struct TokenResp {
    std::string access_token;
    std::string refresh_token;  // empty when absent
    std::int64_t expires_in = 0;
    std::vector<std::string> scope;
};
constexpr auto json_record(const TokenResp*) {
    using R = TokenResp;
    return qivo::record("TokenResp", qivo::required("access_token", &R::access_token),
                        qivo::field("refresh_token", &R::refresh_token), qivo::field("expires_in", &R::expires_in),
                        qivo::field("scope", &R::scope));
}

struct UserRow {
    std::string id;
    std::string login;
    std::string display_name;
    std::string broadcaster_type;  // as Twitch gives it
};
constexpr auto json_record(const UserRow*) {
    using R = UserRow;
    return qivo::record("UserRow", qivo::required("id", &R::id), qivo::required("login", &R::login),
                        qivo::field("display_name", &R::display_name),
                        qivo::field("broadcaster_type", &R::broadcaster_type));
}

struct UsersResp {
    std::vector<UserRow> data;
};
constexpr auto json_record(const UsersResp*) {
    return qivo::record("UsersResp", qivo::required("data", &UsersResp::data));
}

struct ClipRow {
    std::string id;
};
constexpr auto json_record(const ClipRow*) { return qivo::record("ClipRow", qivo::required("id", &ClipRow::id)); }

struct ClipsResp {
    std::vector<ClipRow> data;
};
constexpr auto json_record(const ClipsResp*) {
    return qivo::record("ClipsResp", qivo::required("data", &ClipsResp::data));
}

struct GameRow {
    std::string id;
};
constexpr auto json_record(const GameRow*) { return qivo::record("GameRow", qivo::required("id", &GameRow::id)); }

struct GamesResp {
    std::vector<GameRow> data;
};
constexpr auto json_record(const GamesResp*) {
    return qivo::record("GamesResp", qivo::required("data", &GamesResp::data));
}

struct PredictionOutcomeRow {
    std::string id;
    std::string title;

    bool operator==(const PredictionOutcomeRow&) const = default;
};
constexpr auto json_record(const PredictionOutcomeRow*) {
    using R = PredictionOutcomeRow;
    return qivo::record("PredictionOutcomeRow", qivo::required("id", &R::id), qivo::field("title", &R::title));
}

// One of the channel's channel-point rewards, as the window lists them to
// map one to an effect.
struct TwitchReward {
    std::string id;
    std::string title;
    std::int64_t cost = 0;     // points a redemption takes
    bool enabled = true;       // offered to viewers now

    bool operator==(const TwitchReward&) const = default;
};
constexpr auto json_record(const TwitchReward*) {
    using R = TwitchReward;
    return qivo::record("TwitchReward", qivo::required("id", &R::id), qivo::field("title", &R::title),
                        qivo::field("cost", &R::cost), qivo::field("is_enabled", &R::enabled));
}

struct TwitchRewardsResp {
    std::vector<TwitchReward> data;
};
constexpr auto json_record(const TwitchRewardsResp*) {
    return qivo::record("TwitchRewardsResp", qivo::required("data", &TwitchRewardsResp::data));
}

struct PredictionRow {
    std::string id;
    std::vector<PredictionOutcomeRow> outcomes;  // in Twitch's order

    bool operator==(const PredictionRow&) const = default;
};
constexpr auto json_record(const PredictionRow*) {
    using R = PredictionRow;
    return qivo::record("PredictionRow", qivo::required("id", &R::id), qivo::field("outcomes", &R::outcomes));
}

struct PredictionsResp {
    std::vector<PredictionRow> data;
};
constexpr auto json_record(const PredictionsResp*) {
    return qivo::record("PredictionsResp", qivo::required("data", &PredictionsResp::data));
}

}  // namespace qivo::streaming::chat
