/*
 * Runs the one chat raffle that can be open at a time, kept in the engage state behind its mutex.
 * Moments recorded during a round are taken at its end and tried in order until one opens a
 * raffle; the opening schedules its own close, and joins in between add entrants. Delayed tasks
 * carry the raffle id and compare it under the lock, so one left over from an earlier raffle
 * changes nothing. Overlay pushes and chat lines go out after the lock is released, from a
 * snapshot or from the raffle moved out of the state.
 */
#include "streaming/bot/flash_raffles.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::bot {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Lower bound of the time a raffle stays open: a card with a 4 second window is held open for 10.
constexpr std::uint32_t kMinWindowSecs = 10;
constexpr auto kOverlayRefresh = milliseconds(500);
constexpr std::string_view kBroadcastType = "raffle_flash";

// `name` is compared with recorded moments and card events; `display` is the text templates
// receive as "trigger".
struct MomentName {
    std::string_view name;
    std::string_view display;
};
// In the order of trying.
constexpr std::array<MomentName, 8> kMoments{{
    {"ace", "ACE"},
    {"quad_kill", "QUAD KILL"},
    {"triple_kill", "TRIPLE KILL"},
    {"comeback", "COMEBACK"},
    {"flawless", "FLAWLESS"},
    {"mvp", "MVP"},
    {"bomb_defused", "DEFUSE"},
    {"round_win", "ROUND WIN"},
}};

using EngageLock = std::unique_lock<std::mutex>;

// A clock before 1970 gives 0; cast directly, -1 would become the largest unsigned value.
std::uint64_t unix_secs(const Clock& clock) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(unix_now_secs(clock), 0));
}

// The engage part, when the streaming state is registered.
engine::Guarded<EngageState>* engage_part(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    return state ? &state->part<bot::EngagementParts>().engage_state : nullptr;  // the registry keeps the state for the app's life
}

void publish(app::App& app, const FlashRaffleState& state) {
    obs::emit_and_broadcast(app, kRaffleFlashEvent, kBroadcastType, state);
}

// The push a join waited for: the count as it is by then, while raffle `id`
// is still the open one.
void push_due_count(app::App& app, std::uint64_t id) {
    auto* engage = engage_part(app);
    if (!engage) return;
    // Read before the engage lock is taken, so the config lookup never runs while joins wait on
    // the mutex.
    const std::string currency = engine::engine_effective_config(app).tickets.currency_name;
    std::optional<FlashRaffleState> snapshot;
    {
        std::lock_guard lock(engage->mu);
        auto& open = engage->value.open_flash;
        if (!open || open->id != id || !open->refresh_due) return;
        // Lowering the flag lets the next early join schedule a new push, and the new refresh time
        // starts the next 500 ms gap.
        open->refresh_due = false;
        open->last_overlay_refresh = app.clock().now();
        snapshot = flash_state_snapshot(app.clock(), *open, currency);
    }
    publish(app, *snapshot);
}

// One line per ready platform, Twitch first; the platforms it was queued for.
std::vector<std::string> queue_flash_line(app::App& app, const config::StreamingConfig& config,
                                          std::string_view text) {
    // A platform is listed only when it is ready and engage_chat_line produced a line for it, so
    // an empty result means that nothing was queued.
    std::vector<std::string> queued;
    for (auto platform : {config::PlatformId::Twitch, config::PlatformId::Kick}) {
        if (!platform_output_ready(app, config.outputs, platform)) continue;
        if (auto line = engage_chat_line(config, platform, text, kFlashChatEvent)) {
            enqueue_chat_message(app, std::move(*line));
            queued.emplace_back(config::platform_id_name(platform));
        }
    }
    return queued;
}

