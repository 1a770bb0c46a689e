#pragma once
// The lens settings: the "lenses" key of the streaming configuration and the
// cached lens catalogue ("lensesCatalogCache"). Each record is declared once
// and read in object or array form by the record layer:
// - object form: exact camelCase keys, unknown keys skipped, absent keys take
//   the member's default below (of a key repeated in a stored value the last
//   counts; text read directly with read_json_text refuses a repeat);
// - array form: the values in declaration order, missing trailing values
//   defaulted, surplus values refused;
// - null only for the optional members; one bad value fails the whole record
//   and whatever holds it.
// The text form lists the keys in declaration order, the value form (a
// `json`) in byte order.
//
// Every member has an initializer, the value it takes when absent. Where
// the default of a member depends on where the record sits, the member
// initializer says it: `LensGenericCommand{}` costs 0 and lasts 8000 ms while
// `LensesConfig::generic` costs 1 and lasts 60000 ms; `LensesConfig{}` has no
// folders while `default_lenses_config()` (the configuration with no "lenses"
// at all) holds the Favorites folder.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/trigger_rule.hpp"

namespace qivo::lens {

using streaming::config::CommandPermission;
using streaming::config::RuleCondition;
using streaming::config::TriggerEvent;

// The id prefix of lens folders; every other group id names a price group.
inline constexpr std::string_view kFolderIdPrefix = "fld_";
inline constexpr std::string_view kFavoritesFolderId = "fld_favorites";
inline constexpr std::string_view kFaceCommandId = "lns_face";

// The default lens announcement: the performing-arts emoji, a space and the
// message (47 bytes).
inline constexpr std::string_view kDefaultLensAnnounceTemplate =
    "\xF0\x9F\x8E\xAD Put an AR lens on my face! {lens-commands}";

// ------------------------------------------------------------ chat commands

// How a pick chooses its lens: one catalogue lens, or one drawn from a group
// (a folder for "fld_" ids, a price group otherwise, all lenses when empty).
enum class LensPickKind : std::uint8_t { specific, random_category };
constexpr auto json_enum_names(LensPickKind) {
    return std::to_array<std::string_view>({"specific", "random_category"});
}

struct LensPick {
    LensPickKind kind = LensPickKind::random_category;
    std::string lens_id{};
    std::string group_id{};

    bool operator==(const LensPick&) const = default;
};
constexpr auto json_record(const LensPick*) {
    using R = LensPick;
    return qivo::record("LensPick", qivo::field("kind", &R::kind), qivo::field("lensId", &R::lens_id),
                        qivo::field("groupId", &R::group_id));
}

// One chat command bound to one lens choice.
struct LensCommand {
    std::string id{};
    bool enabled = false;
    std::string trigger{};  // the word after "!"
    CommandPermission permission = CommandPermission::everyone;
    std::uint32_t price = 0;
    std::uint32_t cooldown_seconds = 0;
    std::uint32_t user_cooldown_seconds = 0;
    std::optional<std::string> spend_reply_template{};  // none: the general spend reply
    LensPick pick{};
    std::uint32_t duration_ms = 8000;
    bool builtin = false;

    bool operator==(const LensCommand&) const = default;
};
constexpr auto json_record(const LensCommand*) {
    using R = LensCommand;
    return qivo::record("LensCommand", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("trigger", &R::trigger), qivo::field("permission", &R::permission),
                        qivo::field("price", &R::price), qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("userCooldownSeconds", &R::user_cooldown_seconds),
                        qivo::field("spendReplyTemplate", &R::spend_reply_template), qivo::field("pick", &R::pick),
                        qivo::field("durationMs", &R::duration_ms), qivo::field("builtin", &R::builtin));
}

// The command after which a viewer types a lens name.
struct LensGenericCommand {
    bool enabled = true;
    std::string trigger = "lens";
    CommandPermission permission = CommandPermission::everyone;
    std::uint32_t price = 0;
    std::uint32_t cooldown_seconds = 0;
    std::uint32_t user_cooldown_seconds = 0;
    std::optional<std::string> spend_reply_template{};
    std::uint32_t duration_ms = 8000;

