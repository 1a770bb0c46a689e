/*
 * Brings the tickets section into its valid form in place: numbers are clamped, texts trimmed and
 * cut, and lists rebuilt without unusable or repeated entries. normalize_tickets_config runs the
 * helpers and then the raffle-moment upgrade, which relies on the trigger list they have just
 * rebuilt. The version number kept in the section stops that upgrade from running again.
 */
#include "streaming/config/tickets_config.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "streaming/config/betting_config.hpp"
#include "streaming/config/command_word.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::betting {

namespace {

constexpr std::size_t kCurrencyNameChars = 24;
constexpr std::size_t kKeywordChars = 24;
constexpr std::size_t kExcludedNameChars = 40;
constexpr std::size_t kMaxExcludedNames = 100;
constexpr std::uint32_t kMaxMinutes = 1440;
constexpr std::uint32_t kMaxEarnRate = 100000;
constexpr std::uint32_t kMaxPrize = 1000000;
// Sections below this version get the upgrade at the end of normalize_tickets_config. Raising it
// runs that whole block again on sections already upgraded, switching their raffles back on.
constexpr std::uint32_t kRaffleMomentsVersion = 2;

void clamp_to(std::uint32_t& value, std::uint32_t lo, std::uint32_t hi) { value = std::clamp(value, lo, hi); }

// Times and the chatter minimum are at least 1, while the prize and the win cooldown may be 0. An
// interval of 0 becomes 1 and one of 2000 becomes 1440. The caller cuts the text.
void normalize_raffle(RaffleConfig& raffle) {
    clamp_to(raffle.interval_minutes, 1, kMaxMinutes);
    clamp_to(raffle.window_minutes, 1, kMaxMinutes);
    clamp_to(raffle.amount, 0, kMaxPrize);
    clamp_to(raffle.win_cooldown_raffles, 0, 1000);
    clamp_to(raffle.min_chatters, 1, 1000);
}

// An idle time of 0 is allowed, and `min_balance` keeps the value it was read with.
void normalize_poke(PokeConfig& poke) {
    clamp_to(poke.interval_minutes, 1, kMaxMinutes);
    clamp_to(poke.window_minutes, 1, kMaxMinutes);
    clamp_to(poke.idle_minutes, 0, kMaxMinutes);
    clamp_to(poke.per_user_cooldown_minutes, 1, kMaxMinutes);
}

// Trimmed texts; a trigger with both texts empty, or repeating the non-empty
// reward id of an earlier one, is dropped.
void normalize_channel_point_triggers(std::vector<ChannelPointTrigger>& triggers) {
    std::unordered_set<std::string> reward_ids;
    std::vector<ChannelPointTrigger> kept;
    for (ChannelPointTrigger& t : triggers) {
        t.reward_id = std::string(trim_ws(t.reward_id));
        t.action = std::string(trim_ws(t.action));
        if (t.reward_id.empty() && t.action.empty()) continue;
        // Triggers without a reward id never count as repeats of each other. Ids are compared
        // after trimming, so "a" and " a " are the same and the first is kept.
        if (!t.reward_id.empty() && !reward_ids.insert(t.reward_id).second) continue;
        kept.push_back(std::move(t));
    }
    triggers = std::move(kept);
}

// At most 100 names, without "@" in front, no two equal but for ASCII case.
void normalize_raffle_excluded(std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& raw : names) {
        // Counts the names kept, so blank and repeated entries do not use up places.
        if (kept.size() == kMaxExcludedNames) break;
        std::string_view name = trim_ws(raw);
        while (name.starts_with('@')) name.remove_prefix(1);
        // Trims a second time because removing "@" can expose white space, as in "@ KickBot".
        std::string cut = config::trim_and_truncate(name, kExcludedNameChars);
        if (cut.empty()) continue;
        // Compares the cut forms, so long names that share their first 40 characters count as one.
        // The first spelling stays.
        if (std::ranges::any_of(kept, [&](const std::string& k) { return ascii_iequals(k, cut); })) continue;
        kept.push_back(std::move(cut));
    }
    names = std::move(kept);
}

// The other members keep their initial values, so a moment added this way starts switched off, but
// with its own keyword instead of the general one.
FlashTrigger default_flash_trigger(const RaffleMoment& moment) {
    FlashTrigger trigger;
    trigger.event = moment.event;
    trigger.keyword = moment.keyword;
    return trigger;
}

}  // namespace

