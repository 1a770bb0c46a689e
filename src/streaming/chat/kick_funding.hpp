#pragma once
// The Kick funding connection: the maker's second relay forwards the
// channel's subscriptions, renewals, gifted subscriptions and Kicks, each in
// an envelope {"type", "messageId", "payload"}. Each event credits its
// viewer once (by "messageId") through the ledger, then shows and thanks the
// credit. The Kick funding supervisor runs one attempt at a time.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "streaming/config/tickets_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

inline constexpr std::int64_t kKickMaxGiftCount = 100'000;
inline constexpr std::int64_t kKickMaxKicks = 10'000'000;

// One handled event type.
struct KickFundingEvent {
    std::string_view type;
    std::uint32_t betting::EarnRates::*rate;
    std::string_view viewer_members[3];  // looked up in order; empty ends the list
    std::string_view reason;
    std::string_view label;
    std::string_view reply_event;
};

// The row of `type`; none for a type not handled.
const KickFundingEvent* kick_funding_event(std::string_view type);

bool kick_funding_wanted(app::App& app);

// One blocking attempt: true when it ended or failed (the supervisor backs
// off), false when funding is no longer wanted. Sets `failures` to 0 once
// connected.
bool run_kick_funding_connection(app::App& app, std::uint32_t& failures, std::stop_token stop = {});
// The Kick funding supervisor: runs attempts until `stop` is requested.
void kick_funding_supervisor(app::App& app, std::stop_token stop);

// Handles one text frame of the relay; `streamer_id` is the streamer's own
// Kick user id.
void handle_kick_funding_frame(app::App& app, std::string_view frame, std::string_view streamer_id);

void refresh_kick_funding_subscriptions(app::App& app);

}  // namespace qivo::streaming::chat
