/*
 * Keeps two in-memory records of the audience, each behind its own lock in the streaming state: a
 * capped feed of recent actions and a register of chatters. Feed changes are made under the lock
 * and published after it is released. ChatterMap pairs a list, which holds the entries and their
 * order, with an index of iterators into it, so both must change together; reading and pruning
 * rely on that order to stop early.
 */
#include "streaming/engine/activity.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"
#include "streaming/engine/streaming_hooks.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr std::size_t kChatterPruneAbove = 64;
constexpr auto kChatterMaxAge = std::chrono::hours{25};
constexpr std::size_t kDefaultActivityLimit = 20;

}  // namespace

void record_activity(app::App& app, std::string_view platform, std::string_view user, std::string_view effect,
                     std::uint32_t price, std::string_view currency, std::string_view source) {
    const auto now = unix_now_secs(app.clock());
    // The limits count characters, and a clock before 1970 gives 0 instead of wrapping to a huge
    // unsigned value.
    ActivityItem item{config::truncate_chars(user, 48),
                      config::truncate_chars(platform, 12),
                      config::truncate_chars(effect, 48),
                      price,
                      config::truncate_chars(currency, 24),
                      std::string(source),
                      static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0))};
    auto& feed = streaming_state(app).activity;
    {
        std::lock_guard lock(feed.mu);
        // Copied, not moved: the item is still needed for the broadcast below.
        feed.value.push_front(item);
        while (feed.value.size() > kActivityCapacity) feed.value.pop_back();
    }
    obs::emit_and_broadcast(app, kActivityEvent, "activity", item);
    run_ledger_moved_hooks(app);
}

std::vector<ActivityItem> recent_activity(app::App& app, std::size_t limit) {
    auto& feed = streaming_state(app).activity;
    std::lock_guard lock(feed.mu);
    const auto n = std::min(limit, feed.value.size());
    return {feed.value.begin(), feed.value.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::size_t activity_request_limit(std::optional<std::uint64_t> limit) {
    if (!limit) return kDefaultActivityLimit;
    // A request for 0 gives 1 and one for 200 gives 50.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, kActivityCapacity));
}

void reset_activity(app::App& app) {
    auto& feed = streaming_state(app).activity;
    {
        std::lock_guard lock(feed.mu);
        feed.value.clear();
    }
    obs::emit_and_broadcast(app, kActivityResetEvent, "activity_reset");
}

ChatterMap& ChatterMap::operator=(const ChatterMap& other) {
    if (this == &other) return *this;
    order_ = other.order_;
    index_.clear();
    // The index is rebuilt rather than copied, since the other map's iterators and key views point
    // into its own nodes.
    for (auto it = order_.begin(); it != order_.end(); ++it) index_.emplace(it->first, it);
    return *this;
}

void ChatterMap::note(std::string key, ChatterEntry entry) {
    if (auto found = index_.find(key); found != index_.end()) {
        found->second->second = std::move(entry);
        // splice relinks the node without moving it, so the index entry stays valid.
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    order_.emplace_front(std::move(key), std::move(entry));
    // The key must view the string in the node, as the parameter has been moved from.
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > kMaxChatters) {
        // Index first: its key views the string that pop_back destroys.
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

void ChatterMap::drop_older(Clock::Instant cutoff, std::size_t keep) {
    // The size only decides whether to prune at all; the loop then stops at the first entry newer
    // than the cutoff, since those nearer the front were noted later.
    if (order_.size() <= keep) return;
    while (!order_.empty() && order_.back().second.last_seen <= cutoff) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

void record_chatter(app::App& app, config::PlatformId platform, std::string_view user_id,
                    std::string_view display_name) {
    if (trim_ws(user_id).empty()) return;
    // The platform is part of the key, so equal ids on two platforms stay two chatters.
    std::string key(config::platform_id_name(platform));
    key += ':';
    key += user_id;
    const auto now = app.clock().now();
    auto& chatters = streaming_state(app).chatters;
    std::lock_guard lock(chatters.mu);
    chatters.value.note(std::move(key), ChatterEntry{std::string(user_id), std::string(display_name), now, platform});
    chatters.value.drop_older(now - kChatterMaxAge, kChatterPruneAbove);
}

std::vector<ChatterEntry> recent_chatters(app::App& app, Clock::Duration window) {
    const auto now = app.clock().now();
    std::vector<ChatterEntry> seen;
    {
        auto& chatters = streaming_state(app).chatters;
        std::lock_guard lock(chatters.mu);
        for (const auto& [key, entry] : chatters.value) {
            if (now - entry.last_seen > window) break;  // the rest were seen earlier still
            seen.push_back(entry);
        }
    }
    return seen;
}

}  // namespace qivo::streaming::engine
