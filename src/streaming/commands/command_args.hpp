/*
 * Pairs the JSON keys of each argument struct with its members. The json_record overload for a
 * type is picked by a pointer to that type, which serves as a tag and is never read, so the
 * description is available at compile time without an object. Entries follow the order of the
 * struct's members, which matters for the array form because it carries no keys. The records check
 * no ranges or names themselves; that is left to the commands that receive them.
 */
#pragma once
// The argument records of the streaming commands (the `args` member of a
// call), read by the record layer in object or array form. A field declared
// `required` on a std::optional may be left out of the object form only; a
// `field` may be left out of both forms and takes the member's default.
//
// Fields whose own record is not built yet (the GIF media
// type, the lens catalogue entries) are kept as the JSON given until it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/giphy_media.hpp"
#include "streaming/config/giphy_visual.hpp"
#include "streaming/alerts/match_post.hpp"
#include "streaming/commands/twitch_device_flow.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::streaming::commands {

using OptText = std::optional<std::string>;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- sign-in

struct DisconnectArgs {
    std::string platform;
    // Left out, it stays nullopt, which a command can tell apart from an empty string.
    OptText identity;
};
constexpr auto json_record(const DisconnectArgs*) {
    using R = DisconnectArgs;
    return qivo::record("DisconnectArgs", qivo::required("platform", &R::platform),
                        qivo::field("identity", &R::identity));
}

struct KickBeginArgs {
    OptText channel;  // read and not used: the sign-in is the same without it
};
constexpr auto json_record(const KickBeginArgs*) {
    using R = KickBeginArgs;
    return qivo::record("KickBeginArgs", qivo::field("channel", &R::channel));
}

// ----------------------------------------------------- status and configuration

struct SaveConfigArgs {
    // The configuration must be given. Declared as a `field`, a call without it would read as a
    // default-built StreamingConfig.
    config::StreamingConfig config;
};
constexpr auto json_record(const SaveConfigArgs*) {
    using R = SaveConfigArgs;
    return qivo::record("SaveConfigArgs", qivo::required("config", &R::config));
}

struct PreviewArgs {
    // The JSON key is "template", a C++ keyword, so the member needs a different name.
    std::string template_text;
    std::string event;
    OptText streamer;
};
constexpr auto json_record(const PreviewArgs*) {
    using R = PreviewArgs;
    return qivo::record("PreviewArgs", qivo::required("template", &R::template_text),
                        qivo::required("event", &R::event), qivo::field("streamer", &R::streamer));
}

// Both members are `required` on an optional: the object {} reads as two empty values, while the
// array form must have an entry for each.
struct CrosshairCodeArgs {
    OptText code;
    OptText profile;
};
constexpr auto json_record(const CrosshairCodeArgs*) {
    using R = CrosshairCodeArgs;
    return qivo::record("CrosshairCodeArgs", qivo::required("code", &R::code),
                        qivo::required("profile", &R::profile));
}

// --------------------------------------- chat, poll, prediction, raffle, clip

struct PostManualArgs {
    // Names are kept as text, so an unknown platform does not fail the read; streaming_post_manual
    // skips it, along with repeats.
    std::vector<std::string> platforms;
    std::string message;
};
constexpr auto json_record(const PostManualArgs*) {
    using R = PostManualArgs;
    return qivo::record("PostManualArgs", qivo::required("platforms", &R::platforms),
                        qivo::required("message", &R::message));
}

struct PollCreateArgs {
    std::string title;
    std::vector<std::string> choices;
    // Signed so that a negative number can be read and then raised by the command: -5 becomes 15,
    // and 4000 becomes 1800. The 0 does not stand in for a missing key, since the key is required.
    std::int64_t duration_seconds = 0;
};
constexpr auto json_record(const PollCreateArgs*) {
    using R = PollCreateArgs;
    return qivo::record("PollCreateArgs", qivo::required("title", &R::title), qivo::required("choices", &R::choices),
                        qivo::required("durationSeconds", &R::duration_seconds));
}

