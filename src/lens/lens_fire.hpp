#pragma once
// Firing lenses: deciding which lens a request means, whether it may go out,
// sending the apply to the lens pages and following up on the answer.
//
// A manual or test fire is answered later by the event "lens:fire_result"
// {source, ok, error, requestId}; a game-event fire counts the use as soon as
// the apply is sent. Every refusal is silent: false, nothing sent or emitted.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}
namespace qivo::streaming::engine {
struct StreamingState;
}

namespace qivo::lens {

enum class LensFireKind : std::uint8_t { Cs2, Manual, Test };

// "cs2", "manual", "test".
std::string_view lens_fire_source(LensFireKind kind);

inline constexpr std::uint32_t kLensDurationMinMs = 1'000;
inline constexpr std::uint32_t kLensDurationMaxMs = 600'000;
inline constexpr std::chrono::milliseconds kFireResultWait{2'500};
inline constexpr std::chrono::milliseconds kChatFireWait{1'500};
inline constexpr std::string_view kFireTimedOut = "no ack from the lens page (timed out)";

// The duration every apply carries: 1000..600000 ms.
std::uint32_t clamp_lens_duration(std::uint32_t duration_ms);

// One concrete lens for the pick: the specific lens, or a draw among the
// resolvable lenses of the folder, the price group or (empty group) the
// whole catalogue, never `avoid` twice in a row when another is there. The
// draw mixes a process-wide counter with the sub-second part of `clock`'s
// wall time.
std::optional<ResolvedLens> resolve_lens_pick(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                                              const LensPick& pick, const std::optional<std::string>& avoid,
                                              const Clock& clock);

// The lens last drawn under `key` (process-wide), and storing a new one.
std::optional<std::string> last_lens_for(std::string_view key);
void remember_last_lens(std::string_view key, std::string lens_id);

// Takes the cooldown under `key` in the streaming state's lens cooldowns:
// false (nothing changed) while fewer than `cooldown_seconds` whole seconds
// passed since the last time taken, else stamps `now` and gives true.
bool take_lens_cooldown(streaming::engine::StreamingState& state, const std::string& key, Clock::Instant now,
                        std::uint32_t cooldown_seconds);

// The fire of a game-event, manual or test trigger (see above). True when
// the apply went out to at least one page; a manual or test fire then always
// reports, with the page's answer or, 2.5 s later on the app's clock, the
// time-out. The wait is a timer and the answer's wake-up: it holds no thread.
bool fire_lens(app::App& app, std::string_view key, const LensPick& pick, std::uint32_t duration_ms,
               LensFireKind kind, std::string_view source, const std::optional<std::string>& request_id);

// The front-end command: fires the enabled manual trigger with this id when
// the "lenses" flag is on and its cooldown allows.
void streaming_lenses_fire_manual(app::App& app, std::string_view id, const std::optional<std::string>& request_id);

// The chat bot's fire (it has chosen the lens and charged the viewer): sends
// the apply under `nonce` and gives `done` whether a page other than a
// preview page confirmed it within 1.5 s (on the app's clock). `done` runs
// at once on this thread when the apply could not go out, else on the
// runtime when the answer or the deadline arrives: nothing waits on a
// thread meanwhile. Counts nothing.
void fire_lens_from_chat(app::App& app, std::string_view nonce, const ResolvedLens& lens, std::uint32_t duration_ms,
                         std::function<void(bool)> done);

// {"type":"clear"} to every page, when one listens.
void broadcast_lens_clear(app::App& app);

// Binds streaming_lenses_get_catalog, streaming_lenses_sync_catalog,
// streaming_lenses_fire_manual, streaming_lenses_announce_now and
// lens_usage_counts.
void bind_lens_commands(app::Dispatcher& d);

}  // namespace qivo::lens
