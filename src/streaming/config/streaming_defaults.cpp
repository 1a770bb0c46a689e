#include "streaming/config/streaming_defaults.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/text.hpp"
#include "streaming/config/lenses_normalize.hpp"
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

// Steps 3 and 4: what the Twitch and Kick clip records share.
template <class Clips>
void normalize_clip_numbers_and_events(Clips& clips) {
    clips.max_per_match = std::clamp<std::int64_t>(clips.max_per_match, 1, 100);
    clips.cooldown_seconds = std::max<std::int64_t>(clips.cooldown_seconds, 0);
    clips.delay_seconds = std::clamp<std::int64_t>(clips.delay_seconds, 0, 20);
    clips.events = dedupe_events(clips.events);
    std::erase(clips.events, TriggerEvent::bomb_defused);  // not a moment to clip
}

// Step 6: only the first five entries count; a blank one among them is
// dropped and lets no sixth entry in.
void normalize_poll_choices(std::vector<std::string>& choices) {
    constexpr std::size_t kMaxChoices = 5;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < choices.size() && i < kMaxChoices; ++i) {
        std::string text = trim_and_truncate(choices[i], kChoiceChars);
        if (!text.empty()) kept.push_back(std::move(text));
    }
    choices = std::move(kept);
}

template <class Post>
void normalize_banner_variant(Post& post) {
    post.banner_variant = trim_cut_or_default(post.banner_variant, 32, kBannerVariant);
}

// Step 11: names cleaned and unique; the rank reply of earlier versions
// replaced by the current one; the wallet and tickethelp built-ins
// are always there (they can be disabled, not deleted). Fills `names` with
// every chat command's final name.
void normalize_commands(CommandsConfig& commands, std::vector<std::string>& names) {
    normalize_chat_commands(commands.list, names);
    for (ChatCommand& c : commands.list)
        if (c.builtin && *c.builtin == "rank" && c.response_template == kFormerRankReplyText)
            c.response_template = kRankReplyText;
    for (std::string_view key : {std::string_view("wallet"), std::string_view("tickethelp")}) {
        const auto has_key = [&](const ChatCommand& c) { return c.builtin && *c.builtin == key; };
        if (std::ranges::any_of(commands.list, has_key)) continue;
        const auto same_id = std::ranges::find(commands.list, key, &ChatCommand::id);
        if (same_id != commands.list.end()) {
            same_id->builtin = std::string(key);
            continue;
        }
        std::vector<ChatCommand> defaults = default_chat_commands();
        const auto builtin = std::ranges::find_if(defaults, has_key);
        if (builtin == defaults.end()) continue;
        builtin->name = make_unique_name(builtin->name, names);
        names.push_back(builtin->name);
        commands.list.push_back(std::move(*builtin));
    }
    commands.wallet_seeded = true;
    commands.tickethelp_seeded = true;
}

bool starts_with_web_scheme(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// Step 23, first the custom modules.
void normalize_custom_modules(std::vector<HubCustomModule>& modules) {
    constexpr std::size_t kMaxModules = 12;
    if (modules.size() > kMaxModules) modules.resize(kMaxModules);
    for (HubCustomModule& m : modules) {
        if (m.kind != "text" && m.kind != "link" && m.kind != "banner") m.kind = "text";
        cut(m.title, 80);
        cut(m.text, 400);
        m.color = trim_and_truncate(m.color, 9);
        m.url = trim_and_truncate(m.url, 400);
        if (!starts_with_web_scheme(m.url)) m.url.clear();
    }
}

// Every known section the list lacks is appended after the highest order.
void complete_hub_sections(std::vector<HubSection>& sections) {
    // Saturates at the 64-bit limit: a stored order near it never overflows.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const auto after = [](std::int64_t order) { return order < kMax ? order + 1 : kMax; };
    std::int64_t next = 0;
    if (!sections.empty()) next = after(std::ranges::max(sections, {}, &HubSection::order).order);
    for (std::string_view id : kHubSectionIds) {
        if (std::ranges::find(sections, id, &HubSection::id) != sections.end()) continue;
        sections.push_back({.id = std::string(id), .enabled = true, .order = next});
        next = after(next);
    }
}

void normalize_hub(HubConfig& hub) {
    cut(hub.tagline, 120);
    hub.accent = trim_and_truncate(hub.accent, 9);
    hub.delay_seconds = std::min<std::uint32_t>(hub.delay_seconds, 300);
    cut(hub.status_line, 80);
    cut(hub.offline_message, 200);
    hub.announce.interval_minutes = std::clamp<std::int64_t>(hub.announce.interval_minutes, 5, 240);
    hub.announce.message = strip_reply_lead(hub.announce.message, 280);
    if (hub.announce.scope != "live_match" && hub.announce.scope != "always") hub.announce.scope = "live_match";
    filter_reaction_emotes(hub.reactions.emotes);
    normalize_custom_modules(hub.custom_modules);
    complete_hub_sections(hub.sections);
    if (!hub.announce_primed) {
        hub.enabled = true;
        hub.announce_primed = true;
        hub.announce.enabled = true;
        hub.announce.on_match_start = true;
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


    normalize_clip_numbers_and_events(c.clips);
    cut(c.clips.link_template, kTemplateChars);

    normalize_clip_numbers_and_events(c.kick_clips);
    c.kick_clips.command = trim_cut_or_default(c.kick_clips.command, 80, kKickClipCommand);
    c.kick_clips.bot_filter = trim_and_truncate(c.kick_clips.bot_filter, 60);

    c.predictions.title_template = trim_cut_or_default(c.predictions.title_template, 45, "Will we win?");
    c.predictions.outcome_win = trim_cut_or_default(c.predictions.outcome_win, 25, "Yes");
    c.predictions.outcome_loss = trim_cut_or_default(c.predictions.outcome_loss, 25, "No");
    c.predictions.window_seconds = std::clamp<std::int64_t>(c.predictions.window_seconds, 30, 1800);

    c.polls.title_template = trim_cut_or_default(c.polls.title_template, 60, "Your call?");
    normalize_poll_choices(c.polls.choices);
    c.polls.duration_seconds = std::clamp<std::int64_t>(c.polls.duration_seconds, 15, 1800);

    for (ScheduledMessage& m : c.scheduled_messages) {
        cut(m.message, kTemplateChars);
        m.interval_minutes = std::clamp<std::int64_t>(m.interval_minutes, 1, 1440);
    }

    cut(c.markers.description_template, 140);
    c.markers.events = dedupe_events(c.markers.events);
    cut(c.channel.title_template, 140);

    // The Telegram record has the Discord record's shape and the same bound.
    normalize_banner_variant(c.discord);
    normalize_banner_variant(c.telegram);

    // The chat command names as the chat command clean-up leaves them.
    std::vector<std::string> chat_names;
    normalize_commands(c.commands, chat_names);

    engine::normalize_effects_config(c.effects);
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
    normalize_hub(c.hub);
    return c;
}

}  // namespace qivo::streaming::config
