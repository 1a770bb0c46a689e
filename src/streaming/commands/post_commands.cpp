/*
 * Binds the Discord and Telegram commands: setting the webhook, pairing Telegram, connection and
 * banner tests, and match results. Each post first loads its stored webhook or paired
 * installation. Tests fail with a text when that is absent and otherwise hand on a deferred
 * answer, while match posts quietly answer null and run in the background. Pairing calls wait for
 * their result and, on success, emit the auth status before replying.
 */
#include "streaming/commands/post_commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/utf8_scan.hpp"
#include "streaming/alerts/discord_posts.hpp"
#include "streaming/clients/discord_webhook.hpp"
#include "streaming/alerts/post_common.hpp"
#include "streaming/alerts/telegram_posts.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/clients/streaming_error.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::commands {

namespace {

using app::Answer;
using app::CallContext;
using app::Reply;

// A banner's label shows at most this many characters.
constexpr std::size_t kBannerLabelChars = 32;

// The paired Telegram installation, when there is one.
std::optional<engine::TelegramInstall> paired_install(app::App& app) {
    auto install = engine::stored_telegram_install(app);
    // An installation can be stored before its pairing is complete; it counts as absent here, so
    // the callers have a single case to test.
    if (!install || !install->paired) return std::nullopt;
    return install;
}

// A relay result as a command's reply.
template <class T>
Reply relay_reply(const alerts::RelayResult<T>& result) {
    // Shared by the pairing commands, which reply at once, and by `relay_answer`, so relay errors
    // read the same on both routes.
    if (!result) return fail(streaming_error_message(result.error()));
    // Decided at compile time, since a void result has no value to dereference and the other
    // branch would not compile for it.
    if constexpr (std::is_void_v<T>)
        return Answer::null();
    else
        return Answer::value(*result);
}

// The answer of a relay post, given when the relay answers.
std::function<void(alerts::RelayResult<void>)> relay_answer(app::LaterAnswer later) {
    // Owns the deferred answer, so the callback can be kept by the relay post after the handler
    // has returned.
    return [later = std::move(later)](alerts::RelayResult<void> result) { later(relay_reply(result)); };
}

}  // namespace

void bind_post_commands(app::Dispatcher& d) {
    bind_args<DiscordWebhookArgs>(d, "streaming_discord_set_webhook", [](CallContext& c, DiscordWebhookArgs args) {
        return app::to_reply(alerts::set_discord_webhook(c.app(), std::move(args.url)));
    });
    // The tests answer when the webhook or the relay does: the post goes out
    // on the runtime, and no thread waits for it.
    d.bind("streaming_discord_test", [](CallContext& c) -> Reply {
        auto url = engine::stored_discord_webhook(c.app());
        // Tested before `answer_later` is called, so a missing webhook is reported by the plain
        // return and no deferred answer is left open.
        if (!url) return fail(kNoDiscordWebhook);
        alerts::post_discord_test_message(c.app(), *url, c.answer_later());
        return Answer::null();
    });
    d.bind("streaming_telegram_test", [](CallContext& c) -> Reply {
        auto install = paired_install(c.app());
        if (!install) return fail(kTelegramNotConnected);
        // The deferred answer is wrapped because the relay reports its own result type, whereas
        // the Discord test takes the answer directly.
        alerts::post_telegram_message_async(c.app(), *install, alerts::telegram_connection_test_text(), false,
                                            relay_answer(c.answer_later()));
        return Answer::null();
    });
    bind_args<DiscordBannerTestArgs>(d, "streaming_discord_test_banner", [](CallContext& c, DiscordBannerTestArgs args) {
        auto url = engine::stored_discord_webhook(c.app());
        // This lambda declares no return type, so each return is wrapped in `Reply`: deduction
        // needs them all to have the same type, which a bare failure and a bare answer do not.
        if (!url) return Reply(fail(kNoDiscordWebhook));
        // The image comes from the caller, and an empty one is refused before anything is posted.
        if (args.png.empty()) return Reply(fail(kBannerNotRendered));
        // A label of 40 characters is sent as its first 32. The cut is made by a UTF-8 helper
        // because a plain byte cut could split a character.
        alerts::post_discord_banner_test(c.app(), *url, utf8_prefix(args.label, kBannerLabelChars), args.png,
                                         c.answer_later());
        return Reply(Answer::null());
    });
    bind_args<DiscordBannerTestArgs>(d, "streaming_telegram_test_banner",
                                     [](CallContext& c, DiscordBannerTestArgs args) {
                                         auto install = paired_install(c.app());
                                         // The same checks in the same order as the Discord banner
                                         // test, so with neither a pairing nor an image the
                                         // missing connection is what gets reported.
                                         if (!install) return Reply(fail(kTelegramNotConnected));
                                         if (args.png.empty()) return Reply(fail(kBannerNotRendered));
                                         alerts::post_telegram_banner_test(
                                             c.app(), *install, utf8_prefix(args.label, kBannerLabelChars), args.png,
                                             relay_answer(c.answer_later()));
                                         return Reply(Answer::null());
                                     });
    bind_args<DiscordMatchArgs>(d, "streaming_discord_post_match", [](CallContext& c, DiscordMatchArgs args) -> Reply {
        const auto cfg = engine::engine_effective_config(c.app());
        // Both the general automation switch and this post's own switch must be on. Being off is
        // not a failure, so the caller gets the same null as for a started post.
        if (!cfg.automation_enabled || !cfg.discord.post_match_results) return Answer::null();
        auto url = engine::stored_discord_webhook(c.app());
        // Unlike the tests, a match post without a webhook is skipped without an error.
        if (!url) return Answer::null();
        // The completion callback copies `slot` and so holds it until the post is done; its empty
        // body drops the outcome. The outer lambda captures locals by reference, so it must run
        // before this handler returns.
        alerts::start_background_post(c.app(), "Discord match", [&](alerts::PostSlot slot) {
            alerts::post_discord_match_async(c.app(), *url, args.data, args.png, [slot](Status) {});
        });
        return Answer::null();
    });
    bind_args<DiscordMatchArgs>(d, "streaming_telegram_post_match", [](CallContext& c, DiscordMatchArgs args) -> Reply {
        const auto cfg = engine::engine_effective_config(c.app());
        // Telegram has its own match switch, so results can go to one service and not the other.
        if (!cfg.automation_enabled || !cfg.telegram.post_match_results) return Answer::null();
        auto install = paired_install(c.app());
        if (!install) return Answer::null();
        // Holds its slot in the completion callback as the Discord post does, under its own label.
        alerts::start_background_post(c.app(), "Telegram match", [&](alerts::PostSlot slot) {
            alerts::post_telegram_match_async(c.app(), *install, args.data, args.png,
                                              [slot](alerts::RelayResult<void>) {});
        });
        return Answer::null();
    });
    d.bind("streaming_telegram_pair_start", [](CallContext& c) -> Reply {
        auto code = alerts::request_telegram_pair_code(c.app());
        // Emitted only when the request succeeded; a failed one goes straight to the error reply.
        if (code) engine::emit_auth_status(c.app());
        return relay_reply(code);
    });
    d.bind("streaming_telegram_pair_status", [](CallContext& c) -> Reply {
        auto state = alerts::check_telegram_pair_status(c.app());
        // Tests whether the check itself succeeded, not whether pairing is complete, so every
        // successful poll emits the status, even one that finds nothing new.
        if (state) engine::emit_auth_status(c.app());
        return relay_reply(state);
    });
}

}  // namespace qivo::streaming::commands
