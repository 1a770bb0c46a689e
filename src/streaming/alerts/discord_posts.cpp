#include "streaming/alerts/discord_posts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "streaming/clients/discord_webhook.hpp"
#include "streaming/alerts/post_common.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::alerts {

namespace {

using nlohmann::json;

json field_of(std::string_view name, std::string value) {
    return json{{"inline", true}, {"name", name}, {"value", std::move(value)}};
}

// An embed with the site link, the colour and the footer.
json product_embed(std::int64_t color) {
    return json{{"color", color}, {"footer", {{"text", discord_footer_text()}}}, {"url", kSiteLink}};
}

// json::array is spelled out because a bare brace list around one value can be taken for the value
// itself; Discord expects a list here even for a single embed.
json embeds_of(json embed) { return json{{"embeds", json::array({std::move(embed)})}}; }

}  // namespace

std::string discord_footer_text() { return fmt::format("Qivo \xc2\xb7 {}", kSiteDomain); }

json build_discord_match_embed(const MatchPost& post, std::optional<std::string_view> file) {
    // The draw values are the starting point, so the Draw case below has nothing to set.
    std::string_view word = "Draw";
    std::int64_t color = kDrawColor;
    switch (match_result(post)) {
        case MatchResult::Victory: word = "Victory", color = kVictoryColor; break;
        case MatchResult::Defeat: word = "Defeat", color = kDefeatColor; break;
        case MatchResult::Draw: break;
    }
    json fields = json::array();
    fields.push_back(field_of("K / D / A", fmt::format("{} / {} / {}", post.kills, post.deaths, post.assists)));
    // HS%, ADR and the rating are optional: an absent value leaves its field out instead of
    // showing a zero.
    if (post.hsPct) fields.push_back(field_of("HS%", one_decimal(*post.hsPct) + "%"));
    if (post.adr) fields.push_back(field_of("ADR", one_decimal(*post.adr)));
    if (post.rating)
        fields.push_back(field_of(match_rating_label(post), std::to_string(*post.rating) + match_rating_change(post)));
    fields.push_back(field_of("Session", match_session_record(post) + "  " + post.sessionForm));

    json embed = product_embed(color);
    // Nothing separates the map from the score in the format, so any space between them has to
    // come from match_score_text.
    embed["title"] = fmt::format("{} on {}{}", word, post.map, match_score_text(post));
    embed["fields"] = std::move(fields);
    if (file) embed["image"] = {{"url", fmt::format("attachment://{}", *file)}};
    return embeds_of(std::move(embed));
}

Status post_discord_match(const std::string& url, const MatchPost& post, std::span<const std::uint8_t> png) {
    // Without a picture the embed is built without a file name too, so it does not point at an
    // attachment that is not sent.
    if (png.empty()) return post_discord_json(url, build_discord_match_embed(post));
    return post_discord_multipart(url, build_discord_match_embed(post, kMatchCardFile), kMatchCardFile, png);
}

void post_discord_match_async(app::App& app, const std::string& url, const MatchPost& post,
                              std::span<const std::uint8_t> png, PostDone done) {
    if (png.empty()) return post_discord_json_async(app, url, build_discord_match_embed(post), std::move(done));
    post_discord_multipart_async(app, url, build_discord_match_embed(post, kMatchCardFile), kMatchCardFile, png,
                                 std::move(done));
}

void post_discord_clip(app::App& app, std::string link, std::optional<std::string> event,
                       config::PlatformId platform) {
    // These switches hold for clips asked for by hand as well: with automation or clip posts off,
    // or no settings to read, nothing is posted.
    const auto cfg = automatic_post_settings(app);
    if (!cfg || !cfg->discord.post_clips || !cfg->automation_enabled) return;
    if (!clip_source_admits(cfg->discord.clip_source, platform)) return;
    auto url = engine::stored_discord_webhook(app);
    if (!url) return;
    // U+1F3AC clapper board, U+2014 em dash, U+1F310 globe
    json payload{{"content", fmt::format("\xF0\x9F\x8E\xAC **{}** \xe2\x80\x94 {}\n-# \xF0\x9F\x8C\x90 [{}]({})",
                                         clip_label(event), link, kSiteDomain, kSiteLink)}};
    // The completion callback keeps its own copy of `slot`, so the slot is held at least until
    // that callback is gone. The post's status is dropped, as nobody waits for it.
    start_background_post(app, "Discord clip", [&app, &url, &payload](PostSlot slot) {
        post_discord_json_async(app, *url, payload, [slot](Status) {});
    });
}

void post_discord_banner_test(app::App& app, const std::string& url, std::string_view label,
                              std::span<const std::uint8_t> png, PostDone done) {
    json embed = product_embed(kProductColor);
    embed["title"] = fmt::format("{}{}", kBannerPreviewTitle, label);
    embed["description"] = kBannerPreviewLine;
    embed["image"] = {{"url", fmt::format("attachment://{}", kBannerTestFile)}};
    post_discord_multipart_async(app, url, embeds_of(std::move(embed)), kBannerTestFile, png, std::move(done));
}

void post_discord_test_message(app::App& app, const std::string& url, PostDone done) {
    json embed = product_embed(kProductColor);
    embed["title"] = "Qivo connected \xe2\x9c\x93";  // U+2713 check mark
    embed["description"] = "Match results, clips and milestones will land here.";
    post_discord_json_async(app, url, embeds_of(std::move(embed)), std::move(done));
}

}  // namespace qivo::streaming::alerts
