#pragma once
// Flash raffles: a big moment of the streamer's round (an ace, a comeback, a
// round won...) opens a short chat window in which viewers type "!" and a
// keyword to enter; when the window closes one entrant is drawn and paid
// through the raffle draw. The moments of a round are recorded by the
// trigger engine and taken at the end of the round (raffle_moments.hpp);
// all flash state lives in the engage part of the streaming state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/bot/engage_state.hpp"
#include "streaming/bot/raffle_moments.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kRaffleFlashEvent = "streaming:raffle_flash";
inline constexpr std::string_view kFlashChatEvent = "flash_raffle";
inline constexpr std::string_view kNoFlashOutputText =
    "Connect Twitch or Kick (and enable its chat output) to test flash raffles.";
inline constexpr std::string_view kFlashAlreadyOpenText =
    "A flash raffle window is already open \u2014 let it finish first.";

// The overlay's view of an open (or just closed) flash raffle.
struct FlashRaffleState {
    std::string trigger;  // the moment name
    std::string keyword;
    std::uint64_t closes_at_ms = 0;  // Unix milliseconds
    std::uint64_t entrants = 0;
    std::uint32_t amount = 0;
    std::string currency;

    bool operator==(const FlashRaffleState&) const = default;
};
constexpr auto json_record(const FlashRaffleState*) {
    using R = FlashRaffleState;
    return qivo::record("FlashRaffleState", qivo::field("trigger", &R::trigger), qivo::field("keyword", &R::keyword),
                        qivo::field("closesAtMs", &R::closes_at_ms), qivo::field("entrants", &R::entrants),
                        qivo::field("amount", &R::amount), qivo::field("currency", &R::currency));
}

// "ACE", "QUAD KILL"... for the eight moments; "FLASH" for any other event.
std::string_view moment_display_name(std::string_view event);
// The moment's place in the order of trying (0 first); none for an event
// that is no moment.
std::optional<std::size_t> moment_priority(std::string_view name);

// The raffle's state now: "closesAtMs" from the time left until it closes.
FlashRaffleState flash_state_snapshot(const Clock& clock, const FlashRaffle& raffle, std::string_view currency);

// Closes the open raffle when its id is `id` (else nothing) and draws.
void close_flash_raffle(app::App& app, std::uint64_t id);

// True when `name` is the open raffle's keyword (the command is the
// raffle's, whether or not the viewer was entered); false otherwise. The
// count goes to the pages at most every 500 ms: a join within that time of
// the last push is pushed, with any after it, once the time is up.
bool join_flash_raffle(app::App& app, const IncomingChatMessage& message, const config::StreamingConfig& config,
                       std::string_view name);

// Opens a raffle from the trigger card of `event`, enabled or not: the
// platforms ("twitch", "kick") whose chat its opening was queued for; fails
// with the text for the streamer when it cannot.
Result<std::vector<std::string>> open_test_flash_raffle(app::App& app, const config::StreamingConfig& config,
                                                        std::string_view event);

// The open raffle's state; none when none is open or its window has passed.
std::optional<FlashRaffleState> streaming_flash_state(app::App& app);

}  // namespace qivo::streaming::bot
