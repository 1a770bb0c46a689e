#pragma once
// The `tickets` section of the streaming configuration: the viewers'
// currency, what viewers earn on platform events, the chat replies when they
// earn or spend, the scheduled raffle, pokes, flash raffles on game moments,
// the draw wheel and the chat names raffles leave out.
//
// Every key has a value when absent (the member initializers), so a section
// read from `{}` equals `default_tickets_config()`, which a document without
// the section takes. Numbers are unsigned 32-bit. `normalize_tickets_config`
// cleans the section up after every load and before every save; it never
// fails, and applies the one-time raffle-moment upgrade while
// `raffle_moments_v` is below 2.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::streaming::betting {

// Replies of the currency (E, S and I).
inline constexpr std::string_view kEarnReplyText =
    "\U0001F39F\uFE0F @{user} earned {amount} {currency} from {event} \u2014 {balance} total!";
inline constexpr std::string_view kSpendReplyText =
    "{user} used !{command} (-{price} {currency}) \u2014 {balance} {currency} left";
inline constexpr std::string_view kInsufficientText =
    "@{user} needs {price} {currency} for !{command} \u2014 you have {balance}";
inline constexpr std::string_view kRaffleAnnounceText =
    "\U0001F389 @{winner} won {amount} {currency} in the raffle! Spend it \u2014 try !tickethelp";
// The announcement of earlier versions; the clean-up replaces it by the current one.
inline constexpr std::string_view kFormerRaffleAnnounceText =
    "\U0001F389 {winner} won {amount} {currency} in the raffle! Spend it \u2014 try !tickethelp";
inline constexpr std::string_view kPokeText =
    "@{user} you've got {balance} {currency} to spend \u2014 try !tickethelp \U0001F39F\uFE0F";
inline constexpr std::string_view kFlashKeyword = "in";
inline constexpr std::string_view kFlashOpenText =
    "\U0001F3B0 {trigger} RAFFLE! Type !{keyword} in the next {seconds}s to win {amount} {currency}!";
inline constexpr std::string_view kFlashWinText =
    "\U0001F389 @{winner} won {amount} {currency} in the flash raffle ({entries} entered)!";
inline constexpr std::string_view kDefaultCurrencyName = "coins";

// One game moment that can open a flash raffle and its entry keyword.
struct RaffleMoment {
    std::string_view event;
    std::string_view keyword;
};
// The raffle moments in their fixed order: the order of the cleaned trigger
// list and the order in which one round's moments are tried.
inline constexpr std::array<RaffleMoment, 8> kRaffleMoments{{
    {"ace", "ace"},
    {"quad_kill", "quad"},
    {"triple_kill", "triple"},
    {"comeback", "gg"},
    {"flawless", "ez"},
    {"mvp", "mvp"},
    {"bomb_defused", "ninja"},
    {"round_win", "wp"},
}};

// The entry keyword of a raffle moment ("in" for any other event); event
// names compare byte for byte.
std::string_view raffle_moment_keyword(std::string_view event);

// Points credited per platform event; 0 turns that kind of earning off.
struct EarnRates {
    std::uint32_t twitch_sub = 0;
    std::uint32_t twitch_gift_sub = 0;
    std::uint32_t kick_sub = 0;
    std::uint32_t kick_gift_sub = 0;
    std::uint32_t kick_kicks_per100 = 0;

    bool operator==(const EarnRates&) const = default;
};
constexpr auto json_record(const EarnRates*) {
    using R = EarnRates;
    return qivo::record("EarnRates", qivo::field("twitchSub", &R::twitch_sub),
                        qivo::field("twitchGiftSub", &R::twitch_gift_sub), qivo::field("kickSub", &R::kick_sub),
                        qivo::field("kickGiftSub", &R::kick_gift_sub),
                        qivo::field("kickKicksPer100", &R::kick_kicks_per100));
}

// A Twitch channel-point reward and the effect preset its redemption fires.
struct ChannelPointTrigger {
    std::string reward_id;
    std::string action;

    bool operator==(const ChannelPointTrigger&) const = default;
};
constexpr auto json_record(const ChannelPointTrigger*) {
    using R = ChannelPointTrigger;
    return qivo::record("ChannelPointTrigger", qivo::field("rewardId", &R::reward_id),
                        qivo::field("action", &R::action));
}

// The scheduled raffle among recent chatters.
struct RaffleConfig {
    bool enabled = false;
    std::uint32_t interval_minutes = 15;
    std::uint32_t window_minutes = 5;
    std::uint32_t amount = 1;
    std::uint32_t win_cooldown_raffles = 3;
    std::uint32_t min_chatters = 1;
    std::string announce_template{kRaffleAnnounceText};
    bool include_broadcaster = false;

    bool operator==(const RaffleConfig&) const = default;
};
constexpr auto json_record(const RaffleConfig*) {
    using R = RaffleConfig;
    return qivo::record("RaffleConfig", qivo::field("enabled", &R::enabled),
                        qivo::field("intervalMinutes", &R::interval_minutes),
                        qivo::field("windowMinutes", &R::window_minutes), qivo::field("amount", &R::amount),
                        qivo::field("winCooldownRaffles", &R::win_cooldown_raffles),
                        qivo::field("minChatters", &R::min_chatters),
                        qivo::field("announceTemplate", &R::announce_template),
                        qivo::field("includeBroadcaster", &R::include_broadcaster));
}

// The reminder to an idle viewer who holds a balance.
struct PokeConfig {
    bool enabled = false;
    std::uint32_t interval_minutes = 20;
    std::uint32_t window_minutes = 10;
    std::uint32_t min_balance = 1;
    std::uint32_t idle_minutes = 10;
    std::uint32_t per_user_cooldown_minutes = 60;
    std::string message_template{kPokeText};
    bool include_broadcaster = false;

