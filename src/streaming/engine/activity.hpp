#pragma once
// The records of the activity feed and of the chatters seen in chat, as the
// streaming state holds them.
#include <string>

#include "core/clock.hpp"

namespace qivo::streaming::engine {

// One item of the activity feed (its content comes with the feed).
struct ActivityItem {};

// A viewer seen in chat.
struct ChatterEntry {
    std::string user_id;
    std::string display_name;
    Clock::Instant last_seen{};
    std::string platform;  // "twitch" or "kick"
};

}  // namespace qivo::streaming::engine