    bool operator==(const LensGenericCommand&) const = default;
};
constexpr auto json_record(const LensGenericCommand*) {
    using R = LensGenericCommand;
    return qivo::record("LensGenericCommand", qivo::field("enabled", &R::enabled),
                        qivo::field("trigger", &R::trigger), qivo::field("permission", &R::permission),
                        qivo::field("price", &R::price), qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("userCooldownSeconds", &R::user_cooldown_seconds),
                        qivo::field("spendReplyTemplate", &R::spend_reply_template),
                        qivo::field("durationMs", &R::duration_ms));
}

// The periodic chat announcement of the lens commands ({lens-commands} is
// replaced by their list). Same keys as the GIF announcement, own defaults.
struct LensAnnounce {
    bool enabled = true;
    std::uint32_t interval_minutes = 15;
    bool twitch = true;
    bool kick = true;
    std::string message_template = std::string(kDefaultLensAnnounceTemplate);

    bool operator==(const LensAnnounce&) const = default;
};
constexpr auto json_record(const LensAnnounce*) {
    using R = LensAnnounce;
    return qivo::record("LensAnnounce", qivo::field("enabled", &R::enabled),
                        qivo::field("intervalMinutes", &R::interval_minutes), qivo::field("twitch", &R::twitch),
                        qivo::field("kick", &R::kick), qivo::field("messageTemplate", &R::message_template));
}

struct LensHelp {
    bool enabled = true;  // the chat help reply listing the lens commands
    LensAnnounce announce{};

    bool operator==(const LensHelp&) const = default;
};
constexpr auto json_record(const LensHelp*) {
    using R = LensHelp;
    return qivo::record("LensHelp", qivo::field("enabled", &R::enabled), qivo::field("announce", &R::announce));
}

// ----------------------------------------------------------------- triggers

// A lens applied when a game event fires and its conditions hold.
struct LensCs2Trigger {
    std::string id{};
    bool enabled = false;
    TriggerEvent event = TriggerEvent::round_win;
    std::vector<RuleCondition> conditions{};
    std::uint32_t cooldown_seconds = 0;
    LensPick pick{};
    std::uint32_t duration_ms = 8000;

    bool operator==(const LensCs2Trigger&) const = default;
};
constexpr auto json_record(const LensCs2Trigger*) {
    using R = LensCs2Trigger;
    return qivo::record("LensCs2Trigger", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("event", &R::event), qivo::field("conditions", &R::conditions),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds), qivo::field("pick", &R::pick),
                        qivo::field("durationMs", &R::duration_ms));
}

// A lens the streamer applies by hand (by id, or by its hotkey in the front end).
struct LensManualTrigger {
    std::string id{};
    bool enabled = false;
    std::string name{};
    std::string hotkey{};  // stored, never interpreted here
    std::uint32_t cooldown_seconds = 0;
    LensPick pick{};
    std::uint32_t duration_ms = 8000;

    bool operator==(const LensManualTrigger&) const = default;
};
constexpr auto json_record(const LensManualTrigger*) {
    using R = LensManualTrigger;
    return qivo::record("LensManualTrigger", qivo::field("id", &R::id), qivo::field("enabled", &R::enabled),
                        qivo::field("name", &R::name), qivo::field("hotkey", &R::hotkey),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds), qivo::field("pick", &R::pick),
                        qivo::field("durationMs", &R::duration_ms));
}

// ---------------------------------------------------------------- catalogue

// A price group of lenses.
struct LensCategory {
    std::string group_id{};
    std::string name{};
    std::optional<std::uint32_t> default_price{};
    bool hidden = false;
    bool custom = false;  // kept as the user set it by the price-group seeding

    bool operator==(const LensCategory&) const = default;
};
constexpr auto json_record(const LensCategory*) {
    using R = LensCategory;
    return qivo::record("LensCategory", qivo::field("groupId", &R::group_id), qivo::field("name", &R::name),
                        qivo::field("defaultPrice", &R::default_price), qivo::field("hidden", &R::hidden),
                        qivo::field("custom", &R::custom));
}

// The streamer's settings for one lens.
struct LensOverride {
    std::string lens_id{};
    std::string group_id{};
    std::optional<std::uint32_t> price{};
    bool hidden = false;
    std::optional<std::string> display_name{};

    bool operator==(const LensOverride&) const = default;
};
constexpr auto json_record(const LensOverride*) {
    using R = LensOverride;
    return qivo::record("LensOverride", qivo::field("lensId", &R::lens_id), qivo::field("groupId", &R::group_id),
                        qivo::field("price", &R::price), qivo::field("hidden", &R::hidden),
                        qivo::field("displayName", &R::display_name));
}

// A named list of lenses.
struct LensFolder {
    std::string id{};
    std::string name{};
    std::vector<std::string> lens_ids{};
    bool builtin = false;

