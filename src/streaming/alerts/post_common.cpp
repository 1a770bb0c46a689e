/*
 * Supplies the text pieces and gates that automatic posts share, and limits how many run at once.
 * A post reads its settings through automatic_post_settings, then hands its sender to
 * start_background_post, which counts it in a record kept among the app's states. The count goes
 * down when the last copy of the post's slot is gone.
 */
#include "streaming/alerts/post_common.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/drop_log.hpp"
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
    // Reached only by a value outside the cases above, which admits no clip.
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
        // The minus comes from the number itself, so only a gain needs a sign added: a change of
        // 120 ends the line in "(+120)", one of -80 in "(-80)".
        lines.push_back(fmt::format("{} CS Rating {}{}{} ({}{})", icon, bold_open, rating, bold_close,
                                    change > 0 ? "+" : "", change));
    }
    return lines;
}

std::optional<config::StreamingConfig> automatic_post_settings(app::App& app) {
    if (!app.states().get<engine::StreamingState>()) return std::nullopt;
    return engine::engine_effective_config(app);
}

namespace {

// The automatic posts on their way, and the ones given up.
struct PostsInFlight {
    explicit PostsInFlight(const Clock& clock) : dropped(clock) {}
    std::atomic<std::size_t> count{0};
    std::mutex mu;
    DropLog dropped;
};

}  // namespace

void start_background_post(app::App& app, std::string_view what, std::function<void(PostSlot)> send) {
    auto posts = app.states().get_or_put<PostsInFlight>([&] { return std::make_shared<PostsInFlight>(app.clock()); });
    // fetch_add returns the count before this post: 255 takes the last slot, 256 is refused and
    // undone. Adding first makes test and claim one step, so two threads can't both take the last
    // slot.
    if (posts->count.fetch_add(1) >= kPostsInFlight) {
        posts->count.fetch_sub(1);
        std::optional<std::uint64_t> due;
        {
            // The lock covers only the drop log; the line is written after it is released.
            std::lock_guard lock(posts->mu);
            due = posts->dropped.note();
        }
        if (due)
            diag("posts", fmt::format("{} posts on their way, a {} post was dropped ({} dropped so far)",
                                      kPostsInFlight, what, *due));
        return;
    }
    // A shared_ptr runs its deleter even for a null pointer, so the slot needs no object. The
    // deleter holds posts, which keeps the counter alive however late the answer comes.
    send(PostSlot(nullptr, [posts](void*) { posts->count.fetch_sub(1); }));
}

}  // namespace qivo::streaming::alerts
