/*
 * Changes a viewer's points on the streamer's behalf, by ledger key or by chat handle. The grant
 * by handle tries the ledger first and asks Twitch only when no row matches, so its outcome
 * reaches `done` either before the call returns or later from the runtime. Both routes end in the
 * same helper, which records the event, notifies and builds the answer. The bindings turn that
 * callback into the command's deferred reply.
 */
#include "streaming/commands/ledger_commands.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/clients/twitch_auth.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::commands {

namespace {

using betting::ViewerResolution;

// Callers pass positive amounts only; a negative one would pass the cap below and wrap to a huge
// unsigned number.
void notify_grant(app::App& app, std::string_view platform, std::string_view user, std::int64_t amount) {
    const std::string currency = engine::engine_effective_config(app).tickets.currency_name;
    // The notice carries 32 bits while an adjustment may be larger: 5,000,000,000 is announced as
    // 4,294,967,295, though the ledger was given the full amount.
    const auto capped = static_cast<std::uint32_t>(
        std::min<std::int64_t>(amount, std::numeric_limits<std::uint32_t>::max()));
    engine::emit_streaming_notify(app, engine::NotifyKind::grant, platform, user, kGrantLabel, capped, currency);
}

// For outcomes without a viewer: all fields but the status keep their default values.
ViewerResolution status_only(std::string status) { return ViewerResolution{std::move(status), {}, {}, {}, {}, {}}; }

// The grant's tail once the ledger has answered: the usage event, the
// notice of a positive amount that landed, and the answer.
ViewerResolution granted(app::App& app, std::string key, std::string display, std::string_view platform,
                         const betting::AdminChange& change, std::int64_t amount, std::string_view resolved_by) {
    // Counted for every grant that reaches the ledger, including one of 0 points or one that did
    // not land; only the notice depends on those.
    app::track_event(app, kGrantEvent);
    if (amount > 0 && change.applied) notify_grant(app, platform, display, amount);
    return ViewerResolution{"granted",      std::move(key), std::move(display), std::string(platform),
                            change.balance, std::string(resolved_by)};
}

// The access token the look-up uses: the streamer's account, else the bot's.
std::optional<std::string> lookup_token(app::App& app) {
    auto stored = engine::read_streaming_store_key(app);
    if (!stored) return std::nullopt;
    // The choice goes by which account is stored, and usability is checked afterwards, so a stored
    // streamer account that is not usable gives no token even when a bot account exists.
    const auto& account = stored->twitch_streamer ? stored->twitch_streamer : stored->twitch_bot;
    if (!engine::usable(account)) return std::nullopt;
    return account->access_token;
}

}  // namespace

std::int64_t streaming_ledger_adjust(app::App& app, std::string_view viewer_key, std::int64_t delta) {
    const auto change = betting::ledger_admin_adjust(app, viewer_key, delta);
    if (delta > 0 && change.applied) {
        // The key alone does not say whom to name in the notice; a viewer the ledger cannot
        // identify gets none.
        if (auto who = betting::ledger_viewer_identity(app, viewer_key))
            notify_grant(app, who->first, who->second, delta);
    }
    return change.balance;
}

void streaming_ledger_grant_by_handle(app::App& app, std::string_view platform_arg, std::string_view handle,
                                      std::int64_t amount_arg, std::function<void(ViewerResolution)> done) {
    // Anything other than "kick" is taken as Twitch, so the rest of the function deals with two
    // values only.
    const std::string_view platform = platform_arg == "kick" ? "kick" : "twitch";
    // A negative amount becomes 0 and 2,500,000 becomes 1,000,000; neither is refused.
    const std::int64_t amount = std::clamp<std::int64_t>(amount_arg, 0, kGrantMax);
    const auto name = betting::normalize_handle(handle);
    if (!name) return done(status_only("invalid"));

    // A known viewer needs no network request or connected account, on either platform.
    if (auto row = betting::ledger_find_by_display(app, platform, *name)) {
        // Uses the row's key before the next line moves it into the answer.
        const auto change = betting::ledger_admin_adjust(app, row->first, amount);
        return done(granted(app, std::move(row->first), std::move(row->second), platform, change, amount, "existing"));
    }
    // Only Twitch has a look-up by name here, so a Kick viewer must already have a ledger row.
    if (platform == "kick") return done(status_only("needsSeen"));

    const auto token = lookup_token(app);
    if (!token) return done(status_only("notConnected"));
    // The callback keeps `app`, the amount and `done`, but not `platform_arg` or `handle`: those
    // are views into the caller's strings, which may be gone when Twitch answers.
    chat::twitch_lookup_user_by_login_async(
        app.runtime().io(), *token, *name,
        [&app, amount, done = std::move(done)](chat::RelayAuthResult<std::optional<chat::UserRow>> user) mutable {
            // Two levels to unwrap: the outer result says whether the look-up worked, the inner
            // optional whether such a user exists.
            if (!user) return done(status_only("error"));
            if (!*user) return done(status_only("notFound"));
            // The grant writes to stats.db: on the blocking pool, or there
            // and then when it is full.
            auto grant = std::make_shared<std::function<void()>>([&app, amount, found = std::move(**user),
                                                                  done = std::move(done)] {
                // An empty display name falls back to the login, so the ledger row and the notice
                // have a name to show.
                std::string display = found.display_name.empty() ? found.login : found.display_name;
                // No row matched the name, so this grant passes the Twitch id and display name
                // instead of an existing key.
                const auto change = betting::ledger_grant(app, "twitch", found.id, display, amount);
                done(granted(app, betting::viewer_key("twitch", found.id), std::move(display), "twitch", change,
                             amount, "twitchApi"));
            });
            // The closure is shared because the pool may refuse the task: had it been moved into
            // the task, `done` would be lost with it and the command left unanswered.
            if (!app.runtime().spawn_blocking([grant] { (*grant)(); })) (*grant)();
        });
}

void bind_ledger_grant_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    bind_args<LedgerAdjustArgs>(d, "streaming_ledger_adjust", [](CallContext& c, LedgerAdjustArgs args) -> Reply {
        return Answer::value(streaming_ledger_adjust(c.app(), args.viewer_key, args.delta));
    });
    bind_args<LedgerGrantByHandleArgs>(
        d, "streaming_ledger_grant_by_handle", [](CallContext& c, LedgerGrantByHandleArgs args) -> Reply {
            // `done` may run before this call returns, as for an invalid handle, or afterwards on
            // another thread; the deferred answer serves both cases.
            streaming_ledger_grant_by_handle(c.app(), args.platform, args.handle, args.amount,
                                             [later = c.answer_later()](ViewerResolution r) {
                                                 later(Answer::value(r));
                                             });
            return Answer::null();
        });
}

}  // namespace qivo::streaming::commands
