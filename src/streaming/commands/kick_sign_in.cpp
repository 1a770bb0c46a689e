/*
 * Runs the Kick sign-in as a begin and a repeated poll that share one pending session in the
 * streaming state. Begin asks the proxy for a session and stores it with its expiry; each poll
 * copies it, asks the proxy how it stands and ends it on error, expiry or authorization. An
 * authorized poll also writes the tokens to the key store, then emits the auth status.
 */
#include "streaming/commands/kick_sign_in.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/commands/pending_sign_in.hpp"
#include "streaming/clients/streaming_error.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::streaming::commands {

namespace {

auto& pending(app::App& app) { return engine::streaming_state(app).part<commands::SignInParts>().kick_auth_session; }

}  // namespace

Result<KickAuthStart> streaming_kick_begin_auth(app::App& app) {
    auto session = chat::kick_auth_start();
    if (!session) return fail(streaming_error_message(session.error()));
    // The proxy gives a lifetime in seconds; it is stored as a point in time so that later polls
    // can compare it with the clock. Only the session string is moved out, so the address is still
    // there for the answer.
    set_pending(pending(app), PendingKickAuth{std::move(session->session),
                                              engine::expiry_after(engine::store_now(app), session->expires_in)});
    // The lifetime is unsigned and the answer signed, so it is capped first: a value above
    // INT64_MAX would otherwise turn negative.
    return KickAuthStart{std::move(session->authorize_url),
                         static_cast<std::int64_t>(std::min<std::uint64_t>(session->expires_in, INT64_MAX))};
}

Result<AuthPollResult> streaming_kick_poll_auth(app::App& app) {
    auto& part = pending(app);
    // A copy, so the part's lock is not held during the proxy request.
    const std::optional<PendingKickAuth> auth = pending_copy(part);
    if (!auth) return no_authorization_in_progress();
    // An expiry of 0 or less counts as unknown and does not end the sign-in. With 1000 stored, a
    // poll at 999 goes on to the proxy and one at 1000 answers "expired" without asking it.
    if (end_if_expired(app, part, auth->expires_at)) return poll_status("expired");

    auto reply = chat::kick_poll_auth(auth->session);
    if (!reply) return fail(streaming_error_message(reply.error()));
    if (reply->status == "error") {
        clear_pending(part);
        return poll_status("error", std::move(reply->error));
    }
    if (reply->status == "expired") {
        clear_pending(part);
        return poll_status("expired");
    }
    // Any status not handled above reads as "pending" and keeps the session for the next poll.
    if (reply->status != "authorized") return poll_status("pending");

    // Ended before the tokens are written, so if the write fails the user has to begin again.
    clear_pending(part);
    engine::StoredTokens account;
    account.access_token = std::move(reply->access_token);
    account.refresh_token = std::move(reply->refresh_token);
    account.expires_at = engine::expiry_after(engine::store_now(app), reply->expires_in);
    // The name and id are copied, not moved, because the answer below still needs them.
    account.login = reply->username;
    account.user_id = reply->user_id;
    auto stored = engine::update_streaming_store_key(app, [&](engine::StreamingStoreKey& k) {
        k.kick = account;
        return true;
    });
    // A failed write is a poll outcome with status "error", not a failed result, and returns
    // before the status is emitted.
    if (!stored) return poll_status("error", "failed to persist Kick tokens: " + stored.error());

    engine::emit_auth_status(app);
    app::track_event(app, "kick_connected");
    return AuthPollResult{"authorized", KickAuthAccount{std::move(reply->username), std::move(reply->user_id)},
                          std::nullopt};
}

}  // namespace qivo::streaming::commands
