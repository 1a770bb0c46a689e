/*
 * Posts two kinds of chat line about the viewer currency: a poke that shows a chatter their
 * balance, and a thank-you after a credited event. The tick gathers recent chatters, recently
 * active users and a copy of the earlier poke times, has the betting code pick a viewer from them,
 * and hands the pick to the function that the test poke also uses. That function writes the poke
 * time into the engage state shared under its mutex, which is where the next tick reads it. Chat
 * text is only queued here, and only when a line comes back for the platform.
 */
#include "streaming/bot/poke_tick.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/betting/entrants.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::bot {

namespace {

constexpr std::size_t kActivityLookBack = 50;

// A setting of 0 counts as one minute. The 60ll factor makes the product 64-bit: 100,000,000
// minutes are 6,000,000,000 seconds, which would not fit in 32 bits.
std::chrono::seconds per_user_cooldown(const config::StreamingConfig& config) {
    return std::chrono::seconds(60ll * std::max<std::uint32_t>(config.tickets.poke.per_user_cooldown_minutes, 1));
}

}  // namespace

void run_poke_tick(app::App& app, const config::StreamingConfig& config) {
    const auto& tickets = config.tickets;
    // The switches are tested before the interval, so a tick that is switched off returns without
    // touching last_poke_tick.
    if (!tickets.enabled || !config.effects.enabled || !tickets.poke.enabled || !chat_output_ready(app, config)) return;
    if (!engage_interval_due(app, &EngageState::last_poke_tick, tickets.poke.interval_minutes)) return;

    const auto chatters = engine::recent_chatters(
        app, std::chrono::seconds(60ll * std::max<std::uint32_t>(tickets.poke.window_minutes, 1)));
    const Clock::Instant now = app.clock().now();
    // Unlike the chat window, 0 is not raised to 1 here: with 0 minutes only an item stamped in
    // the current second marks its viewer as active.
    const std::int64_t idle_window = 60ll * tickets.poke.idle_minutes;
    const std::int64_t unix_now = unix_now_secs(app.clock());

    // Viewers with a recent activity item (an item stamped in the future
    // does not count).
    std::vector<std::string> active;
    for (const auto& item : engine::recent_activity(app, kActivityLookBack)) {
        // Without the clamp a stamp above the signed maximum would turn negative and pass for an
        // old item; clamped, it lies in the future and is dropped below.
        const auto ts = static_cast<std::int64_t>(std::min<std::uint64_t>(item.ts, std::numeric_limits<std::int64_t>::max()));
        // Both ends count: with 10 idle minutes and the time at 10000, an item stamped 9400 makes
        // its viewer active and one stamped 9399 does not.
        if (ts <= unix_now && unix_now - ts <= idle_window) active.push_back(item.user);
    }
    std::unordered_map<std::string, Clock::Instant> poked;
    {
        auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
        // The poke times are copied so that the lock ends with this block; poke_viewer takes the
        // same mutex again further down.
        std::lock_guard lock(engage.mu);
        poked = engage.value.poked_at;
    }
    if (auto pick = betting::poke_candidates(app, chatters, config, poked, now, active, tickets.poke))
        poke_viewer(app, config, *pick);
}

void poke_viewer(app::App& app, const config::StreamingConfig& config, const engine::ChatterEntry& chatter) {
    const auto& tickets = config.tickets;
    const std::string balance = std::to_string(betting::ledger_balance(app, chatter.platform, chatter.user_id));
    const std::string text = render_engage_template(
        tickets.poke.message_template,
        {{"user", chatter.display_name}, {"balance", balance}, {"currency", tickets.currency_name}});
    {
        const Clock::Instant now = app.clock().now();
        const auto cooldown = per_user_cooldown(config);
        auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
        std::lock_guard lock(engage.mu);
        auto& poked = engage.value.poked_at;
        // The stamp is written before a line is asked for, so a viewer counts as poked whether or
        // not anything reaches the chat queue.
        poked[betting::viewer_key(config::platform_id_name(chatter.platform), chatter.user_id)] = now;
        // Passing the bound removes only entries whose cooldown has run out, so the map can stay
        // larger than the bound. The entry just written has age 0 and the cooldown is at least a
        // minute, so it survives.
        if (poked.size() > kEngageMapBound)
            std::erase_if(poked, [&](const auto& entry) { return now - entry.second >= cooldown; });
    }
    if (auto line = engage_chat_line(config, chatter.platform, text, "poke")) enqueue_chat_message(app, std::move(*line));
}

void post_earn_reply(app::App& app, const config::StreamingConfig& config, config::PlatformId platform,
                     std::string_view user_id, std::string_view display, std::int64_t amount,
                     std::string_view event_label) {
    const auto& tickets = config.tickets;
    if (trim_ws(tickets.earn_reply_template).empty() || !config.automation_enabled) return;
    if (!platform_output_ready(app, config.outputs, platform)) return;
    const std::string balance = std::to_string(betting::ledger_balance(app, platform, user_id));
    const std::string shown = std::to_string(std::max<std::int64_t>(amount, 0));
    const std::string text = render_engage_template(tickets.earn_reply_template, {{"user", display},
                                                                                  {"event", event_label},
                                                                                  {"amount", shown},
                                                                                  {"currency", tickets.currency_name},
                                                                                  {"balance", balance}});
    if (auto line = engage_chat_line(config, platform, text, "earn")) enqueue_chat_message(app, std::move(*line));
}

// Goes straight to poke_viewer, past the switches, the interval and the choice of candidates, but
// leaves the same stamp as a real poke.
Status streaming_test_poke(app::App& app, const config::StreamingConfig& config) {
    auto chatter = test_chatter(app, config.outputs.twitch, config.outputs.kick);
    if (!chatter) return fail(std::string(kNoTestPokeChatter));
    poke_viewer(app, config, *chatter);
    return {};
}

}  // namespace qivo::streaming::bot