    bool operator==(const LensFolder&) const = default;
};
constexpr auto json_record(const LensFolder*) {
    using R = LensFolder;
    return qivo::record("LensFolder", qivo::field("id", &R::id), qivo::field("name", &R::name),
                        qivo::field("lensIds", &R::lens_ids), qivo::field("builtin", &R::builtin));
}

// One lens of the catalogue as the lens page reports it.
struct LensCatalogEntry {
    std::string id{};
    std::string group_id{};
    std::string name{};
    std::string icon_url{};
    std::string preview_image_url{};

    bool operator==(const LensCatalogEntry&) const = default;
};
constexpr auto json_record(const LensCatalogEntry*) {
    using R = LensCatalogEntry;
    return qivo::record("LensCatalogEntry", qivo::field("id", &R::id), qivo::field("groupId", &R::group_id),
                        qivo::field("name", &R::name), qivo::field("iconUrl", &R::icon_url),
                        qivo::field("previewImageUrl", &R::preview_image_url));
}

// The stored catalogue (settings key "lensesCatalogCache").
struct CatalogCache {
    std::vector<LensCatalogEntry> entries{};
    std::int64_t synced_at = 0;  // seconds since the Unix epoch

    bool operator==(const CatalogCache&) const = default;
};
constexpr auto json_record(const CatalogCache*) {
    using R = CatalogCache;
    return qivo::record("CatalogCache", qivo::field("entries", &R::entries), qivo::field("syncedAt", &R::synced_at));
}

// ----------------------------------------------- camera placement, sources

enum class VcamQuality : std::uint8_t { original, standard };  // 1920x1080, 1280x720
constexpr auto json_enum_names(VcamQuality) { return std::to_array<std::string_view>({"original", "standard"}); }

enum class RelayCameraSide : std::uint8_t { gaming_pc, streaming_pc };
constexpr auto json_enum_names(RelayCameraSide) {
    return std::to_array<std::string_view>({"gamingPc", "streamingPc"});
}

// The webcam the lens page opens.
struct LensCamera {
    std::string device_id{};
    std::string device_label{};  // empty: the default camera
    bool mirror = true;
    bool incognito = false;  // green frames while no lens is applied

    bool operator==(const LensCamera&) const = default;
};
constexpr auto json_record(const LensCamera*) {
    using R = LensCamera;
    return qivo::record("LensCamera", qivo::field("deviceId", &R::device_id),
                        qivo::field("deviceLabel", &R::device_label), qivo::field("mirror", &R::mirror),
                        qivo::field("incognito", &R::incognito));
}

// One scene of a camera-spot takeover in OBS, kept to re-assert or undo it.
struct LensTakeoverRecord {
    std::string scene{};
    std::optional<std::string> camera_owner{};  // none: `scene`
    std::int64_t camera_item_id = 0;
    std::string camera_name{};
    std::int64_t lens_item_id = 0;
    bool created_input = false;
    bool camera_prior_deactivate = false;
    std::optional<std::string> method{};  // "browser", "vcam", "bridge", "view"

    bool operator==(const LensTakeoverRecord&) const = default;
};
constexpr auto json_record(const LensTakeoverRecord*) {
    using R = LensTakeoverRecord;
    return qivo::record("LensTakeoverRecord", qivo::field("scene", &R::scene),
                        qivo::field("cameraOwner", &R::camera_owner), qivo::field("cameraItemId", &R::camera_item_id),
                        qivo::field("cameraName", &R::camera_name), qivo::field("lensItemId", &R::lens_item_id),
                        qivo::field("createdInput", &R::created_input),
                        qivo::field("cameraPriorDeactivate", &R::camera_prior_deactivate),
                        qivo::field("method", &R::method));
}

// A camera input whose "deactivate when not showing" was changed, with its
// prior value.
struct LensDeviceGuard {
    std::optional<std::string> method{};
    std::string input_name{};
    bool prior_deactivate = false;

    bool operator==(const LensDeviceGuard&) const = default;
};
constexpr auto json_record(const LensDeviceGuard*) {
    using R = LensDeviceGuard;
    return qivo::record("LensDeviceGuard", qivo::field("method", &R::method),
                        qivo::field("inputName", &R::input_name),
                        qivo::field("priorDeactivate", &R::prior_deactivate));
}

struct VirtualCamConfig {
    bool enabled = false;
    VcamQuality quality = VcamQuality::original;
    std::uint32_t fps = 30;

