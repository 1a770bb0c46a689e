#pragma once
// The chat's give-aways in the viewer currency: the scheduled raffle and the
// draw every raffle pays through, the poke that reminds an idle viewer of
// their balance, and the thanks for a credited platform event. They share
// the engage part of the streaming state and the helpers below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "streaming/bot/engage_state.hpp"
#include "streaming/bot/engagement.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/chat_queue.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kRaffleResultEvent = "streaming:raffle_result";
inline constexpr std::string_view kRaffleDrawEvent = "streaming:raffle_draw";
inline constexpr std::size_t kEngageMapBound = 256;
inline constexpr std::size_t kWheelNames = 24;

using EngagePairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Replaces every "{name}" of each pair, in the pairs' order (a value that
// holds a later pair's placeholder is replaced too), trims white space at
// both ends and cuts to 500 characters. Other placeholders stay.
std::string render_engage_template(std::string_view tmpl, const EngagePairs& pairs);

// A chatter seen now; a display name blank after trimming becomes "you".
engine::ChatterEntry make_chatter(const Clock& clock, config::PlatformId platform, std::string_view user_id,
                                  std::string_view display);

// The streamer's own connected account, for the test commands: Twitch when
// its output flag is on, it is connected and the stored streamer account has
// a user id; else Kick when its output flag is on and the stored Kick
// account has a token and a user id; else none.
std::optional<engine::ChatterEntry> test_chatter(app::App& app, bool twitch_output, bool kick_output);

// Whether the broadcaster counts as a chatter for raffles and pokes.
bool broadcaster_joins_raffles(app::App& app);

// Chat output is ready on Twitch, or else on Kick.
bool chat_output_ready(app::App& app, const config::StreamingConfig& config);

// The shared step of the timed give-aways: under the engage lock, stamps
// `stamp` and answers true when at least max(`interval_minutes`, 1) whole
// minutes passed since it; the first call only stamps.
bool engage_interval_due(app::App& app, std::optional<Clock::Instant> EngageState::*stamp,
                         std::uint32_t interval_minutes);

// A chat line of the give-aways for one platform, sent as `senderMode`;
// none for a text blank after trimming.
std::optional<OutgoingChatMessage> engage_chat_line(const config::StreamingConfig& config,
                                                    config::PlatformId platform, std::string_view text,
                                                    std::string_view event);

// A copy of the last paid draw, read under the engage lock.
std::optional<RaffleWinner> last_raffle(app::App& app);

// The clock's wall time in nanoseconds since 1970; 0 before it.
unsigned __int128 unix_nanos(const Clock& clock);

// The draw wheel of a paid draw: the winner first (when found in the pool),
// then the others in pool order from `offset` on, at most 24 names in all.
RaffleDraw build_raffle_draw(const engine::ChatterEntry& winner, const RaffleWinner& result,
                             const std::vector<engine::ChatterEntry>& pool, std::string_view kind,
                             const std::optional<std::string>& trigger, std::uint32_t spin_ms, std::size_t offset);

}  // namespace qivo::streaming::bot
