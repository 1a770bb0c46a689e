/*
 * Produces the chat replies of the built-in commands: it gathers name and value pairs for the
 * command's key and renders the command's template with them. User, balance and currency are there
 * for each key; the helpers add the rest, with a dash where a value is unknown. The text goes to
 * the `done` callback instead of being returned, because the uptime may have to wait for Twitch.
 * An empty text is passed on when the feature behind a command is switched off.
 */
#include "streaming/bot/builtin_replies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "core/text.hpp"
#include "game/event_context.hpp"
#include "stats/session_summary.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/clients/twitch_helix.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::bot {

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string>>;

constexpr std::string_view kDash = "\u2014";

std::string opt_number(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string(kDash); }

// One decimal: 23.46 becomes "23.5".
std::string opt_decimal(const std::optional<double>& v) {
    return v ? fmt::format("{:.1f}", *v) : std::string(kDash);
}

// Permissions compare as numbers: level 2 may use commands that ask for 0, 1 or 2. Disabled
// commands are closed to everyone.
bool open_to(const config::ChatCommand& c, std::uint8_t level) {
    return c.enabled && static_cast<std::uint8_t>(c.permission) <= level;
}

// Asks for the streamer's stream and gives the uptime value to `done`: at
// once without a connected account, else when Twitch answers (a due token
// renewed first, also on the runtime).
void uptime_value(app::App& app, std::function<void(std::string)> done) {
    engine::twitch_streamer_credentials_async(
        app, [&app, done = std::move(done)](std::optional<engine::TwitchCredentials> creds) mutable {
            if (!creds) return done("offline");
            // `app` is held by reference until the answer comes, so it must outlive the request.
            chat::twitch_get_stream_started_at(app, creds->access_token, creds->client_id, creds->user_id,
                                               [&app, done = std::move(done)](chat::StreamStart started) {
                                                   // Two levels of optional: an empty outer one means
                                                   // the start time is unknown and gives the dash, an
                                                   // empty inner one means no running stream. Only with
                                                   // both filled is there a start time in Unix seconds.
                                                   if (!started) return done(std::string(kDash));
                                                   if (!*started) return done("offline");
                                                   done(format_uptime(unix_now_secs(app.clock()) - **started));
                                               });
        });
}

void add_crosshair(app::App& app, Pairs& pairs) {
    std::optional<engine::CrosshairCode> stored;
    {
        // The value is copied inside this block, so the lock is released before the pairs are
        // built.
        auto& share = engine::streaming_state(app).crosshair_code;
        std::lock_guard lock(share.mu);
        stored = share.value;
    }
    if (!stored) {
        pairs.emplace_back("crosshairCode", kNoCrosshairText);
        pairs.emplace_back("crosshairProfile", kDash);
        return;
    }
    pairs.emplace_back("crosshairCode", stored->share_code);
    pairs.emplace_back("crosshairProfile",
                       trim_ws(stored->profile_name).empty() ? std::string(kDash) : stored->profile_name);
}

// The pairs of a key that reads the stats database.
void add_stats(std::string_view key, const std::optional<stats::StatsSnapshot>& stats, Pairs& pairs) {
    if (!stats) {
        pairs.emplace_back("rating", kDash);
        return;
    }
    const std::string kd = fmt::format("{:.2f}", stats->session_kd);
    if (key == "rank") {
        pairs.emplace_back("rating", opt_number(stats->current_rating));
        pairs.emplace_back("sessionNet", format_signed_delta(stats->session_net));
        pairs.emplace_back("sessionWins", std::to_string(stats->session_wins));
        pairs.emplace_back("sessionLosses", std::to_string(stats->session_losses));
        pairs.emplace_back("peakRating", opt_number(stats->peak_rating));
    } else if (key == "peak") {
        pairs.emplace_back("peakRating", opt_number(stats->peak_rating));
    } else if (key == "stats") {
        pairs.emplace_back("sessionKd", kd);
        pairs.emplace_back("sessionHsPct", opt_decimal(stats->session_hs_pct));
        pairs.emplace_back("sessionAdr", opt_decimal(stats->session_adr));
    } else if (key == "session") {
        pairs.emplace_back("sessionWins", std::to_string(stats->session_wins));
        pairs.emplace_back("sessionLosses", std::to_string(stats->session_losses));
        pairs.emplace_back("sessionForm", stats->session_form.empty() ? std::string(kDash) : stats->session_form);
        pairs.emplace_back("sessionKd", kd);
    } else if (const auto& m = stats->latest_match; !m) {
        // Of the five keys the caller lets through, only `lastmatch` gets here. Without a match
        // the same six names are filled as below, so the template finds a value for each.
        for (std::string_view name : {"lastMap", "lastScore", "lastResult", "lastKills", "lastDeaths", "lastRankChange"})
            pairs.emplace_back(name, kDash);
    } else {
        pairs.emplace_back("lastMap", m->map);
        // Both scores are needed: 13 and 9 give "13-9", while one alone gives the dash.
        pairs.emplace_back("lastScore", m->score_self && m->score_enemy
                                            ? fmt::format("{}-{}", *m->score_self, *m->score_enemy)
                                            : std::string(kDash));
        // Any result other than "win" or "loss" shows as "T".
        pairs.emplace_back("lastResult", m->result == "win" ? "W" : m->result == "loss" ? "L" : "T");
        pairs.emplace_back("lastKills", std::to_string(m->kills));
        pairs.emplace_back("lastDeaths", std::to_string(m->deaths));
        pairs.emplace_back("lastRankChange",
                           m->cs_rating_delta ? format_signed_delta(*m->cs_rating_delta) : std::string(kDash));
    }
}

}  // namespace

