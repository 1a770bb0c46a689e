#pragma once
// The activity feed (the latest audience actions that earned, spent or
// triggered something) and the register of viewers seen in chat. Both live
// in the streaming state, in memory only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::size_t kActivityCapacity = 50;
inline constexpr std::string_view kActivityEvent = "streaming:activity";
inline constexpr std::string_view kActivityResetEvent = "streaming:activity_reset";

// One item of the activity feed.
struct ActivityItem {
    std::string user;      // at most 48 characters
    std::string platform;  // "twitch" or "kick", at most 12 characters
    std::string effect;    // at most 48 characters
    std::uint32_t price = 0;
    std::string currency;  // at most 24 characters
    std::string source;    // "command", "redemption", "earn" or "raffle"
    std::uint64_t ts = 0;  // Unix seconds
};
constexpr auto json_record(const ActivityItem*) {
    using R = ActivityItem;
    return qivo::record("ActivityItem", qivo::field("user", &R::user), qivo::field("platform", &R::platform),
                        qivo::field("effect", &R::effect), qivo::field("price", &R::price),
                        qivo::field("currency", &R::currency), qivo::field("source", &R::source),
                        qivo::field("ts", &R::ts));
}

// A viewer seen in chat.
struct ChatterEntry {
    std::string user_id;
    std::string display_name;
    Clock::Instant last_seen{};
    config::PlatformId platform = config::PlatformId::Twitch;
};

// The chatters by "platform:user id", kept in the order they were last seen
// (the latest first), at most kMaxChatters: a new one past that drops the
// one silent longest. Noting a chatter costs the same however many are kept.
class ChatterMap {
public:
    static constexpr std::size_t kMaxChatters = 10'000;

    ChatterMap() = default;
    ChatterMap(const ChatterMap& other) { *this = other; }
    ChatterMap& operator=(const ChatterMap& other);

    // Notes `entry` under `key` as the one seen last.
    void note(std::string key, ChatterEntry entry);
    // Drops, while more than `keep` are kept, those last seen before `cutoff`.
    void drop_older(Clock::Instant cutoff, std::size_t keep);

    void clear() {
        index_.clear();
        order_.clear();
    }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    bool contains(std::string_view key) const { return index_.contains(key); }
    const ChatterEntry& at(std::string_view key) const { return index_.at(key)->second; }
    // The latest first.
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }

private:
    using Order = std::list<std::pair<std::string, ChatterEntry>>;
    Order order_;
    // Keys view the strings held in order_'s nodes, which never move.
    std::unordered_map<std::string_view, Order::iterator> index_;
};

// Adds one item at the front of the feed (the oldest beyond 50 drops out),
// publishes it to the front end and the overlay pages and refreshes the
// overlay's leaderboard.
void record_activity(app::App& app, std::string_view platform, std::string_view user, std::string_view effect,
                     std::uint32_t price, std::string_view currency, std::string_view source);

// Up to `limit` items, newest first.
std::vector<ActivityItem> recent_activity(app::App& app, std::size_t limit);

// The number of items the front end's request asks for: 20 when it names
// none, at least 1, at most 50.
std::size_t activity_request_limit(std::optional<std::uint64_t> limit);

// Empties the feed and announces it (even when it was empty).
void reset_activity(app::App& app);

// Notes that a viewer wrote in chat now. A blank user id is ignored; the id
// is kept as given. Past 64 viewers, those silent for 25 hours are dropped;
// past 10,000, the one silent longest.
void record_chatter(app::App& app, config::PlatformId platform, std::string_view user_id,
                    std::string_view display_name);

// The viewers seen within `window` (one exactly `window` ago included), the
// one seen last first.
std::vector<ChatterEntry> recent_chatters(app::App& app, Clock::Duration window);

}  // namespace qivo::streaming::engine
