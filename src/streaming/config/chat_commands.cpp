#include "streaming/config/chat_commands.hpp"

#include <array>

namespace qivo::streaming::config {

namespace {

struct Builtin {
    std::string_view key;
    std::string_view reply;
    CommandPermission permission;
};

constexpr auto kEveryone = CommandPermission::everyone;

constexpr std::array<Builtin, 13> kBuiltins{{
    {"rank", kRankReplyText, kEveryone},
    {"session", "\U0001F4CA Today: {sessionWins}W-{sessionLosses}L ({sessionForm}) \u00B7 K/D {sessionKd}",
     kEveryone},
    {"map", "\U0001F5FA\uFE0F Playing {map} ({mode})", kEveryone},
    {"score", "{map} \u00B7 {scoreSelf}-{scoreEnemy} on {side} side", kEveryone},
    {"crosshair", "\U0001F3AF Crosshair: {crosshairCode}", kEveryone},
    {"lastmatch",
     "Last: {lastMap} {lastScore} ({lastResult}) \u00B7 {lastKills}-{lastDeaths} K-D \u00B7 {lastRankChange}",
     kEveryone},
    {"stats", "K/D {sessionKd} \u00B7 HS {sessionHsPct}% \u00B7 ADR {sessionAdr} today", kEveryone},
    {"peak", "\U0001F3D4\uFE0F Peak CS Rating: {peakRating}", kEveryone},
    {"uptime", "\u23F1\uFE0F Live for {uptime}", kEveryone},
    {"clip", "\U0001F3AC Clipping the last 30s\u2026", CommandPermission::moderator},
    {"help", "Commands: {commandList}", kEveryone},
    {"wallet", kWalletReplyText, kEveryone},
    {"tickethelp", "\U0001F39F\uFE0F Effect commands: {effectCommands}", kEveryone},
}};

}  // namespace

ChatCommand builtin_chat_command(std::string_view key, std::string_view reply, CommandPermission permission) {
    ChatCommand c;
    c.id = key;
    c.name = key;
    c.builtin = std::string(key);
    c.response_template = reply;
    c.permission = permission;
    return c;
}

std::vector<ChatCommand> default_chat_commands() {
    std::vector<ChatCommand> out;
    out.reserve(kBuiltins.size());
    for (const Builtin& b : kBuiltins) out.push_back(builtin_chat_command(b.key, b.reply, b.permission));
    return out;
}

}  // namespace qivo::streaming::config