struct PredictionCreateArgs {
    std::string title;
    std::vector<std::string> outcomes;
    // The command clamps this to 30 to 1800 seconds, a higher floor than a poll has: 20 becomes 30
    // here but stays 20 for a poll.
    std::int64_t window_seconds = 0;
};
constexpr auto json_record(const PredictionCreateArgs*) {
    using R = PredictionCreateArgs;
    return qivo::record("PredictionCreateArgs", qivo::required("title", &R::title),
                        qivo::required("outcomes", &R::outcomes),
                        qivo::required("windowSeconds", &R::window_seconds));
}

struct PredictionResolveArgs {
    // A blank id passes the read and is dropped by streaming_prediction_resolve.
    std::string winning_outcome_id;
};
constexpr auto json_record(const PredictionResolveArgs*) {
    using R = PredictionResolveArgs;
    return qivo::record("PredictionResolveArgs", qivo::required("winningOutcomeId", &R::winning_outcome_id));
}

struct TestFlashArgs {
    // With no event the command uses "ace".
    OptText event;
};
constexpr auto json_record(const TestFlashArgs*) {
    using R = TestFlashArgs;
    return qivo::record("TestFlashArgs", qivo::field("event", &R::event));
}

struct ClipNowArgs {
    // With no platform, or one that is not known, the clip is asked of all platforms.
    OptText platform;
};
constexpr auto json_record(const ClipNowArgs*) {
    using R = ClipNowArgs;
    return qivo::record("ClipNowArgs", qivo::field("platform", &R::platform));
}

// ---------------------------------------------------------- ledger and bets

struct RecentActivityArgs {
    // The optional keeps a missing limit apart from a limit of 0.
    std::optional<std::uint64_t> limit;
};
constexpr auto json_record(const RecentActivityArgs*) {
    using R = RecentActivityArgs;
    return qivo::record("RecentActivityArgs", qivo::field("limit", &R::limit));
}

struct LedgerAdjustArgs {
    std::string viewer_key;
    // Signed, so one record can carry a change in either direction.
    std::int64_t delta = 0;
};
constexpr auto json_record(const LedgerAdjustArgs*) {
    using R = LedgerAdjustArgs;
    return qivo::record("LedgerAdjustArgs", qivo::required("viewerKey", &R::viewer_key),
                        qivo::required("delta", &R::delta));
}

struct LedgerSetArgs {
    std::string viewer_key;
    // Required, so a call that forgets the balance fails to read and does not set it to 0.
    std::int64_t balance = 0;
};
constexpr auto json_record(const LedgerSetArgs*) {
    using R = LedgerSetArgs;
    return qivo::record("LedgerSetArgs", qivo::required("viewerKey", &R::viewer_key),
                        qivo::required("balance", &R::balance));
}

struct LedgerBanArgs {
    std::string viewer_key;
    // Required even though it has a default: a call without the flag is refused and not taken as
    // false.
    bool banned = false;
};
constexpr auto json_record(const LedgerBanArgs*) {
    using R = LedgerBanArgs;
    return qivo::record("LedgerBanArgs", qivo::required("viewerKey", &R::viewer_key),
                        qivo::required("banned", &R::banned));
}

// Only the viewer is named here; the number of rows comes from kLedgerHistoryRows in the binding.
struct LedgerHistoryArgs {
    std::string viewer_key;
};
constexpr auto json_record(const LedgerHistoryArgs*) {
    using R = LedgerHistoryArgs;
    return qivo::record("LedgerHistoryArgs", qivo::required("viewerKey", &R::viewer_key));
}

// Names the viewer by platform and handle, where the other ledger records take a viewer key.
struct LedgerGrantByHandleArgs {
    std::string platform;
    std::string handle;
    std::int64_t amount = 0;
};
constexpr auto json_record(const LedgerGrantByHandleArgs*) {
    using R = LedgerGrantByHandleArgs;
    return qivo::record("LedgerGrantByHandleArgs", qivo::required("platform", &R::platform),
                        qivo::required("handle", &R::handle), qivo::required("amount", &R::amount));
}

