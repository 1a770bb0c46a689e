/*
 * Turns argument records into queued chat and engagement jobs, or into raffle and clip calls.
 * Posts, polls and predictions are trimmed and bounded before they are queued, and input that ends
 * up empty or with fewer than two choices is dropped without an error. No state is kept here
 * between calls: the settings and the game event context are read from the app when a command
 * needs them.
 */
#include "streaming/commands/chat_actions.hpp"

#include <algorithm>
#include <array>

#include "app/app.hpp"
#include "core/text.hpp"
#include "game/event_context.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/bot/flash_raffles.hpp"
#include "streaming/config/list_normalizers.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::commands {

namespace {

constexpr std::size_t kMessageChars = 500;
constexpr std::size_t kPollTitleChars = 60;
constexpr std::size_t kPollChoices = 5;
constexpr std::size_t kPredictionTitleChars = 45;
constexpr std::size_t kPredictionOutcomes = 10;

// The match is exact and case-sensitive: "Twitch" gives nullopt, and each caller decides what that
// means.
std::optional<config::PlatformId> platform_named(std::string_view name) {
    if (name == "twitch") return config::PlatformId::Twitch;
    if (name == "kick") return config::PlatformId::Kick;
    return std::nullopt;
}

// Clamping comes before the cast, so a negative value becomes the low bound and not a huge
// unsigned number: -5 within 15 to 1800 gives 15. The low bound itself must not be negative.
std::uint64_t clamp_secs(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::uint64_t>(std::clamp(value, low, high));
}

}  // namespace

void streaming_post_manual(app::App& app, const PostManualArgs& args) {
    const auto sender = engine::engine_effective_config(app).sender_mode;
    const std::string text = config::trim_and_truncate(args.message, kMessageChars);
    if (text.empty()) return;
    // One flag per platform, indexed by the enum's value, so the array must grow with PlatformId.
    // The list "twitch", "kick", "twitch" queues two messages, and an unknown name is skipped
    // without stopping the rest.
    std::array<bool, 2> queued{};
    for (const auto& name : args.platforms) {
        const auto platform = platform_named(name);
        if (!platform || queued[static_cast<std::size_t>(*platform)]) continue;
        queued[static_cast<std::size_t>(*platform)] = true;
        bot::enqueue_chat_message(app, {.text = text,
                                        .event = std::nullopt,
                                        .platform = *platform,
                                        .sender = sender,
                                        .not_before = std::nullopt,
                                        .attempts = 0});
    }
}

void streaming_poll_create(app::App& app, const PollCreateArgs& args) {
    std::string title = config::trim_and_truncate(args.title, kPollTitleChars);
    auto choices = config::collect_choice_texts(args.choices, kPollChoices);
    // The count is taken after the choices are collected, so it is the cleaned list that must hold
    // two.
    if (title.empty() || choices.size() < 2) return;
    bot::enqueue_poll_create(app, std::move(title), std::move(choices), clamp_secs(args.duration_seconds, 15, 1800));
}

void streaming_prediction_create(app::App& app, const PredictionCreateArgs& args) {
    std::string title = config::trim_and_truncate(args.title, kPredictionTitleChars);
    auto outcomes = config::collect_choice_texts(args.outcomes, kPredictionOutcomes);
    if (title.empty() || outcomes.size() < 2) return;
    bot::enqueue_prediction_create(app, std::move(title), std::move(outcomes),
                                   clamp_secs(args.window_seconds, 30, 1800));
}

void streaming_prediction_resolve(app::App& app, const PredictionResolveArgs& args) {
    // Trimming serves only this test for a blank id.
    if (trim_ws(args.winning_outcome_id).empty()) return;
    // The id goes to Twitch exactly as the front end gave it.
    bot::enqueue_engagement_job(app, bot::ResolvePredictionJob{args.winning_outcome_id, true, std::nullopt});
}

Result<std::vector<std::string>> streaming_test_flash_raffle(app::App& app, const std::optional<TestFlashArgs>& args) {
    // "ace" stands in only for a missing event; an empty string that was given is passed on as it
    // is.
    const std::string event = args && args->event ? *args->event : std::string("ace");
    return bot::open_test_flash_raffle(app, engine::engine_effective_config(app), event);
}

std::vector<alerts::ClipStart> streaming_clip_now(app::App& app, const std::optional<ClipNowArgs>& args) {
    const game::EventContext context = game::current_event_context(app);
    // An unknown platform name ends up as nullopt, the same as no name, and so leads to clips on
    // all platforms.
    const auto platform = args && args->platform ? platform_named(*args->platform) : std::nullopt;
    if (platform) return {alerts::clip_now_on_platform(app, *platform, context)};
    return alerts::clip_now_all_platforms(app, context);
}

}  // namespace qivo::streaming::commands
