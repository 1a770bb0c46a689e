/*
 * Turns a finished match's rating news into one Discord embed and one Telegram HTML message. Both
 * functions run the same course: settings gate, stored account, lines from milestone_lines in the
 * target's own bold marks, then start_background_post. A gate that fails ends the call silently
 * before a slot is taken.
 */
#include "streaming/alerts/milestones.hpp"

#include <nlohmann/json.hpp>

#include "streaming/alerts/discord_posts.hpp"
#include "streaming/clients/discord_webhook.hpp"
#include "streaming/alerts/post_common.hpp"
#include "streaming/alerts/telegram_posts.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::alerts {

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // The break goes in front of a line once there is text, so {"a", "b"} gives "a\nb" with
        // none at the end.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace

void post_discord_milestones(app::App& app, game::EventContext context, bool personal_best) {
    const auto cfg = automatic_post_settings(app);
    if (!cfg || !cfg->discord.post_milestones || !cfg->automation_enabled) return;
    auto url = engine::stored_discord_webhook(app);
    if (!url) return;
    const auto lines = milestone_lines(context, personal_best, "**", "**");
    if (lines.empty()) return;
    nlohmann::json embed{{"color", kProductColor},
                         {"description", joined(lines)},
                         {"footer", {{"text", discord_footer_text()}}}};
    nlohmann::json payload{{"embeds", nlohmann::json::array({std::move(embed)})}};
    // The captures are references to locals; that holds because start_background_post calls the
    // lambda before it returns. The slot is copied into the reply callback, which keeps the post
    // counted until that callback is gone.
    start_background_post(app, "Discord milestone", [&app, &url, &payload](PostSlot slot) {
        post_discord_json_async(app, *url, payload, [slot](Status) {});
    });
}

void post_telegram_milestones(app::App& app, game::EventContext context, bool personal_best) {
    const auto cfg = automatic_post_settings(app);
    if (!cfg || !cfg->telegram.post_milestones || !cfg->automation_enabled) return;
    auto install = engine::stored_telegram_install(app);
    if (!install || !install->paired) return;
    const auto lines = milestone_lines(context, personal_best, "<b>", "</b>");
    if (lines.empty()) return;
    std::string text = joined(lines) + telegram_site_footer();
    start_background_post(app, "Telegram milestone", [&app, &install, &text](PostSlot slot) {
        post_telegram_message_async(app, *install, text, false, [slot](RelayResult<void>) {});
    });
}

}  // namespace qivo::streaming::alerts