// `to_string` writes the minus itself, so only the plus is added: 125 gives "+125", -80 gives
// "-80", and 0 gets the plus-minus sign.
std::string format_signed_delta(std::int64_t delta) {
    if (delta > 0) return "+" + std::to_string(delta);
    if (delta < 0) return std::to_string(delta);
    return "\u00b10";
}

std::string format_uptime(std::int64_t elapsed_secs) {
    // The start time comes from Twitch and the current time from the local clock, so the
    // difference can be negative; it then counts as 0.
    const std::int64_t elapsed = std::max<std::int64_t>(elapsed_secs, 0);
    const std::int64_t hours = elapsed / 3600;
    const std::int64_t minutes = (elapsed % 3600) / 60;
    // Seconds are dropped: 59 gives "0m", and 7505 gives "2h 05m" with the minutes padded to two
    // digits.
    if (elapsed < 3600) return fmt::format("{}m", minutes);
    return fmt::format("{}h {:02}m", hours, minutes);
}

// Keeps the configured order, as in "!rank !peak"; empty when the level opens none.
std::string command_list_for_level(const std::vector<config::ChatCommand>& commands, std::uint8_t level) {
    std::string out;
    for (const auto& c : commands) {
        if (!open_to(c, level)) continue;
        if (!out.empty()) out += ' ';
        out += '!';
        out += c.name;
    }
    return out;
}

std::string effect_commands_for_level(const std::vector<config::ChatCommand>& commands,
                                      const std::vector<engine::EffectSpec>& specs,
                                      const betting::TicketsConfig& tickets, std::uint8_t level) {
    std::string out;
    for (const auto& c : commands) {
        if (!open_to(c, level) || !c.action) continue;
        // Matched as the chat handler matches it when the command runs.
        const std::string_view action = trim_ws(*c.action);
        // A command whose action matches no effect in `specs` is left out, so viewers are not
        // offered one that cannot run.
        if (action.empty() ||
            std::none_of(specs.begin(), specs.end(), [&](const engine::EffectSpec& s) { return s.id == action; }))
            continue;
        if (!out.empty()) out += " \u00b7 ";
        out += '!';
        out += c.name;
        // The price is shown only while tickets are enabled and the command costs something.
        if (tickets.enabled && c.price > 0) out += " (" + config::counted(c.price, tickets.currency_name) + ")";
    }
    return out;
}

void render_builtin_reply(app::App& app, const std::vector<config::ChatCommand>& commands,
                          const config::ChatCommand& command, const IncomingChatMessage& message,
                          std::function<void(std::string)> done) {
    // Taken when the command arrives, so a delayed uptime reply still describes the game at that
    // moment.
    game::EventContext context = game::current_event_context(app);
    const auto config = engine::engine_effective_config(app);
    Pairs pairs;
    pairs.emplace_back("user", message.user_name);
    pairs.emplace_back("balance", std::to_string(betting::ledger_balance(app, message.platform, message.user_id)));
    pairs.emplace_back("currency", config.tickets.currency_name);

    // A command without a built-in key, or with one not handled below, is rendered with the three
    // common pairs alone.
    const std::string_view key = command.builtin ? std::string_view(*command.builtin) : std::string_view();
    if (key == "rank" || key == "peak" || key == "stats" || key == "session" || key == "lastmatch") {
        add_stats(key, stats::load_stats_snapshot(app), pairs);
    } else if (key == "uptime") {
        // The only value that waits on a peer: the reply is finished when
        // Twitch answers, on the runtime, and delays no other line.
        uptime_value(app, [tmpl = command.response_template, context = std::move(context), pairs = std::move(pairs),
                           done = std::move(done)](std::string uptime) mutable {
            // The lambda owns its template, context and pairs: `command` and `message` are
            // references and may be gone when the answer arrives.
            pairs.emplace_back("uptime", std::move(uptime));
            done(render_reply_template(tmpl, context, pairs));
        });
        return;
    } else if (key == "crosshair") {
        add_crosshair(app, pairs);
    } else if (key == "help") {
        pairs.emplace_back("commandList", command_list_for_level(commands, message.permission));
    } else if (key == "tickethelp") {
        // Answers with an empty text and does not render the template.
        if (!config.effects.enabled) return done({});
        pairs.emplace_back("effectCommands", effect_commands_for_level(commands, config.effects.specs, config.tickets,
                                                                       message.permission));
    } else if (key == "wallet") {
        // Balance and currency are already among the pairs, so the wallet only needs this check.
        if (!config.tickets.enabled) return done({});
    } else if (key == "clip") {
        // The clip is requested before the reply is rendered, and its outcome is not part of the
        // pairs.
        alerts::clip_now_all_platforms(app, context);
    }
    done(render_reply_template(command.response_template, context, pairs));
}

}  // namespace qivo::streaming::bot