    bool operator==(const PokeConfig&) const = default;
};
constexpr auto json_record(const PokeConfig*) {
    using R = PokeConfig;
    return qivo::record("PokeConfig", qivo::field("enabled", &R::enabled),
                        qivo::field("intervalMinutes", &R::interval_minutes),
                        qivo::field("windowMinutes", &R::window_minutes), qivo::field("minBalance", &R::min_balance),
                        qivo::field("idleMinutes", &R::idle_minutes),
                        qivo::field("perUserCooldownMinutes", &R::per_user_cooldown_minutes),
                        qivo::field("messageTemplate", &R::message_template),
                        qivo::field("includeBroadcaster", &R::include_broadcaster));
}

// The draw wheel shown when a raffle is won.
struct DrawMomentConfig {
    bool enabled = false;
    std::uint32_t spin_ms = 6000;

    bool operator==(const DrawMomentConfig&) const = default;
};
constexpr auto json_record(const DrawMomentConfig*) {
    using R = DrawMomentConfig;
    return qivo::record("DrawMomentConfig", qivo::field("enabled", &R::enabled), qivo::field("spinMs", &R::spin_ms));
}

// The flash raffle of one game moment. `event` is text: a trigger of any
// other event reads, and the clean-up drops it.
struct FlashTrigger {
    std::string event;
    bool enabled = false;
    std::string keyword{kFlashKeyword};
    std::uint32_t window_secs = 60;
    std::uint32_t amount = 5;
    std::uint32_t cooldown_secs = 300;
    std::string open_template{kFlashOpenText};
    std::string win_template{kFlashWinText};

    bool operator==(const FlashTrigger&) const = default;
};
constexpr auto json_record(const FlashTrigger*) {
    using R = FlashTrigger;
    return qivo::record("FlashTrigger", qivo::required("event", &R::event), qivo::field("enabled", &R::enabled),
                        qivo::field("keyword", &R::keyword), qivo::field("windowSecs", &R::window_secs),
                        qivo::field("amount", &R::amount), qivo::field("cooldownSecs", &R::cooldown_secs),
                        qivo::field("openTemplate", &R::open_template),
                        qivo::field("winTemplate", &R::win_template));
}

struct FlashRafflesConfig {
    bool enabled = false;
    std::uint32_t max_per_match = 3;
    std::uint32_t min_entrants = 1;
    std::string no_winner_template;  // empty: nothing is posted
    std::vector<FlashTrigger> triggers;

    bool operator==(const FlashRafflesConfig&) const = default;
};
constexpr auto json_record(const FlashRafflesConfig*) {
    using R = FlashRafflesConfig;
    return qivo::record("FlashRafflesConfig", qivo::field("enabled", &R::enabled),
                        qivo::field("maxPerMatch", &R::max_per_match), qivo::field("minEntrants", &R::min_entrants),
                        qivo::field("noWinnerTemplate", &R::no_winner_template),
                        qivo::field("triggers", &R::triggers));
}

// The chat names (other bots) raffles leave out: StreamElements, KickBot,
// Kicklet, BotRix.
std::vector<std::string> default_raffle_excluded();

struct TicketsConfig {
    bool enabled = false;
    std::string currency_name{kDefaultCurrencyName};
    EarnRates earn;
    std::vector<ChannelPointTrigger> channel_point_triggers;
    std::string earn_reply_template{kEarnReplyText};
    std::string spend_reply_template{kSpendReplyText};
    std::string insufficient_template{kInsufficientText};
    RaffleConfig raffle;
    PokeConfig poke;
    FlashRafflesConfig flash_raffles;
    DrawMomentConfig raffle_draw;
    std::vector<std::string> raffle_excluded = default_raffle_excluded();
    std::uint32_t raffle_moments_v = 0;  // version of the raffle-moment upgrade applied

    bool operator==(const TicketsConfig&) const = default;
};
constexpr auto json_record(const TicketsConfig*) {
    using R = TicketsConfig;
    return qivo::record(
        "TicketsConfig", qivo::field("enabled", &R::enabled), qivo::field("currencyName", &R::currency_name),
        qivo::field("earn", &R::earn), qivo::field("channelPointTriggers", &R::channel_point_triggers),
        qivo::field("earnReplyTemplate", &R::earn_reply_template),
        qivo::field("spendReplyTemplate", &R::spend_reply_template),
        qivo::field("insufficientTemplate", &R::insufficient_template), qivo::field("raffle", &R::raffle),
        qivo::field("poke", &R::poke), qivo::field("flashRaffles", &R::flash_raffles),
        qivo::field("raffleDraw", &R::raffle_draw), qivo::field("raffleExcluded", &R::raffle_excluded),
        qivo::field("raffleMomentsV", &R::raffle_moments_v));
}

// The section of a new document, not yet cleaned up: no flash triggers,
// `raffle_moments_v` 0 (the first clean-up fills both in).
TicketsConfig default_tickets_config();

// Cleans one trigger up for its raffle moment: numbers in range, the keyword
// in command-word form (the moment keyword when nothing is left), texts
// trimmed and cut.
void normalize_flash_trigger(FlashTrigger& trigger, const RaffleMoment& moment);

// Numbers in range, the no-winner text trimmed and cut, and the trigger list
// rebuilt as exactly one trigger per raffle moment in the fixed order (the
// first one of each event taken, a default one made where none is).
void normalize_flash_raffles_config(FlashRafflesConfig& config);

// The whole section's clean-up, ending with the raffle-moment upgrade.
// `enabled` never changes.
void normalize_tickets_config(TicketsConfig& config);

}  // namespace qivo::streaming::betting

// Read and written by code compiled once, in tickets_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::betting::TicketsConfig>;