struct BetManualStartArgs {
    std::string id;
};
constexpr auto json_record(const BetManualStartArgs*) {
    using R = BetManualStartArgs;
    return qivo::record("BetManualStartArgs", qivo::required("id", &R::id));
}

struct BetManualResolveArgs {
    // Handed on as text; whether it names an option of the running market is for the betting code
    // to decide.
    std::string option;
};
constexpr auto json_record(const BetManualResolveArgs*) {
    using R = BetManualResolveArgs;
    return qivo::record("BetManualResolveArgs", qivo::required("option", &R::option));
}

struct BetCancelMarketArgs {
    std::string id;
};
constexpr auto json_record(const BetCancelMarketArgs*) {
    using R = BetCancelMarketArgs;
    return qivo::record("BetCancelMarketArgs", qivo::required("id", &R::id));
}

// ------------------------------------------------------- Discord and Telegram

struct DiscordWebhookArgs {
    // `required` on an optional: {} reads as no URL, but the array form must still have the entry.
    OptText url;
};
constexpr auto json_record(const DiscordWebhookArgs*) {
    using R = DiscordWebhookArgs;
    return qivo::record("DiscordWebhookArgs", qivo::required("url", &R::url));
}

struct DiscordBannerTestArgs {
    std::string label;
    // The key must be present, unlike the picture of DiscordMatchArgs, though the list of bytes
    // may be empty.
    Bytes png;
};
constexpr auto json_record(const DiscordBannerTestArgs*) {
    using R = DiscordBannerTestArgs;
    return qivo::record("DiscordBannerTestArgs", qivo::required("label", &R::label),
                        qivo::required("png", &R::png));
}

struct DiscordMatchArgs {
    alerts::MatchPost data;
    // As a `field` it may be left out, which gives the same empty vector as an empty list.
    Bytes png;  // the match card; empty: no picture
};
constexpr auto json_record(const DiscordMatchArgs*) {
    using R = DiscordMatchArgs;
    return qivo::record("DiscordMatchArgs", qivo::required("data", &R::data), qivo::field("png", &R::png));
}

// ----------------------------------------------------------- lenses, effects

struct LensSyncCatalogArgs {
    // The key must be present, but an empty list still reads, so a command can receive a catalogue
    // with no entries.
    std::vector<lens::LensCatalogEntry> entries;
};
constexpr auto json_record(const LensSyncCatalogArgs*) {
    using R = LensSyncCatalogArgs;
    return qivo::record("LensSyncCatalogArgs", qivo::required("entries", &R::entries));
}

struct LensResolveNameArgs {
    std::string typed;
};
constexpr auto json_record(const LensResolveNameArgs*) {
    using R = LensResolveNameArgs;
    return qivo::record("LensResolveNameArgs", qivo::required("typed", &R::typed));
}

// Both members may be left out, so {} is a complete call; LensFireManualArgs differs in that it
// insists on the id.
struct LensTestFireArgs {
    OptText id;
    OptText request_id;
};
constexpr auto json_record(const LensTestFireArgs*) {
    using R = LensTestFireArgs;
    return qivo::record("LensTestFireArgs", qivo::field("id", &R::id), qivo::field("requestId", &R::request_id));
}

struct LensFireManualArgs {
    std::string id;
    OptText request_id;
};
constexpr auto json_record(const LensFireManualArgs*) {
    using R = LensFireManualArgs;
    return qivo::record("LensFireManualArgs", qivo::required("id", &R::id),
                        qivo::field("requestId", &R::request_id));
}

