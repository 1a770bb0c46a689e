/*
 * Supplies the steps the give-aways share: filling templates, describing chatters, checking chat
 * output, timing, and building chat lines and the draw wheel. engage_interval_due and last_raffle
 * work on the one EngageState inside the streaming state and hold its lock while they do; the
 * other functions leave that state alone. engage_chat_line and build_raffle_draw only return
 * values, so queueing a line or publishing a draw is up to the caller.
 */
#include "streaming/bot/engage.hpp"

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::bot {

namespace {
constexpr std::size_t kChatLimit = 500;
}

std::string render_engage_template(std::string_view tmpl, const EngagePairs& pairs) {
    config::PlaceholderPairs filled;
    filled.reserve(pairs.size());
    for (const auto& [name, value] : pairs) filled.emplace_back(name, std::string(value));
    // The cut comes after the filling, so long values count towards the limit and can push the
    // template's end out.
    return config::trim_and_truncate(config::fill_placeholder_pairs(std::string(tmpl), filled), kChatLimit);
}

engine::ChatterEntry make_chatter(const Clock& clock, config::PlatformId platform, std::string_view user_id,
                                  std::string_view display) {
    std::string_view name = trim_ws(display);
    // Trimming only decides whether the name is blank; a name that is not blank keeps its outer
    // spaces.
    return {std::string(user_id), name.empty() ? std::string("you") : std::string(display), clock.now(), platform};
}

std::optional<engine::ChatterEntry> test_chatter(app::App& app, bool twitch_output, bool kick_output) {
    // Read once, so both branches judge the same stored accounts. Nothing stored leads to no
    // chatter.
    auto stored = engine::read_streaming_store_key(app);
    if (twitch_output && engine::twitch_streamer_connected(app) && stored && stored->twitch_streamer &&
        !stored->twitch_streamer->user_id.empty())
        return make_chatter(app.clock(), config::PlatformId::Twitch, stored->twitch_streamer->user_id,
                            stored->twitch_streamer->login);
    if (kick_output && stored && engine::usable(stored->kick) && !stored->kick->user_id.empty())
        return make_chatter(app.clock(), config::PlatformId::Kick, stored->kick->user_id, stored->kick->login);
    return std::nullopt;
}

bool broadcaster_joins_raffles(app::App& app) {
    auto config = engine::engine_effective_config(app);
    // One setting is enough, and the answer does not tell which of the two was on.
    return config.tickets.raffle.include_broadcaster || config.tickets.poke.include_broadcaster;
}

bool chat_output_ready(app::App& app, const config::StreamingConfig& config) {
    return platform_output_ready(app, config.outputs, config::PlatformId::Twitch) ||
           platform_output_ready(app, config.outputs, config::PlatformId::Kick);
}

// The member pointer selects the timer, so the raffle and the poke share this logic but keep
// separate stamps.
bool engage_interval_due(app::App& app, std::optional<Clock::Instant> EngageState::*stamp,
                         std::uint32_t interval_minutes) {
    const Clock::Instant now = app.clock().now();
    // 60ll widens the product to 64 bits, since a large 32-bit minute count times 60 would
    // overflow. An interval of 0 counts as one minute.
    const std::chrono::seconds interval(60ll * std::max<std::uint32_t>(interval_minutes, 1));
    auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
    std::lock_guard lock(engage.mu);
    auto& last = engage.value.*stamp;
    // The stamp stays untouched when not due, so frequent calls do not push the due time away.
    if (last && std::chrono::duration_cast<std::chrono::seconds>(now - *last) < interval) return false;
    // Read before the next line, because `last` refers to the stamp itself.
    const bool first = !last;
    // Stamps the current time rather than the missed due time, so late calls do not pile up: with
    // 10 minutes and a call 25 minutes after the stamp, one is due and the next comes at 35.
    last = now;
    return !first;
}

std::optional<OutgoingChatMessage> engage_chat_line(const config::StreamingConfig& config,
                                                    config::PlatformId platform, std::string_view text,
                                                    std::string_view event) {
    if (trim_ws(text).empty()) return std::nullopt;
    OutgoingChatMessage line;
    line.text = std::string(text);
    line.event = std::string(event);
    line.platform = platform;
    line.sender = config.sender_mode;
    // A raffle's winner and an earning are payouts: they go ahead of the
    // replies waiting in the queue.
    line.ahead = event == "raffle" || event == "earn";
    return line;
}

std::optional<RaffleWinner> last_raffle(app::App& app) {
    auto& engage = engine::streaming_state(app).part<bot::EngagementParts>().engage_state;
    std::lock_guard lock(engage.mu);
    return engage.value.last_raffle;
}

unsigned __int128 unix_nanos(const Clock& clock) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wall_now().time_since_epoch()).count();
    // A negative count would wrap to a huge number in the unsigned type, hence the 0.
    return ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
}

RaffleDraw build_raffle_draw(const engine::ChatterEntry& winner, const RaffleWinner& result,
                             const std::vector<engine::ChatterEntry>& pool, std::string_view kind,
                             const std::optional<std::string>& trigger, std::uint32_t spin_ms, std::size_t offset) {
    // The total counts the whole pool, not just the names shown, and is at least 1 even for an
    // empty pool.
    RaffleDraw draw{std::string(kind), trigger, {}, std::max<std::uint64_t>(pool.size(), 1), result, spin_ms};
    const std::size_t n = pool.size();
    std::optional<std::size_t> winner_at;
    for (std::size_t i = 0; i < n; ++i) {
        // Platform and user id together identify a viewer; display names are not compared.
        if (pool[i].platform == winner.platform && pool[i].user_id == winner.user_id) {
            winner_at = i;
            break;
        }
    }
    // The winner takes one of these places: a pool of 30 shows the winner and 23 others.
    const std::size_t limit = std::min(n, kWheelNames);
    draw.pool.reserve(limit);
    if (winner_at) draw.pool.push_back({pool[*winner_at].display_name, pool[*winner_at].platform});
    for (std::size_t j = 0; j < n && draw.pool.size() < limit; ++j) {
        // Wraps round the pool's end. With A, B, C, D, winner C and offset 3, the wheel reads C,
        // D, A, B. An empty pool never reaches this division, as the loop does not run.
        const std::size_t i = (offset + j) % n;
        if (winner_at && i == *winner_at) continue;
        draw.pool.push_back({pool[i].display_name, pool[i].platform});
    }
    return draw;
}

}  // namespace qivo::streaming::bot
