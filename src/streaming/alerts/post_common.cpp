#include "streaming/alerts/post_common.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::alerts {

std::string clip_label(const std::optional<std::string>& event) {
    if (!event) return "manual clip";
    std::string label = *event;
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

bool clip_source_admits(config::ClipLinkSource source, config::PlatformId platform) {
    switch (source) {
        case config::ClipLinkSource::twitch: return platform == config::PlatformId::Twitch;
        case config::ClipLinkSource::kick: return platform == config::PlatformId::Kick;
        case config::ClipLinkSource::both: return true;
    }
    return false;
}

std::vector<std::string> milestone_lines(const game::EventContext& context, bool personal_best,
                                         std::string_view bold_open, std::string_view bold_close) {
    std::vector<std::string> lines;
    if (!context.rating) return lines;
    const std::int64_t rating = *context.rating;
    if (personal_best)  // U+1F3D4 U+FE0F, snow-capped mountain
        lines.push_back(fmt::format("\xF0\x9F\x8F\x94\xEF\xB8\x8F {}New peak CS Rating: {}{}", bold_open, rating,
                                    bold_close));
    const std::int64_t change = context.rankChange.value_or(0);
    if (change != 0) {
        // U+1F4C8 chart up, U+1F4C9 chart down
        const std::string_view icon = change > 0 ? "\xF0\x9F\x93\x88" : "\xF0\x9F\x93\x89";
        lines.push_back(fmt::format("{} CS Rating {}{}{} ({}{})", icon, bold_open, rating, bold_close,
                                    change > 0 ? "+" : "", change));
    }
    return lines;
}

std::optional<config::StreamingConfig> automatic_post_settings(app::App& app) {
    if (!app.states().get<engine::StreamingState>()) return std::nullopt;
    return engine::engine_effective_config(app);
}

void start_background_post(app::App& app, std::function<void()> job) {
    (void)app.runtime().spawn_blocking(std::move(job));
}

}  // namespace qivo::streaming::alerts