// Opens the card's raffle; `lock` holds the engage lock and no raffle is
// open. Releases the lock before it announces; the platforms whose chat the
// opening was queued for.
std::vector<std::string> open_flash_raffle(app::App& app, const config::StreamingConfig& config,
                                           const betting::FlashTrigger& card, EngageState& engage, EngageLock& lock) {
    const Clock& clock = app.clock();
    const std::uint32_t window = std::max(card.window_secs, kMinWindowSecs);
    // A card amount of 0 is raised to 1, so the prize shown and paid is at least one.
    const std::uint32_t amount = std::max<std::uint32_t>(card.amount, 1);
    const auto now = clock.now();
    const auto nanos = static_cast<std::uint64_t>(unix_nanos(clock));
    // Ids strictly increase even if the clock stands still or steps back: after id 1000, a reading
    // of 1000 or 900 gives 1001. The delayed close and the delayed count push rely on this to tell
    // raffles apart.
    const std::uint64_t id = nanos > engage.last_flash_id ? nanos : engage.last_flash_id + 1;
    engage.last_flash_id = id;

    // The cooldown stamp and the match count are set at opening, not at the draw. Test raffles
    // come through here too, so they also start the cooldown and use up a place under the match
    // cap.
    engage.flash_trigger_opened[card.event] = now;
    ++engage.flash_raffles_this_match;
    FlashRaffle raffle;
    raffle.trigger = card.event;
    raffle.keyword = card.keyword;
    raffle.win_template = card.win_template;
    raffle.closes_at = now + seconds(window);
    // The opening push counts as a refresh: a join 100 ms later waits another 400 ms before the
    // count is sent.
    raffle.last_overlay_refresh = now;
    raffle.id = id;
    raffle.amount = amount;
    // Must be built before the move on the next line, which leaves `raffle` without its strings.
    const FlashRaffleState snapshot = flash_state_snapshot(clock, raffle, config.tickets.currency_name);
    engage.open_flash = std::move(raffle);
    // From here on other threads may join or close the raffle, so the code below uses only the
    // snapshot, the card and the config. The caller's unique_lock knows that it no longer owns the
    // mutex and won't unlock it twice.
    lock.unlock();

    publish(app, snapshot);
    const std::string seconds_text = std::to_string(card.window_secs);
    const std::string amount_text = std::to_string(amount);
    const std::string text = render_engage_template(card.open_template, {{"keyword", card.keyword},
                                                                         {"seconds", seconds_text},
                                                                         {"amount", amount_text},
                                                                         {"currency", config.tickets.currency_name},
                                                                         {"trigger", moment_display_name(card.event)}});
    auto queued = queue_flash_line(app, config, text);
    // The timer queue takes every delay; a close that finds a newer raffle
    // (or none) does nothing.
    app.runtime().after(seconds(window), [&app, id] { close_flash_raffle(app, id); });
    return queued;
}

// Compares whole elapsed seconds, rounded down: 29.9 s after the last opening counts as 29, so a
// 30 second cooldown still holds. With no time elapsed, only a cooldown of 0 passes.
bool whole_secs_passed(Clock::Instant then, Clock::Instant now, std::uint32_t secs) {
    if (now <= then) return secs == 0;
    return std::chrono::floor<seconds>(now - then).count() >= static_cast<std::int64_t>(secs);
}

}  // namespace

// The view points into the constant table or at a literal, so callers may keep it without copying.
std::string_view moment_display_name(std::string_view event) {
    for (const auto& m : kMoments)
        if (m.name == event) return m.display;
    return "FLASH";
}

// The table index is the priority, so reordering kMoments changes which moment wins a round.
// record_raffle_moment also uses the empty result to drop events that are no moments.
std::optional<std::size_t> moment_priority(std::string_view name) {
    for (std::size_t i = 0; i < kMoments.size(); ++i)
        if (kMoments[i].name == name) return i;
    return std::nullopt;
}