    bool operator==(const VirtualCamConfig&) const = default;
};
constexpr auto json_record(const VirtualCamConfig*) {
    using R = VirtualCamConfig;
    return qivo::record("VirtualCamConfig", qivo::field("enabled", &R::enabled),
                        qivo::field("quality", &R::quality), qivo::field("fps", &R::fps));
}

struct BrowserSourceConfig {
    VcamQuality quality = VcamQuality::original;
    std::uint32_t fps = 30;

    bool operator==(const BrowserSourceConfig&) const = default;
};
constexpr auto json_record(const BrowserSourceConfig*) {
    using R = BrowserSourceConfig;
    return qivo::record("BrowserSourceConfig", qivo::field("quality", &R::quality), qivo::field("fps", &R::fps));
}

struct RemoteRelayConfig {
    bool enabled = false;
    RelayCameraSide camera_side = RelayCameraSide::gaming_pc;

    bool operator==(const RemoteRelayConfig&) const = default;
};
constexpr auto json_record(const RemoteRelayConfig*) {
    using R = RemoteRelayConfig;
    return qivo::record("RemoteRelayConfig", qivo::field("enabled", &R::enabled),
                        qivo::field("cameraSide", &R::camera_side));
}

// -------------------------------------------------------------- the whole

// The generic command of a configuration that does not name one: enabled,
// "lens", everyone, price 1, no cooldowns, 60000 ms.
LensGenericCommand default_lens_generic_command();
// The help of a configuration that does not name one (all member defaults).
LensHelp default_lens_help();
// The built-in folder "fld_favorites" named "Favorites".
LensFolder default_favorites_folder();
// The built-in chat command "lns_face" with the trigger "face".
LensCommand default_face_lens_command();

struct LensesConfig {
    bool enabled = true;
    std::string pinned_lens_id{};
    std::string pinned_group_id{};
    LensCamera camera{};
    std::vector<LensCategory> categories{};
    std::vector<LensOverride> overrides{};
    std::vector<LensFolder> folders{};
    std::vector<LensCommand> commands{};
    LensGenericCommand generic = default_lens_generic_command();
    LensHelp help{};
    std::vector<LensCs2Trigger> cs2_triggers;
    std::vector<LensManualTrigger> manual_triggers{};
    std::optional<std::string> setup_app{};     // "obs", "streamlabs", "other"
    std::optional<std::string> setup_method{};  // "browser", "vcam", "remote"
    std::optional<LensTakeoverRecord> last_takeover{};  // an earlier form's single takeover
    std::vector<LensTakeoverRecord> takeovers{};
    std::vector<LensDeviceGuard> device_guards{};
    VirtualCamConfig virtual_cam{};
    BrowserSourceConfig browser_source{};
    RemoteRelayConfig remote_relay{};
    bool camera_paused = false;
    bool face_seeded = false;
    bool hub_defaults_seeded = false;

    bool operator==(const LensesConfig&) const = default;
};
constexpr auto json_record(const LensesConfig*) {
    using R = LensesConfig;
    return qivo::record(
        "LensesConfig", qivo::field("enabled", &R::enabled), qivo::field("pinnedLensId", &R::pinned_lens_id),
        qivo::field("pinnedGroupId", &R::pinned_group_id), qivo::field("camera", &R::camera),
        qivo::field("categories", &R::categories), qivo::field("overrides", &R::overrides),
        qivo::field("folders", &R::folders), qivo::field("commands", &R::commands),
        qivo::field("generic", &R::generic), qivo::field("help", &R::help),
        qivo::field("cs2Triggers", &R::cs2_triggers), qivo::field("manualTriggers", &R::manual_triggers),
        qivo::field("setupApp", &R::setup_app), qivo::field("setupMethod", &R::setup_method),
        qivo::field("lastTakeover", &R::last_takeover), qivo::field("takeovers", &R::takeovers),
        qivo::field("deviceGuards", &R::device_guards), qivo::field("virtualCam", &R::virtual_cam),
        qivo::field("browserSource", &R::browser_source), qivo::field("remoteRelay", &R::remote_relay),
        qivo::field("cameraPaused", &R::camera_paused), qivo::field("faceSeeded", &R::face_seeded),
        qivo::field("hubDefaultsSeeded", &R::hub_defaults_seeded));
}

// The lens settings of a streaming configuration without a "lenses" key:
// the member defaults plus the Favorites folder.
LensesConfig default_lenses_config();

}  // namespace qivo::lens

// Read and written by code compiled once, in lens_records.cpp.
extern template struct qivo::RecordCodec<qivo::lens::LensesConfig>;
