#include "streaming/config/streaming_defaults.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "lens/lenses_normalize.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::config {

namespace {

constexpr std::size_t kTemplateChars = 500;
constexpr std::int64_t kMaxPostsPerMatch = 1000;

template <class T>
void dedupe_in_place(std::vector<T>& list) {
    std::vector<T> kept;
    kept.reserve(list.size());
    for (T& v : list)
        if (std::ranges::find(kept, v) == kept.end()) kept.push_back(std::move(v));
    list = std::move(kept);
}

void cut(std::string& text, std::size_t max) { text = truncate_chars(text, max); }

// Step 1.
void normalize_rules(std::vector<TriggerRule>& rules) {
    for (TriggerRule& rule : rules) {
        cut(rule.message_template, kTemplateChars);
        for (std::string& v : rule.message_variants) cut(v, kTemplateChars);
        rule.cooldown_seconds = std::max<std::int64_t>(rule.cooldown_seconds, 0);
        for (RuleCondition& c : rule.conditions) {
            c.field = std::string(trim_ws(c.field));
            c.value = std::string(trim_ws(c.value));
        }
        dedupe_in_place(rule.platforms);
    }
}

}  // namespace

StreamingConfig default_streaming_config() { return StreamingConfig{}; }

std::string trim_cut_or_default(std::string_view text, std::size_t max, std::string_view fallback) {
    std::string out = trim_and_truncate(text, max);
    if (out.empty()) out = fallback;
    return out;
}

std::vector<TriggerEvent> dedupe_events(const std::vector<TriggerEvent>& events) {
    std::vector<TriggerEvent> out = events;
    dedupe_in_place(out);
    return out;
}

StreamingConfig seed_streaming_defaults(StreamingConfig c) {
    normalize_rules(c.rules);
    c.max_posts_per_match = std::clamp<std::int64_t>(c.max_posts_per_match, 1, kMaxPostsPerMatch);

    // The chat command names as the chat command clean-up leaves them.
    std::vector<std::string> chat_names;

    betting::normalize_tickets_config(c.tickets);
    alerts::normalize_giphy_config(c.giphy);

    NameSet chat_name_set(chat_names.begin(), chat_names.end());
    drop_shadowed_gif_commands(c.giphy.commands, chat_name_set);

    // The lens commands stay off every chat command name, GIF trigger and
    // the generic lens word.
    std::vector<std::string> reserved = chat_names;
    for (const alerts::GiphyCommand& g : c.giphy.commands)
        if (!g.trigger.empty()) reserved.push_back(g.trigger);
    reserved.emplace_back("lens");
    lens::seed_lenses_config(c.lenses, reserved);

    betting::prime_betting_config(c.betting, c.tickets.enabled);
    betting::normalize_betting_config(c.betting);
    return c;
}

}  // namespace qivo::streaming::config
