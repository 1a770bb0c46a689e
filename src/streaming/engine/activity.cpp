#include "streaming/engine/activity.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/obs/obs_hub.hpp"

namespace qivo::streaming::engine {

namespace {

constexpr std::size_t kChatterPruneAbove = 64;
constexpr auto kChatterMaxAge = std::chrono::hours{25};
constexpr std::size_t kDefaultActivityLimit = 20;

}  // namespace

void record_activity(app::App& app, std::string_view platform, std::string_view user, std::string_view effect,
                     std::uint32_t price, std::string_view currency, std::string_view source) {
    const auto now = unix_now_secs(app.clock());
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
        feed.value.push_front(item);
        while (feed.value.size() > kActivityCapacity) feed.value.pop_back();
    }
    obs::emit_and_broadcast(app, kActivityEvent, "activity", write_json_text(item));
    bot::push_leaderboard_to_overlay(app);
}

std::vector<ActivityItem> recent_activity(app::App& app, std::size_t limit) {
    auto& feed = streaming_state(app).activity;
    std::lock_guard lock(feed.mu);
    const auto n = std::min(limit, feed.value.size());
    return {feed.value.begin(), feed.value.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::size_t activity_request_limit(std::optional<std::uint64_t> limit) {
    if (!limit) return kDefaultActivityLimit;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*limit, 1, kActivityCapacity));
}

void reset_activity(app::App& app) {
    auto& feed = streaming_state(app).activity;
    {
        std::lock_guard lock(feed.mu);
        feed.value.clear();
    }
    obs::emit_and_broadcast(app, kActivityResetEvent, "activity_reset", "null");
}

void record_chatter(app::App& app, config::PlatformId platform, std::string_view user_id,
                    std::string_view display_name) {
    if (trim_ws(user_id).empty()) return;
    std::string key(config::platform_id_name(platform));
    key += ':';
    key += user_id;
    const auto now = app.clock().now();
    auto& chatters = streaming_state(app).chatters;
    std::lock_guard lock(chatters.mu);
    chatters.value.insert_or_assign(std::move(key),
                                    ChatterEntry{std::string(user_id), std::string(display_name), now, platform});
    if (chatters.value.size() > kChatterPruneAbove)
        std::erase_if(chatters.value, [&](const auto& kv) { return now - kv.second.last_seen >= kChatterMaxAge; });
}

std::vector<ChatterEntry> recent_chatters(app::App& app, Clock::Duration window) {
    const auto now = app.clock().now();
    std::vector<ChatterEntry> seen;
    {
        auto& chatters = streaming_state(app).chatters;
        std::lock_guard lock(chatters.mu);
        for (const auto& [key, entry] : chatters.value)
            if (now - entry.last_seen <= window) seen.push_back(entry);
    }
    std::stable_sort(seen.begin(), seen.end(),
                     [](const ChatterEntry& a, const ChatterEntry& b) { return a.last_seen > b.last_seen; });
    return seen;
}

}  // namespace qivo::streaming::engine