FlashRaffleState flash_state_snapshot(const Clock& clock, const FlashRaffle& raffle, std::string_view currency) {
    const auto now = clock.now();
    // A raffle past its closing time has 0 left instead of a negative rest, which would wrap in
    // the unsigned sum below.
    const auto left = raffle.closes_at > now ? duration_cast<milliseconds>(raffle.closes_at - now) : milliseconds(0);
    const auto whole = duration_cast<seconds>(left);
    // closes_at belongs to the app clock, while the pages need Unix time, so the time left is
    // added to the current Unix seconds. With 12,345 ms left at Unix second 1000 this gives (1000
    // + 12) * 1000 + 345 = 1,012,345.
    const std::uint64_t closes =
        (unix_secs(clock) + static_cast<std::uint64_t>(whole.count())) * 1000 +
        static_cast<std::uint64_t>((left - whole).count());
    return {raffle.trigger, raffle.keyword, closes, raffle.entrants.size(), raffle.amount, std::string(currency)};
}

void record_raffle_moment(app::App& app, config::TriggerEvent event) {
    const std::string_view name = enum_name(event);
    if (!moment_priority(name)) return;
    auto* engage = engage_part(app);
    if (!engage) return;
    std::lock_guard lock(engage->mu);
    auto& moments = engage->value.round_moments;
    // A moment is kept once per round: two triple kills still give a single try.
    if (std::find(moments.begin(), moments.end(), name) == moments.end()) moments.emplace_back(name);
}

void clear_round_raffle_moments(app::App& app) {
    auto* engage = engage_part(app);
    if (!engage) return;
    std::lock_guard lock(engage->mu);
    engage->value.round_moments.clear();
}

void run_round_raffle_moments(app::App& app) {
    auto* engage = engage_part(app);
    if (!engage) return;
    std::vector<std::string> moments;
    {
        std::lock_guard lock(engage->mu);
        if (engage->value.round_moments.empty()) return;
        // The swap empties the shared list before the settings are checked, so moments of a round
        // in which raffles are off are dropped and can't open one in a later round.
        moments.swap(engage->value.round_moments);
    }
    const auto config = engine::engine_effective_config(app);
    const auto& flash = config.tickets.flash_raffles;
    if (!config.automation_enabled || !flash.enabled || !config.tickets.enabled || !config.effects.enabled ||
        !config.commands.enabled || !app::feature_flag("raffle_moments", true) || !chat_output_ready(app, config))
        return;
    // Lowest table index first, whatever the order of recording: "round_win" recorded before "ace"
    // is still tried after it.
    std::stable_sort(moments.begin(), moments.end(), [](const std::string& a, const std::string& b) {
        return moment_priority(a).value_or(kMoments.size()) < moment_priority(b).value_or(kMoments.size());
    });
    // A configured cap of 0 acts as 1.
    const std::uint32_t cap = std::max<std::uint32_t>(flash.max_per_match, 1);
    // At most one raffle opens per round. A moment without an enabled card, or whose card is
    // refused, gives way to the next: with the ace card cooling down, "round_win" gets its turn.
    for (const auto& moment : moments) {
        auto card = std::find_if(flash.triggers.begin(), flash.triggers.end(),
                                 [&](const betting::FlashTrigger& t) { return t.enabled && t.event == moment; });
        if (card == flash.triggers.end()) continue;
        // Check and opening share one lock, so no other thread can open a raffle between them.
        // open_flash_raffle releases it; on `continue` the scope does.
        EngageLock lock(engage->mu);
        auto& e = engage->value;
        // An event with no stamp has not opened a raffle yet and passes without a cooldown check.
        const auto opened = e.flash_trigger_opened.find(card->event);
        const bool allowed = !e.open_flash && e.flash_raffles_this_match < cap &&
                             (opened == e.flash_trigger_opened.end() ||
                              whole_secs_passed(opened->second, app.clock().now(), card->cooldown_secs));
        if (!allowed) continue;
        (void)open_flash_raffle(app, config, *card, e, lock);
        return;
    }
}

