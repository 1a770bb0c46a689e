/*
 * Builds the Telegram HTML texts for match results, clips, the connection test and the banner
 * preview, and passes the posts to the relay calls. Match posts and the banner preview get their
 * installation from the caller and report an outcome; a clip post checks the settings and the
 * stored pairing itself and drops its outcome. Free text such as map, label and link goes through
 * html_escape before it is put between the tags.
 */
#include "streaming/alerts/telegram_posts.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "streaming/alerts/post_common.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::alerts {

namespace {

// Returns views of string literals, so the result stays valid after the call. A draw shares the
// final return with any value the switch doesn't name.
std::string_view result_label(const MatchPost& post) {
    switch (match_result(post)) {
        case MatchResult::Victory: return "\xF0\x9F\x9F\xA2 Victory";  // U+1F7E2 green circle
        case MatchResult::Defeat: return "\xF0\x9F\x94\xB4 Defeat";    // U+1F534 red circle
        case MatchResult::Draw: break;
    }
    return "\xE2\x9A\xAA Draw";  // U+26AA white circle
}

}  // namespace

std::string telegram_site_footer() {
    return fmt::format("\n\n\xF0\x9F\x8C\x90 <a href=\"{}\">{}</a>", kSiteLink, kSiteDomain);  // U+1F310 globe
}

std::string telegram_match_text(const MatchPost& post) {
    std::string text = fmt::format("<b>{} on {}{}</b>\nK/D/A  <b>{} / {} / {}</b>", result_label(post),
                                   html_escape(post.map), match_score_text(post), post.kills, post.deaths,
                                   post.assists);
    // Each optional figure brings its own leading line break, so a missing one leaves no empty
    // line.
    if (post.hsPct) text += fmt::format("\nHS%  <b>{}%</b>", one_decimal(*post.hsPct));
    if (post.adr) text += fmt::format("\nADR  <b>{}</b>", one_decimal(*post.adr));
    if (post.rating)
        text += fmt::format("\n{}  <b>{}</b>{}", match_rating_label(post), *post.rating, match_rating_change(post));
    text += fmt::format("\nSession  <b>{}</b>  {}", match_session_record(post), html_escape(post.sessionForm));
    return text + telegram_site_footer();
}

RelayResult<void> post_telegram_match(const TelegramInstall& install, const MatchPost& post,
                                      std::span<const std::uint8_t> png) {
    const std::string text = telegram_match_text(post);
    if (png.empty()) return post_telegram_message(install, text, false);
    return post_telegram_photo(install, text, png);
}

void post_telegram_match_async(app::App& app, const TelegramInstall& install, const MatchPost& post,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done) {
    const std::string text = telegram_match_text(post);
    if (png.empty()) return post_telegram_message_async(app, install, text, false, std::move(done));
    post_telegram_photo_async(app, install, text, png, std::move(done));
}

void post_telegram_clip(app::App& app, std::string clip_url, std::optional<std::string> label,
                        config::PlatformId platform) {
    const auto cfg = automatic_post_settings(app);
    if (!cfg || !cfg->telegram.post_clips || !cfg->automation_enabled) return;
    if (!clip_source_admits(cfg->telegram.clip_source, platform)) return;
    auto install = engine::stored_telegram_install(app);
    if (!install || !install->paired) return;
    // clip_label runs before the escaping, so triple_kill is posted as "triple kill". The link is
    // text inside HTML, and an "&" in its query string needs escaping as well.
    std::string text = fmt::format("\xF0\x9F\x8E\xAC <b>{}</b>\n{}{}", html_escape(clip_label(label)),  // U+1F3AC
                                   html_escape(clip_url), telegram_site_footer());
    // post_telegram_message_async writes install and text into a request of its own before
    // returning, so references to these locals are enough.
    start_background_post(app, "Telegram clip", [&app, &install, &text](PostSlot slot) {
        post_telegram_message_async(app, *install, text, true, [slot](RelayResult<void>) {});
    });
}

std::string telegram_connection_test_text() {
    // U+2705 check mark button, U+2014 em dash
    return "\xE2\x9C\x85 <b>Qivo connected</b> \xE2\x80\x94 match results and clip links will land here." +
           telegram_site_footer();
}

// The picture goes out as a photo even when png is empty, and the post takes no slot, so it isn't
// held to kPostsInFlight.
void post_telegram_banner_test(app::App& app, const TelegramInstall& install, std::string_view label,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done) {
    const std::string caption = fmt::format("<b>{}{}</b>\n{}{}", kBannerPreviewTitle, html_escape(label),
                                            kBannerPreviewLine, telegram_site_footer());
    post_telegram_photo_async(app, install, caption, png, std::move(done));
}

}  // namespace qivo::streaming::alerts
