/*
 * Draws the scheduled raffle and carries out a raffle award from the credit to the announcement.
 * The tick copies the draw count and past winners out of the shared engage state, has the betting
 * code narrow the recent chatters to a pool, picks one by the clock and passes it to the award
 * function, which the test raffle also uses. The award credits the ledger first, then records the
 * draw in the engage state and broadcasts the result. With the wheel on, the activity entry and
 * chat lines wait until it stops.
 */
#include "streaming/bot/raffle_tick.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/json_record.hpp"
#include "core/unicode.hpp"
#include "streaming/betting/entrants.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::bot {

namespace {

using std::chrono::seconds;

// Forgets, once the map passes its bound, the winners no longer held back
// by the win cooldown of draw `n`.
void prune_winners(std::unordered_map<std::string, std::uint64_t>& winners, std::uint64_t n, std::uint32_t cooldown) {
    if (winners.size() <= kEngageMapBound) return;
    // The inner min keeps the unsigned difference from wrapping. At draw 10 with a cooldown of 3,
    // a win in draw 7 is 3 draws old and stays, while one in draw 6 goes. The current winner has a
    // difference of 0 and is kept even with a cooldown of 0.
    std::erase_if(winners, [&](const auto& entry) { return n - std::min(n, entry.second) > cooldown; });
}

}  // namespace

void run_scheduled_raffle_tick(app::App& app, const config::StreamingConfig& config) {
    const auto& tickets = config.tickets;
    // As these switches come before the interval check, a tick that is switched off leaves
    // last_scheduled_raffle untouched.
    if (!tickets.enabled || !config.effects.enabled || !tickets.raffle.enabled || !chat_output_ready(app, config))
        return;
    if (!engage_interval_due(app, &EngageState::last_scheduled_raffle, tickets.raffle.interval_minutes)) return;

    const auto chatters =
        engine::recent_chatters(app, seconds(60ll * std::max<std::uint32_t>(tickets.raffle.window_minutes, 1)));
    std::uint64_t drawn = 0;
    std::unordered_map<std::string, std::uint64_t> winners;
    {
        auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
        // One lock covers both copies, so the count and the winners belong to the same moment. It
        // is released before the award, which locks this mutex again.
        std::lock_guard lock(engage.mu);
        drawn = engage.value.raffles_drawn;
        winners = engage.value.raffle_winners;
    }
    const auto pool = betting::raffle_candidates(app, chatters, config, winners, drawn, tickets.raffle);
    // The minimum applies to the narrowed pool, not to everyone who chatted. At least one entry is
    // needed whatever the setting, as the pick below divides by the pool's size.
    if (pool.empty() || pool.size() < std::max<std::uint32_t>(tickets.raffle.min_chatters, 1)) return;

    // The remainder is the position in the pool: 1,000,000,007 nanoseconds with 5 entries gives 2,
    // the third one. The reference points into `pool`, which must outlive the award call.
    const auto& winner = pool[static_cast<std::size_t>(unix_nanos(app.clock()) % pool.size())];
    const std::string amount = std::to_string(tickets.raffle.amount);
    const std::string announcement = render_engage_template(
        tickets.raffle.announce_template,
        {{"winner", winner_name_in_chat(winner, pool)}, {"amount", amount}, {"currency", tickets.currency_name}});
    award_raffle_winner(app, config, winner, tickets.raffle.amount, "scheduled", std::nullopt, pool, announcement);
}

std::string winner_name_in_chat(const engine::ChatterEntry& winner, const std::vector<engine::ChatterEntry>& among) {
    const auto name = fold_name(winner.display_name);
    for (const auto& other : among) {
        // Skipping the winner's own platform also skips the winner's own entry. With an "Ana" on
        // Twitch and another on Kick, a win on Kick reads "Ana (Kick)"; without a namesake on the
        // other platform the name stays bare.
        if (other.platform == winner.platform || fold_name(other.display_name) != name) continue;
        return winner.display_name + (winner.platform == config::PlatformId::Kick ? " (Kick)" : " (Twitch)");
    }
    return winner.display_name;
}

