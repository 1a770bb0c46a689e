/*
 * Signs a Twitch account in by device code. Begin asks Twitch for a code and keeps a session in
 * the streaming state; each later poll reads that session, asks Twitch once and reports where the
 * sign-in stands. Once authorized, the poll ends the session, looks up the account, stores its
 * tokens and only then announces the new status. Cancel clears the same session.
 */
#include "streaming/commands/twitch_device_flow.hpp"

#include <utility>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "streaming/clients/twitch_auth.hpp"
#include "streaming/commands/pending_sign_in.hpp"
#include "streaming/clients/streaming_error.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::streaming::commands {

namespace {

using engine::StoredTokens;
using engine::StreamingStoreKey;

// The one slot that begin, poll and cancel share; the streamer and bot sign-ins use it alike.
auto& pending(app::App& app) { return engine::streaming_state(app).part<commands::SignInParts>().twitch_device_flow; }

AuthPollResult error_result(std::string text) { return poll_status("error", std::move(text)); }

bool affiliate_type(std::string_view type) { return type == "partner" || type == "affiliate"; }

}  // namespace

AuthPollResult no_authorization_in_progress() { return error_result("no authorization in progress"); }

Result<DeviceFlowStart> streaming_twitch_begin_device_flow(app::App& app, const TwitchBeginArgs& args) {
    // Reduced to two values here, because the poll later picks the store slot by comparing with
    // "bot".
    const std::string role = args.identity == "bot" ? "bot" : "streamer";
    auto scopes = chat::twitch_scopes_for_role(role, args.request_predictions, args.request_broadcast,
                                               args.request_chat_read, args.request_viewer_events);
    auto device = chat::twitch_request_device_code(scopes);
    if (!device) return fail(streaming_error_message(device.error()));
    const std::int64_t expires_at =
        engine::expiry_after(engine::store_now(app), engine::positive_secs(device->expires_in));
    // The device code stays in the session and is not part of the answer; the front end gets the
    // user code, the page address and the timings.
    set_pending(pending(app),
                DeviceFlowSession{device->device_code, role, std::move(scopes), device->interval, expires_at});
    return DeviceFlowStart{std::move(device->user_code), std::move(device->verification_uri), device->expires_in,
                           device->interval};
}

AuthPollResult streaming_twitch_poll_device_flow(app::App& app) {
    auto& part = pending(app);
    // A local copy, so its scopes and identity can still be read after the session is cleared
    // below.
    const std::optional<DeviceFlowSession> flow = pending_copy(part);
    if (!flow) return no_authorization_in_progress();
    // Checked against the stored expiry first, so an expired flow ends without a request to
    // Twitch.
    if (end_if_expired(app, part, flow->expires_at)) return poll_status("expired");

    auto polled = chat::twitch_poll_device_token(flow->device_code);
    using Kind = chat::DevicePollOutcome::Kind;
    // Pending, SlowDown and Failed leave the session in place, so the next poll tries the same
    // device code again. Expired drops it, and Authorized goes on below.
    switch (polled.kind) {
        case Kind::Pending: return poll_status("pending");
        case Kind::SlowDown: return poll_status("slow_down");
        case Kind::Expired: clear_pending(part); return poll_status("expired");
        case Kind::Failed: return error_result(std::move(polled.message));
        case Kind::Authorized: break;
    }
    // The flow is over whatever follows.
    clear_pending(part);

    chat::TokenResp& token = polled.token;
    auto user = chat::twitch_get_own_user(token.access_token);
    // The session is already gone at this point, so after a failure here or in the store write a
    // new device flow has to be started.
    if (!user) return error_result("failed to resolve Twitch account: " + streaming_error_message(user.error()));

    StoredTokens account;
    account.access_token = std::move(token.access_token);
    account.refresh_token = std::move(token.refresh_token);
    account.expires_at = engine::expiry_after(engine::store_now(app), engine::positive_secs(token.expires_in));
    account.login = std::move(user->login);
    account.user_id = std::move(user->id);
    // The scopes in the token reply win; when it lists none, the ones requested at the start are
    // recorded.
    account.scopes = token.scope.empty() ? flow->scopes : std::move(token.scope);
    // Partners count as affiliates here; other broadcaster types give false.
    account.is_affiliate = affiliate_type(user->broadcaster_type);
    account.identity = flow->identity;

    const bool bot = flow->identity == "bot";
    // Only the slot of this role is replaced, so signing in the bot keeps the streamer's account.
    // The account is copied, not moved, because the answer below still reads it.
    auto stored = engine::update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        (bot ? k.twitch_bot : k.twitch_streamer) = account;
        return true;
    });
    if (!stored) return error_result("failed to persist Twitch tokens: " + stored.error());

    engine::emit_auth_status(app);
    if (bot)
        app::send_usage_report(app, {});
    else
        app::track_event(app, "twitch_connected");
    // Built from the account fields without the access or refresh token.
    return AuthPollResult{
        "authorized",
        AuthAccount{account.login, account.user_id, account.scopes, account.is_affiliate, account.identity},
        std::nullopt};
}

// A poll after this answers "no authorization in progress".
void streaming_twitch_cancel_flow(app::App& app) { clear_pending(pending(app)); }

}  // namespace qivo::streaming::commands