// Both are plain strings read as `field`, so a missing lensId and an empty one come out alike: {}
// means no pin.
struct LensSetPinArgs {
    std::string lens_id;  // empty: no pin
    std::string group_id;
};
constexpr auto json_record(const LensSetPinArgs*) {
    using R = LensSetPinArgs;
    return qivo::record("LensSetPinArgs", qivo::field("lensId", &R::lens_id), qivo::field("groupId", &R::group_id));
}

struct EffectTestFireArgs {
    std::string spec_id;
};
constexpr auto json_record(const EffectTestFireArgs*) {
    using R = EffectTestFireArgs;
    return qivo::record("EffectTestFireArgs", qivo::required("specId", &R::spec_id));
}

struct EffectsPanicArgs {
    // A missing flag reads as false, unlike `banned` in LedgerBanArgs, so a call has to say true
    // to turn it on.
    bool on = false;
};
constexpr auto json_record(const EffectsPanicArgs*) {
    using R = EffectsPanicArgs;
    return qivo::record("EffectsPanicArgs", qivo::field("on", &R::on));
}

// -------------------------------------------------------------------- GIFs

struct GiphyTestFireArgs {
    std::string command_id;
    // Optional here, while GiphySearchPreviewArgs requires its term.
    OptText term;
};
constexpr auto json_record(const GiphyTestFireArgs*) {
    using R = GiphyTestFireArgs;
    return qivo::record("GiphyTestFireArgs", qivo::required("commandId", &R::command_id),
                        qivo::field("term", &R::term));
}

struct GiphySearchPreviewArgs {
    std::string command_id;
    std::string term;
};
constexpr auto json_record(const GiphySearchPreviewArgs*) {
    using R = GiphySearchPreviewArgs;
    return qivo::record("GiphySearchPreviewArgs", qivo::required("commandId", &R::command_id),
                        qivo::required("term", &R::term));
}

struct GiphyResolveArgs {
    std::string id;
    // A call without "media" is read as a GIF. The type is GiphyItemMedia, a different one from
    // the GiphyMediaType used by GiphyTestMediaArgs.
    alerts::GiphyItemMedia media = alerts::GiphyItemMedia::gif;
};
constexpr auto json_record(const GiphyResolveArgs*) {
    using R = GiphyResolveArgs;
    return qivo::record("GiphyResolveArgs", qivo::required("id", &R::id), qivo::field("media", &R::media));
}

struct GiphyTestMediaArgs {
    std::string url;
    // Only the URL has to be given; the media type then falls back to GIF.
    alerts::GiphyMediaType media_type = alerts::GiphyMediaType::gif;
    std::optional<alerts::GiphyVisual> visual;  // none: the test visual
};
constexpr auto json_record(const GiphyTestMediaArgs*) {
    using R = GiphyTestMediaArgs;
    return qivo::record("GiphyTestMediaArgs", qivo::required("url", &R::url),
                        qivo::field("mediaType", &R::media_type), qivo::field("visual", &R::visual));
}

// Pick and visual are both required, so no test visual steps in here as it does for
// GiphyTestMediaArgs.
struct GiphyTestPickArgs {
    alerts::GiphyPick pick;
    alerts::GiphyVisual visual;
};
constexpr auto json_record(const GiphyTestPickArgs*) {
    using R = GiphyTestPickArgs;
    return qivo::record("GiphyTestPickArgs", qivo::required("pick", &R::pick), qivo::required("visual", &R::visual));
}

struct GiphyFireManualArgs {
    std::string id;
};
constexpr auto json_record(const GiphyFireManualArgs*) {
    using R = GiphyFireManualArgs;
    return qivo::record("GiphyFireManualArgs", qivo::required("id", &R::id));
}

// --------------------------------------------------------------------- hub

struct HubSaveArgs {
    // Required for the same reason as in SaveConfigArgs: a missing config must not read as a
    // default HubConfig.
    config::HubConfig config;
};
constexpr auto json_record(const HubSaveArgs*) {
    using R = HubSaveArgs;
    return qivo::record("HubSaveArgs", qivo::required("config", &R::config));
}

}  // namespace qivo::streaming::commands