void reset_engage_for_new_match(app::App& app) {
    auto* engage = engage_part(app);
    if (!engage) return;
    std::optional<std::uint64_t> open;
    {
        std::lock_guard lock(engage->mu);
        // Only the count and the recorded moments start afresh; the cooldown stamps in
        // flash_trigger_opened carry over into the new match.
        engage->value.flash_raffles_this_match = 0;
        engage->value.round_moments.clear();
        if (engage->value.open_flash) open = engage->value.open_flash->id;
    }
    // Called after the lock is released because close_flash_raffle takes the same non-recursive
    // mutex. The raffle is drawn right away, before its window ends, and its scheduled close then
    // finds nothing to do.
    if (open) close_flash_raffle(app, *open);
}

void close_flash_raffle(app::App& app, std::uint64_t id) {
    auto* engage = engage_part(app);
    if (!engage) return;
    const auto config = engine::engine_effective_config(app);
    FlashRaffle raffle;
    {
        std::lock_guard lock(engage->mu);
        auto& open = engage->value.open_flash;
        if (!open || open->id != id) return;
        // Taking the raffle out under the lock means it is drawn once, even when the timer and a
        // new match both close it: the second caller finds no raffle with this id.
        raffle = std::move(*open);
        open.reset();
    }
    const auto& tickets = config.tickets;
    const std::size_t count = raffle.entrants.size();
    // The last push carries the current time as closing time, so a window ended early also shows
    // as over.
    publish(app, {raffle.trigger, raffle.keyword, unix_secs(app.clock()) * 1000, count, raffle.amount,
                  tickets.currency_name});

    // The floor of 1 also guards the draw below: with min_entrants at 0 and nobody entered, the
    // modulo would divide by zero.
    if (count < std::max<std::uint32_t>(tickets.flash_raffles.min_entrants, 1)) {
        const std::string text = render_engage_template(
            tickets.flash_raffles.no_winner_template,
            {{"trigger", moment_display_name(raffle.trigger)}, {"keyword", raffle.keyword}});
        queue_flash_line(app, config, text);
        return;
    }
    // The clock's nanoseconds modulo the count pick the index: 1,000,007 with 5 entrants gives 2,
    // the third to enter.
    const auto& winner = raffle.entrants[static_cast<std::size_t>(unix_nanos(app.clock()) % count)];
    const std::string amount = std::to_string(raffle.amount);
    const std::string entries = std::to_string(count);
    const std::string announcement =
        render_engage_template(raffle.win_template, {{"winner", winner_name_in_chat(winner, raffle.entrants)},
                                                     {"amount", amount},
                                                     {"currency", tickets.currency_name},
                                                     {"entries", entries}});
    // The run is counted only when the award succeeds; raffles with too few entrants have returned
    // above.
    if (award_raffle_winner(app, config, winner, raffle.amount, "flash", raffle.trigger, raffle.entrants,
                            announcement))
        app::track_event(app, "flash_raffle_run");
}