// The returned view points at a string literal and stays valid for the whole run.
std::string_view raffle_moment_keyword(std::string_view event) {
    for (const RaffleMoment& moment : kRaffleMoments)
        if (moment.event == event) return moment.keyword;
    return kFlashKeyword;
}

std::vector<std::string> default_raffle_excluded() { return {"StreamElements", "KickBot", "Kicklet", "BotRix"}; }

TicketsConfig default_tickets_config() { return {}; }

void normalize_flash_trigger(FlashTrigger& trigger, const RaffleMoment& moment) {
    clamp_to(trigger.window_secs, 10, 300);
    clamp_to(trigger.cooldown_secs, 0, 86400);
    clamp_to(trigger.amount, 1, kMaxPrize);
    std::string keyword = config::command_word_form(trigger.keyword);
    if (keyword.size() > kKeywordChars) keyword.resize(kKeywordChars);  // ASCII only by now
    // A keyword that command_word_form reduces to nothing falls back to the moment's own, such as
    // "quad" for quad_kill.
    trigger.keyword = keyword.empty() ? std::string(moment.keyword) : std::move(keyword);
    cut_template(trigger.open_template);
    cut_template(trigger.win_template);
}

void normalize_flash_raffles_config(FlashRafflesConfig& config) {
    clamp_to(config.max_per_match, 1, 20);
    clamp_to(config.min_entrants, 1, 1000);
    cut_template(config.no_winner_template);
    std::vector<FlashTrigger> rebuilt;
    rebuilt.reserve(kRaffleMoments.size());
    for (const RaffleMoment& moment : kRaffleMoments) {
        // Stored triggers for mvp, death, ace and ace give eight entries: the first ace in front,
        // mvp sixth, defaults in the other six places. The death trigger and the second ace go
        // away with the old list.
        auto found = std::ranges::find(config.triggers, moment.event, &FlashTrigger::event);
        rebuilt.push_back(found != config.triggers.end() ? std::move(*found) : default_flash_trigger(moment));
        normalize_flash_trigger(rebuilt.back(), moment);
    }
    config.triggers = std::move(rebuilt);
}

void normalize_tickets_config(TicketsConfig& config) {
    config.currency_name = config::trim_and_truncate(config.currency_name, kCurrencyNameChars);
    if (config.currency_name.empty()) config.currency_name = kDefaultCurrencyName;

    normalize_raffle(config.raffle);
    cut_template(config.raffle.announce_template);
    // An edited announcement stays. The replacement is one of the texts shipped_chat_text knows,
    // so its currency then follows the amount.
    if (config.raffle.announce_template == kFormerRaffleAnnounceText)
        config.raffle.announce_template = kRaffleAnnounceText;

    normalize_poke(config.poke);
    cut_template(config.poke.message_template);

    cut_template(config.earn_reply_template);
    cut_template(config.spend_reply_template);
    cut_template(config.insufficient_template);

    EarnRates& earn = config.earn;
    for (std::uint32_t* rate :
         {&earn.twitch_sub, &earn.twitch_gift_sub, &earn.kick_sub, &earn.kick_gift_sub, &earn.kick_kicks_per100})
        clamp_to(*rate, 0, kMaxEarnRate);

    normalize_channel_point_triggers(config.channel_point_triggers);
    // Must precede the upgrade below, which expects an ace and a quad_kill trigger even when the
    // section was read without any.
    normalize_flash_raffles_config(config.flash_raffles);
    clamp_to(config.raffle_draw.spin_ms, 3000, 10000);
    normalize_raffle_excluded(config.raffle_excluded);

    // The raffle-moment upgrade, once per document: switches the raffles and
    // the wheel on, enables the ace and quad-kill moments and gives each
    // trigger still on the old generic keyword its moment's own.
    if (config.raffle_moments_v < kRaffleMomentsVersion) {
        // Overrides a stored "off", but only in this one run; a raffle switched off later stays
        // off.
        config.raffle.enabled = true;
        config.raffle_draw.enabled = true;
        config.flash_raffles.enabled = true;
        for (FlashTrigger& trigger : config.flash_raffles.triggers) {
            if (trigger.event == "ace" || trigger.event == "quad_kill") trigger.enabled = true;
            // Keywords are already in their cleaned form here, so the plain comparison is enough.
            // Any other keyword is kept.
            if (trigger.keyword == kFlashKeyword) trigger.keyword = raffle_moment_keyword(trigger.event);
        }
        // Without this mark each clean-up would switch everything on again. A higher stored
        // version skips the block and is not lowered.
        config.raffle_moments_v = kRaffleMomentsVersion;
    }
}

}  // namespace qivo::streaming::betting
