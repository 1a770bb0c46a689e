#pragma once
// The Twitch device flow of the streaming commands: sign-in with a code that
// the user enters on Twitch's page. The dispatcher decodes the arguments and
// answers the commands with these operations. The sign-in result record is
// shared with the Kick sign-in.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

// `args` of `streaming_twitch_begin_device_flow`.
struct TwitchBeginArgs {
    std::string identity;  // "bot" signs in the bot; anything else the streamer
    bool request_predictions = false;
    bool request_broadcast = false;
    bool request_chat_read = false;
    bool request_viewer_events = false;
};
constexpr auto json_record(const TwitchBeginArgs*) {
    using R = TwitchBeginArgs;
    return qivo::record("TwitchBeginArgs", qivo::required("identity", &R::identity),
                        qivo::required("requestPredictions", &R::request_predictions),
                        qivo::field("requestBroadcast", &R::request_broadcast),
                        qivo::field("requestChatRead", &R::request_chat_read),
                        qivo::field("requestViewerEvents", &R::request_viewer_events));
}

// What the user needs to finish the sign-in on Twitch's page.
struct DeviceFlowStart {
    std::string user_code;
    std::string verification_uri;
    std::int64_t expires_in = 0;  // seconds
    std::int64_t interval = 0;    // seconds between polls
};
constexpr auto json_record(const DeviceFlowStart*) {
    using R = DeviceFlowStart;
    return qivo::record("DeviceFlowStart", qivo::field("userCode", &R::user_code),
                        qivo::field("verificationUri", &R::verification_uri),
                        qivo::field("expiresIn", &R::expires_in), qivo::field("interval", &R::interval));
}

using engine::AuthAccount;
using engine::KickAuthAccount;

// The account a sign-in signed in: a Twitch account or the Kick account.
using SignedInAccount = std::variant<AuthAccount, KickAuthAccount>;

// Where a sign-in stands: "pending", "slow_down", "expired", "error" or
// "authorized" (with the account).
struct AuthPollResult {
    std::string status;
    std::optional<SignedInAccount> account;
    std::optional<std::string> error;
};
constexpr auto json_record(const AuthPollResult*) {
    using R = AuthPollResult;
    return qivo::record("AuthPollResult", qivo::field("status", &R::status), qivo::field("account", &R::account),
                        qivo::field("error", &R::error));
}

// The device flow in progress, as the streaming state keeps it.
struct DeviceFlowSession {
    std::string device_code;
    std::string identity;  // the account it signs in: "streamer" or "bot"
    std::vector<std::string> scopes;
    std::int64_t interval = 0;    // seconds between polls
    std::int64_t expires_at = 0;  // Unix seconds
};

// Starts a device flow for the role and permissions of `args`.
Result<DeviceFlowStart> streaming_twitch_begin_device_flow(app::App& app, const TwitchBeginArgs& args);

// Polls the flow in progress; never fails (a failure is status "error").
AuthPollResult streaming_twitch_poll_device_flow(app::App& app);

// Drops the flow in progress, if any.
void streaming_twitch_cancel_flow(app::App& app);

// The answer of a poll with nothing to poll.
AuthPollResult no_authorization_in_progress();

}  // namespace qivo::streaming::commands

namespace qivo {

// Written as the account's own record; read as the Kick account when the
// object holds "username", else as the Twitch account.
template <>
struct JsonCodec<streaming::commands::SignedInAccount> {
    using Account = streaming::commands::SignedInAccount;
    static Result<Account> read(JsonView v) {
        if (v.is_object() && v.find("username")) {
            auto kick = JsonCodec<engine_kick_account>::read(v);
            if (!kick) return fail(std::move(kick.error()));
            return Account(std::move(*kick));
        }
        auto twitch = JsonCodec<engine_twitch_account>::read(v);
        if (!twitch) return fail(std::move(twitch.error()));
        return Account(std::move(*twitch));
    }
    static void write(JsonSink& s, const Account& v) {
        std::visit([&](const auto& a) { JsonCodec<std::decay_t<decltype(a)>>::write(s, a); }, v);
    }

private:
    using engine_kick_account = streaming::engine::KickAuthAccount;
    using engine_twitch_account = streaming::engine::AuthAccount;
};

}  // namespace qivo