bool award_raffle_winner(app::App& app, const config::StreamingConfig& config, const engine::ChatterEntry& winner,
                         std::uint32_t amount, std::string_view kind, const std::optional<std::string>& trigger,
                         const std::vector<engine::ChatterEntry>& pool, std::string_view announcement, bool test) {
    const auto& tickets = config.tickets;
    // The credit comes first: if it fails, no draw is counted, no winner is recorded and nothing
    // is broadcast. Once past it the function returns true, even when no chat can be told.
    if (!betting::ledger_credit_raffle(app, winner.platform, winner.user_id, winner.display_name, amount, test))
        return false;

    const std::string_view platform = config::platform_id_name(winner.platform);
    const std::string key = betting::viewer_key(platform, winner.user_id);
    const RaffleWinner result{winner.display_name, amount, tickets.currency_name,
                              static_cast<std::uint64_t>(unix_now_secs(app.clock()))};
    {
        auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
        std::lock_guard lock(engage.mu);
        // Each award takes the next number under the lock, which makes the win cooldown a count of
        // draws, not of time. Test awards use up a number too.
        const std::uint64_t n = ++engage.value.raffles_drawn;
        engage.value.raffle_winners[key] = n;
        prune_winners(engage.value.raffle_winners, n, tickets.raffle.win_cooldown_raffles);
        engage.value.last_raffle = result;
    }

    obs::emit_and_broadcast(app, kRaffleResultEvent, "raffle_winner", result);

    const bool wheel = tickets.raffle_draw.enabled && app::feature_flag("raffle_moments", true);
    if (wheel) {
        // An empty pool gets offset 0, because a remainder by zero is undefined.
        const std::size_t offset = pool.empty() ? 0 : static_cast<std::size_t>(unix_nanos(app.clock()) % pool.size());
        const RaffleDraw draw = build_raffle_draw(winner, result, pool, kind, trigger, tickets.raffle_draw.spin_ms, offset);
        obs::emit_and_broadcast(app, kRaffleDrawEvent, "raffle_draw", draw);
        app::track_event(app, "raffle_wheel_shown");
    }

    // A flash raffle was opened in every ready chat, so each is told who won;
    // another draw is told where its winner chatted.
    std::vector<config::PlatformId> told;
    if (kind == "flash")
        told = {config::PlatformId::Twitch, config::PlatformId::Kick};
    else
        told = {winner.platform};
    // The lines are built now, while the configuration and the announcement text are certain to
    // exist; a platform that is not ready at this point gets no line even if it becomes ready
    // during the spin.
    std::vector<OutgoingChatMessage> lines;
    for (const auto where : told) {
        if (!platform_output_ready(app, config.outputs, where)) continue;
        if (auto line = engage_chat_line(config, where, announcement, "raffle")) lines.push_back(std::move(*line));
    }

    // What tells the outcome (the activity item, and with it the overlay's
    // toast and board, the hub's win and the chat lines) lands when the
    // wheel stops, so that none of it gives the wheel away.
    auto land = [&app, platform = std::string(platform), user = winner.display_name,
                 label = std::string(test ? "Test raffle win" : "Raffle win"), amount,
                 currency = tickets.currency_name, key, lines = std::move(lines)]() mutable {
        // This may run after the award has returned, so it uses its own copies of the texts and
        // numbers. Only `app` is held by reference and has to outlive the timer.
        engine::record_activity(app, platform, user, label, amount, currency, "raffle");
        obs::broadcast_to_obs(app, "raffle_win", nlohmann::json{{"viewer", key}, {"amount", amount}, {"currency", currency}});
        for (auto& line : lines) enqueue_chat_message(app, std::move(line));
    };
    // With a spin of 5000 ms the caller gets its true at once and the chat lines are queued five
    // seconds later; without the wheel they are queued before the return.
    if (wheel)
        app.runtime().after(std::chrono::milliseconds(tickets.raffle_draw.spin_ms), std::move(land));
    else
        land();
    return true;
}

Status streaming_test_raffle(app::App& app, const config::StreamingConfig& config) {
    auto chatter = test_chatter(app, config.outputs.twitch, config.outputs.kick);
    if (!chatter) return fail(std::string(kNoTestRaffleChatter));
    const auto& tickets = config.tickets;
    // Raised to at least 1, so the test credits something even when the configured prize is 0.
    const std::uint32_t amount = std::max<std::uint32_t>(tickets.raffle.amount, 1);
    const std::string amount_text = std::to_string(amount);
    const std::string announcement = render_engage_template(
        tickets.raffle.announce_template,
        {{"winner", chatter->display_name}, {"amount", amount_text}, {"currency", tickets.currency_name}});
    // The pool holds just the test account, so it is the only entry the wheel can be given. The
    // final argument marks the credit as a test and changes the activity label.
    if (!award_raffle_winner(app, config, *chatter, amount, "scheduled", std::nullopt, {*chatter}, announcement,
                             true))
        return fail(std::string(kRaffleLedgerUnavailable));
    return {};
}

}  // namespace qivo::streaming::bot