bool join_flash_raffle(app::App& app, const IncomingChatMessage& message, const config::StreamingConfig& config,
                       std::string_view name) {
    auto* engage = engage_part(app);
    if (!engage) return false;
    {
        std::lock_guard lock(engage->mu);
        const auto& open = engage->value.open_flash;
        // The only refusal that returns false once the state exists. From here on the keyword
        // belongs to the raffle, and viewers who can't enter get true without a reply.
        if (!open || open->keyword != name) return false;
    }
    if (!platform_output_ready(app, config.outputs, message.platform)) return true;
    const std::string_view platform = config::platform_id_name(message.platform);
    const auto& excluded = config.tickets.raffle_excluded;
    // Either a ledger ban or a name on the exclusion list, compared without regard to ASCII case,
    // keeps the viewer out.
    const bool refused =
        betting::ledger_is_banned(app, platform, message.user_id) ||
        std::any_of(excluded.begin(), excluded.end(), [&](const std::string& n) { return ascii_iequals(n, message.user_name); });
    if (refused) return true;
    // Worked out ahead of the second lock, so the lookup doesn't run while the engage mutex is
    // held.
    const bool broadcaster_ok = message.permission != 4 || broadcaster_joins_raffles(app);

    std::optional<FlashRaffleState> snapshot;
    std::optional<std::pair<std::uint64_t, Clock::Duration>> due;
    {
        const auto now = app.clock().now();
        std::lock_guard lock(engage->mu);
        auto& open = engage->value.open_flash;
        // Everything is checked again because the lock was free during the ledger lookups: the
        // raffle may have closed or been replaced. A join at the exact closing time is too late,
        // even if the close task hasn't run yet.
        if (!open || open->keyword != name || now >= open->closes_at || !broadcaster_ok) return true;
        std::string key = betting::viewer_key(platform, message.user_id);
        engine::ChatterEntry entrant{message.user_id, message.user_name, now, message.platform};
        // entrant_at maps a viewer key to a position in `entrants`. A repeated join overwrites
        // that entry with the newer name and time, so a viewer holds one chance however often they
        // type.
        if (auto at = open->entrant_at.find(key); at != open->entrant_at.end()) {
            open->entrants[at->second] = std::move(entrant);
        } else {
            // The size must be read before the push_back: with 3 entrants the new one lands at
            // index 3.
            open->entrant_at.emplace(std::move(key), open->entrants.size());
            open->entrants.push_back(std::move(entrant));
        }
        if (now - open->last_overlay_refresh >= kOverlayRefresh) {
            open->last_overlay_refresh = now;
            // A direct push covers the joins that were waiting, so a scheduled push finds nothing
            // owed unless a later join raises the flag again.
            open->refresh_due = false;
            snapshot = flash_state_snapshot(app.clock(), *open, config.tickets.currency_name);
        } else if (!open->refresh_due) {
            // Pushes stay at least kOverlayRefresh apart; the last joins of a
            // burst are pushed when the next one is due.
            open->refresh_due = true;
            // Only the first early join schedules a task. After a push at 0 ms, a join at 200 ms
            // schedules one in 300 ms; a join at 350 ms adds nothing and is included in the push
            // at 500 ms.
            due = std::pair{open->id, open->last_overlay_refresh + kOverlayRefresh - now};
        }
    }
    if (snapshot) publish(app, *snapshot);
    if (due) app.runtime().after(due->second, [&app, id = due->first] { push_due_count(app, id); });
    return true;
}

Result<std::vector<std::string>> open_test_flash_raffle(app::App& app, const config::StreamingConfig& config,
                                                        std::string_view event) {
    if (!config.commands.enabled)
        return fail(
            "Turn on \"Respond to commands\" first \u2014 flash-raffle entries arrive through the chat reader.");
    if (!chat_output_ready(app, config)) return fail(std::string(kNoFlashOutputText));
    const auto& cards = config.tickets.flash_raffles.triggers;
    // Unlike the round's search, this takes the first card of the event even if it is disabled,
    // and neither the cooldown nor the match cap is checked.
    auto card = std::find_if(cards.begin(), cards.end(), [&](const betting::FlashTrigger& t) { return t.event == event; });
    if (card == cards.end()) return fail("No flash trigger card for \"" + std::string(event) + "\".");
    auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
    EngageLock lock(engage.mu);
    // Checked under the same lock that open_flash_raffle needs held; this return releases it
    // through the scope.
    if (engage.value.open_flash) return fail(std::string(kFlashAlreadyOpenText));
    return open_flash_raffle(app, config, *card, engage.value, lock);
}

std::optional<FlashRaffleState> streaming_flash_state(app::App& app) {
    const std::string currency = engine::engine_effective_config(app).tickets.currency_name;
    auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
    std::lock_guard lock(engage.mu);
    const auto& open = engage.value.open_flash;
    // Between the closing time and the run of the close task the raffle is still stored, but is
    // already reported as none.
    if (!open || app.clock().now() >= open->closes_at) return std::nullopt;
    return flash_state_snapshot(app.clock(), *open, currency);
}

}  // namespace qivo::streaming::bot
