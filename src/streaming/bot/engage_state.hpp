#pragma once
// What the raffles and pokes of the chat keep in the streaming state (the
// engage part, under its own lock, never saved) and the records a paid
// draw publishes.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::streaming::bot {

// One paid draw: the front end's and the overlay's payload and the last
// raffle kept for later readers.
struct RaffleWinner {
    std::string display;
    std::uint32_t amount = 0;
    std::string currency;
    std::uint64_t ts = 0;  // Unix seconds of the payout, 0 before 1970

    bool operator==(const RaffleWinner&) const = default;
};
constexpr auto json_record(const RaffleWinner*) {
    using R = RaffleWinner;
    return qivo::record("RaffleWinner", qivo::field("display", &R::display), qivo::field("amount", &R::amount),
                        qivo::field("currency", &R::currency), qivo::field("ts", &R::ts));
}

// One name on the draw wheel.
struct RafflePoolEntry {
    std::string display;
    config::PlatformId platform = config::PlatformId::Twitch;

    bool operator==(const RafflePoolEntry&) const = default;
};
constexpr auto json_record(const RafflePoolEntry*) {
    using R = RafflePoolEntry;
    return qivo::record("RafflePoolEntry", qivo::field("display", &R::display), qivo::field("platform", &R::platform));
}

// The draw wheel: at most 24 names, the winner first.
struct RaffleDraw {
    std::string kind;                    // "scheduled" or "flash"
    std::optional<std::string> trigger;  // the flash raffle's event
    std::vector<RafflePoolEntry> pool;
    std::uint64_t pool_total = 1;
    RaffleWinner winner;
    std::uint32_t spin_ms = 0;

    bool operator==(const RaffleDraw&) const = default;
};
constexpr auto json_record(const RaffleDraw*) {
    using R = RaffleDraw;
    return qivo::record("RaffleDraw", qivo::field("kind", &R::kind), qivo::field("trigger", &R::trigger),
                        qivo::field("pool", &R::pool), qivo::field("poolTotal", &R::pool_total),
                        qivo::field("winner", &R::winner), qivo::field("spinMs", &R::spin_ms));
}

// The open flash raffle window.
struct FlashRaffle {
    std::string trigger;       // the trigger card's event (a moment name)
    std::string keyword;       // copied at opening
    std::string win_template;  // copied at opening
    Clock::Instant closes_at{};
    Clock::Instant last_overlay_refresh{};
    // A join since the last push waits for the next one, which is due.
    bool refresh_due = false;
    // One entry per viewer, in the order they first joined; `entrant_at`
    // maps the viewer key to its place.
    std::vector<engine::ChatterEntry> entrants;
    std::unordered_map<std::string, std::size_t> entrant_at;
    std::uint64_t id = 0;  // strictly increasing; tells a close whether it is still the open one
    std::uint32_t amount = 1;
};

struct EngageState {
    // Moment names of the current round, first seen first, each once.
    std::vector<std::string> round_moments;
    // The last paid draw of any kind.
    std::optional<RaffleWinner> last_raffle;
    std::optional<FlashRaffle> open_flash;
    // When the scheduled raffle and the poke last came due.
    std::optional<Clock::Instant> last_scheduled_raffle;
    std::optional<Clock::Instant> last_poke_tick;
    // Viewer key → number of the draw the viewer won.
    std::unordered_map<std::string, std::uint64_t> raffle_winners;
    // Viewer key → when the viewer was last poked.
    std::unordered_map<std::string, Clock::Instant> poked_at;
    // Trigger event → when a flash raffle last opened for it.
    std::unordered_map<std::string, Clock::Instant> flash_trigger_opened;
    // Paid draws since start; a draw being paid gets the incremented value.
    std::uint64_t raffles_drawn = 0;
    std::uint32_t flash_raffles_this_match = 0;
    // The id of the last flash raffle opened.
    std::uint64_t last_flash_id = 0;
};

}  // namespace qivo::streaming::bot
