// The front end's commands: name, argument keys in declaration order with
// their JSON types, owning subsystem and whether the command answers from a
// task of the asynchronous runtime. Generated from the command list; keep the
// order and the spelling exactly as they are.
#include "app/command_table.hpp"

#include <bit>
#include <cstring>

namespace qivo::app {

namespace {

using enum ArgType;

// Holds the static command list and turns a name into its row without run-time setup. Each row of
// kCommandTable points at an argument array declared above it, or at none. At compile time
// build_index walks the table and sorts the rows into groups by name length, and static assertions
// stop the build when a name or an argument list falls outside the limits in the header. At run
// time find_command picks the group for the length it was given, compares 8-byte words, and
// returns a pointer into the table. All of this data is constant, so lookups share no changing
// state.
constexpr ArgSpec k_match_card_save_png[] = {{"bytes", ByteList, false, ""}, {"filename", Text, false, ""}};
// The fourth value is filled in for Record arguments only. It names the record type that the
// owner's reader handles, so the table itself says nothing about the fields inside the record. For
// the other types it stays empty.
constexpr ArgSpec k_network_set_config[] = {{"config", Record, false, "NetworkConfig"}};
constexpr ArgSpec k_open_folder[] = {{"path", Text, false, ""}};
constexpr ArgSpec k_open_url[] = {{"url", Text, false, ""}};
// The third value marks an optional key. A call may leave out count or send null and it counts as
// absent, while a call without event does not fit this specification.
constexpr ArgSpec k_telemetry_event[] = {{"event", Text, false, ""}, {"count", U32, true, ""}};
constexpr ArgSpec k_telemetry_set_enabled[] = {{"enabled", Boolean, false, ""}};
constexpr ArgSpec k_restore_cfg_backup[] = {{"dir", Text, false, ""}};
constexpr ArgSpec k_set_board_visible[] = {{"visible", Boolean, false, ""}};
// All four keys are Number, so fractional values and plain integers both fit. The order is width,
// height, x, y, with the size before the position, and anything that relies on declaration order
// must follow it.
constexpr ArgSpec k_set_deck_bounds[] = {{"width", Number, false, ""}, {"height", Number, false, ""}, {"x", Number, false, ""}, {"y", Number, false, ""}};
constexpr ArgSpec k_set_deck_visible[] = {{"visible", Boolean, false, ""}};
constexpr ArgSpec k_set_overlay_monitor[] = {{"index", Unsigned, false, ""}};
constexpr ArgSpec k_set_overlay_shareable[] = {{"on", Boolean, false, ""}};
constexpr ArgSpec k_set_overlay_visible[] = {{"visible", Boolean, false, ""}};
constexpr ArgSpec k_write_qivo_cfg[] = {{"contents", Text, false, ""}};
// The id travels as Text. A SteamID64 is larger than 2^53, so a JSON number held as a double could
// lose its last digits, while a string keeps them all.
constexpr ArgSpec k_encounters_dismiss[] = {{"steamId64", Text, false, ""}};
constexpr ArgSpec k_encounters_for_player[] = {{"steamId64", Text, false, ""}};
constexpr ArgSpec k_encounters_scorelines[] = {{"steamId64", Text, false, ""}};
constexpr ArgSpec k_inventory_value[] = {{"steamId64", Text, false, ""}};
constexpr ArgSpec k_premier_own_seasons[] = {{"force", Boolean, false, ""}};
constexpr ArgSpec k_stats_begin_match[] = {{"map", Text, false, ""}, {"mode", Text, false, ""}, {"sessionGapMs", Integer, false, ""}};
// This is the longest list in the table. Its 13 entries are exactly kMaxCommandArgs, so a
// fourteenth key stops the build at the args_fit assertion until that constant is raised too. Only
// scoreSelf and scoreEnemy are optional, and both sit in the middle of the list, so absent
// arguments are not limited to the end.
constexpr ArgSpec k_stats_finalize_match[] = {{"map", Text, false, ""}, {"mode", Text, false, ""}, {"kills", Integer, false, ""}, {"deaths", Integer, false, ""}, {"assists", Integer, false, ""}, {"mvps", Integer, false, ""}, {"score", Integer, false, ""}, {"scoreSelf", Integer, true, ""}, {"scoreEnemy", Integer, true, ""}, {"result", Text, false, ""}, {"tiltStreak", Integer, false, ""}, {"tiltEnabled", Boolean, false, ""}, {"tiltWindow", Integer, false, ""}};
// Only the filter may be absent; limit and offset must both be sent. Both are signed 64-bit
// integers, so the type alone does not rule out negative values.
constexpr ArgSpec k_stats_get_history[] = {{"limit", Integer, false, ""}, {"offset", Integer, false, ""}, {"mapFilter", Text, true, ""}};
constexpr ArgSpec k_stats_get_map_stats[] = {{"sessionOnly", Boolean, false, ""}};
constexpr ArgSpec k_stats_get_session[] = {{"maxIdleMs", Integer, true, ""}};
// These keys carry no prefix, unlike tiltStreak, tiltEnabled and tiltWindow in
// k_stats_finalize_match. The two sets are not interchangeable, because each command declares its
// own spelling.
constexpr ArgSpec k_stats_get_tilt[] = {{"streak", Integer, false, ""}, {"enabled", Boolean, false, ""}, {"window", Integer, false, ""}};
constexpr ArgSpec k_stats_get_trends[] = {{"limit", Integer, false, ""}, {"sessionOnly", Boolean, false, ""}};
constexpr ArgSpec k_stats_record_round[] = {{"won", Boolean, false, ""}, {"roundDmg", Integer, false, ""}, {"roundHs", Integer, false, ""}};
// The key here is steamid, all in lower case, whereas the encounter, inventory and dossier
// commands use steamId64. The spelling is part of the contract with the front end, so making them
// uniform on this side alone would break the calls.
constexpr ArgSpec k_steam_get_lifetime[] = {{"apiKey", Text, false, ""}, {"steamid", Text, false, ""}};
constexpr ArgSpec k_rank_reject_reading[] = {{"matchId", Integer, false, ""}};
constexpr ArgSpec k_rank_timeline[] = {{"limit", Integer, false, ""}};
constexpr ArgSpec k_sync_backfill_matches[] = {{"limit", Integer, false, ""}};
constexpr ArgSpec k_sync_recent_matches[] = {{"limit", Integer, false, ""}};
constexpr ArgSpec k_sync_set_source[] = {{"source", Text, false, ""}};
constexpr ArgSpec k_dossier_open[] = {{"steamId64", Text, false, ""}};
constexpr ArgSpec k_live_scout_ack[] = {{"seq", Unsigned, false, ""}};
// The key is cfg here but config in k_network_set_config. The record name in the last value does
// not affect which key is expected.
constexpr ArgSpec k_live_scout_set_config[] = {{"cfg", Record, false, "LiveScoutCfg"}};
constexpr ArgSpec k_streaming_effects_panic[] = {{"args", Record, false, "EffectsPanicArgs"}};
// Here the whole record is optional, so the command can be called with no args at all. That
// differs from a record that is present but has optional fields, which this table does not
// describe.
constexpr ArgSpec k_streaming_recent_activity[] = {{"args", Record, true, "RecentActivityArgs"}};
constexpr ArgSpec k_streaming_bet_cancel_market[] = {{"args", Record, false, "BetCancelMarketArgs"}};
constexpr ArgSpec k_streaming_bet_manual_resolve[] = {{"args", Record, false, "BetManualResolveArgs"}};
constexpr ArgSpec k_streaming_bet_manual_start[] = {{"args", Record, false, "BetManualStartArgs"}};
constexpr ArgSpec k_streaming_ledger_ban[] = {{"args", Record, false, "LedgerBanArgs"}};
constexpr ArgSpec k_streaming_ledger_history[] = {{"args", Record, false, "LedgerHistoryArgs"}};
constexpr ArgSpec k_streaming_ledger_set[] = {{"args", Record, false, "LedgerSetArgs"}};
// Any places no demand on the shape of the value: an object, an array, a string or a number all
// fit. The key itself is still required, because the optional flag is false.
constexpr ArgSpec k_obs_push_hud[] = {{"data", Any, false, ""}};
constexpr ArgSpec k_obs_set_configured[] = {{"configured", Boolean, false, ""}};
constexpr ArgSpec k_obs_set_effects_on_obs[] = {{"enabled", Boolean, false, ""}};
constexpr ArgSpec k_obs_set_giphy_on_obs[] = {{"enabled", Boolean, false, ""}};
constexpr ArgSpec k_obs_set_lan_mode[] = {{"on", Boolean, false, ""}};
// U16 limits port to 0 to 65535, so 65536 or -1 does not fit the declared type. Zero does fit, so
// the type does not exclude it.
constexpr ArgSpec k_obs_set_ws_settings[] = {{"host", Text, false, ""}, {"port", U16, false, ""}, {"password", Text, false, ""}};
constexpr ArgSpec k_obs_switch_scene[] = {{"scene", Text, false, ""}};
constexpr ArgSpec k_obs_ws_apply_scenes[] = {{"args", Record, false, "ApplyScenesArgs"}};
constexpr ArgSpec k_obs_ws_scenes[] = {{"args", Record, false, "ObsWsArgs"}};
constexpr ArgSpec k_lens_bridge_ws_apply_placement[] = {{"args", Record, false, "LensWsApplyPlacementArgs"}};
constexpr ArgSpec k_lens_bridge_ws_apply_scenes[] = {{"args", Record, false, "LensWsApplyScenesArgs"}};
constexpr ArgSpec k_lens_bridge_ws_apply_takeover[] = {{"args", Record, false, "LensWsApplyTakeoverArgs"}};
constexpr ArgSpec k_lens_bridge_ws_revert_takeover[] = {{"args", Record, false, "LensWsRevertTakeoverArgs"}};
constexpr ArgSpec k_lens_bridge_ws_scenes[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_bridge_ws_takeover_plan[] = {{"args", Record, false, "LensWsTakeoverPlanArgs"}};
// Several commands share the LensWsScenesArgs record, including some that do not list scenes, such
// as this one and the refresh and latency commands. A change to that record's fields therefore
// reaches all of them.
constexpr ArgSpec k_lens_bridge_ws_video_devices[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_browser_ws_refresh[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_latency_test[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_set_configured[] = {{"configured", Boolean, false, ""}};
constexpr ArgSpec k_lens_setup_page_arm[] = {{"armed", Boolean, false, ""}};
constexpr ArgSpec k_lens_setup_answer[] = {{"address", Text, false, ""}, {"allow", Boolean, false, ""}};
constexpr ArgSpec k_lens_vcam_ws_apply_placement[] = {{"args", Record, false, "LensWsApplyPlacementArgs"}};
constexpr ArgSpec k_lens_vcam_ws_apply_scenes[] = {{"args", Record, false, "LensWsApplyScenesArgs"}};
constexpr ArgSpec k_lens_vcam_ws_apply_takeover[] = {{"args", Record, false, "LensWsApplyTakeoverArgs"}};
constexpr ArgSpec k_lens_vcam_ws_rebind[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_vcam_ws_revert_takeover[] = {{"args", Record, false, "LensWsRevertTakeoverArgs"}};
constexpr ArgSpec k_lens_vcam_ws_scenes[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_vcam_ws_takeover_plan[] = {{"args", Record, false, "LensWsTakeoverPlanArgs"}};
constexpr ArgSpec k_lens_view_ws_apply_scenes[] = {{"args", Record, false, "LensWsApplyScenesArgs"}};
constexpr ArgSpec k_lens_view_ws_apply_takeover[] = {{"args", Record, false, "LensWsApplyTakeoverArgs"}};
constexpr ArgSpec k_lens_view_ws_revert_takeover[] = {{"args", Record, false, "LensWsRevertTakeoverArgs"}};
constexpr ArgSpec k_lens_view_ws_scenes[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_view_ws_takeover_plan[] = {{"args", Record, false, "LensWsTakeoverPlanArgs"}};
constexpr ArgSpec k_lens_ws_apply_placement[] = {{"args", Record, false, "LensWsApplyPlacementArgs"}};
constexpr ArgSpec k_lens_ws_apply_scenes[] = {{"args", Record, false, "LensWsApplyScenesArgs"}};
constexpr ArgSpec k_lens_ws_apply_takeover[] = {{"args", Record, false, "LensWsApplyTakeoverArgs"}};
constexpr ArgSpec k_lens_ws_revert_takeover[] = {{"args", Record, false, "LensWsRevertTakeoverArgs"}};
constexpr ArgSpec k_lens_ws_scenes[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_lens_ws_takeover_plan[] = {{"args", Record, false, "LensWsTakeoverPlanArgs"}};
constexpr ArgSpec k_lens_ws_video_devices[] = {{"args", Record, false, "LensWsScenesArgs"}};
constexpr ArgSpec k_streaming_lenses_fire_manual[] = {{"args", Record, false, "LensFireManualArgs"}};
constexpr ArgSpec k_streaming_lenses_sync_catalog[] = {{"args", Record, false, "LensSyncCatalogArgs"}};
constexpr ArgSpec k_vcam_reveal_window[] = {{"show", Boolean, false, ""}};
constexpr ArgSpec k_streaming_giphy_fire_manual[] = {{"args", Record, false, "GiphyFireManualArgs"}};
// Four separate keys are used here instead of one args record. The slot index is Unsigned, so a
// negative index does not fit, but no upper bound is expressed at this level.
constexpr ArgSpec k_deck_companion_ack[] = {{"deviceId", Text, false, ""}, {"pageId", Text, false, ""}, {"slotIndex", Unsigned, false, ""}, {"ok", Boolean, false, ""}};
// TextList is one argument whose value is an array of strings. It counts as a single entry towards
// kMaxCommandArgs however many ids the array holds.
constexpr ArgSpec k_deck_companion_set_approved[] = {{"ids", TextList, false, ""}};
constexpr ArgSpec k_deck_companion_set_enabled[] = {{"enabled", Boolean, false, ""}};
constexpr ArgSpec k_streaming_clip_now[] = {{"args", Record, true, "ClipNowArgs"}};
constexpr ArgSpec k_streaming_disconnect[] = {{"args", Record, false, "DisconnectArgs"}};
constexpr ArgSpec k_streaming_discord_post_match[] = {{"args", Record, false, "DiscordMatchArgs"}};
constexpr ArgSpec k_streaming_discord_set_webhook[] = {{"args", Record, false, "DiscordWebhookArgs"}};
constexpr ArgSpec k_streaming_discord_test_banner[] = {{"args", Record, false, "DiscordBannerTestArgs"}};
constexpr ArgSpec k_streaming_effect_test_fire[] = {{"args", Record, false, "EffectTestFireArgs"}};
constexpr ArgSpec k_streaming_giphy_resolve_item[] = {{"args", Record, false, "GiphyResolveArgs"}};
constexpr ArgSpec k_streaming_giphy_search_preview[] = {{"args", Record, false, "GiphySearchPreviewArgs"}};
constexpr ArgSpec k_streaming_giphy_test_fire[] = {{"args", Record, false, "GiphyTestFireArgs"}};
constexpr ArgSpec k_streaming_giphy_test_media[] = {{"args", Record, false, "GiphyTestMediaArgs"}};
constexpr ArgSpec k_streaming_giphy_test_pick[] = {{"args", Record, false, "GiphyTestPickArgs"}};
constexpr ArgSpec k_streaming_hub_save_config[] = {{"args", Record, false, "HubSaveArgs"}};
constexpr ArgSpec k_streaming_kick_begin_auth[] = {{"args", Record, false, "KickBeginArgs"}};
constexpr ArgSpec k_streaming_ledger_adjust[] = {{"args", Record, false, "LedgerAdjustArgs"}};
constexpr ArgSpec k_streaming_ledger_grant_by_handle[] = {{"args", Record, false, "LedgerGrantByHandleArgs"}};
constexpr ArgSpec k_streaming_lenses_resolve_name[] = {{"args", Record, false, "LensResolveNameArgs"}};
constexpr ArgSpec k_streaming_lenses_set_pin[] = {{"args", Record, false, "LensSetPinArgs"}};
constexpr ArgSpec k_streaming_lenses_test_fire[] = {{"args", Record, false, "LensTestFireArgs"}};
constexpr ArgSpec k_streaming_poll_create[] = {{"args", Record, false, "PollCreateArgs"}};
constexpr ArgSpec k_streaming_post_manual[] = {{"args", Record, false, "PostManualArgs"}};
constexpr ArgSpec k_streaming_prediction_create[] = {{"args", Record, false, "PredictionCreateArgs"}};
constexpr ArgSpec k_streaming_prediction_resolve[] = {{"args", Record, false, "PredictionResolveArgs"}};
constexpr ArgSpec k_streaming_preview_template[] = {{"args", Record, false, "PreviewArgs"}};
constexpr ArgSpec k_streaming_save_config[] = {{"args", Record, false, "SaveConfigArgs"}};
constexpr ArgSpec k_streaming_set_crosshair_code[] = {{"args", Record, false, "CrosshairCodeArgs"}};
// The Telegram command takes the same DiscordMatchArgs record as its Discord counterpart, and the
// banner test below shares DiscordBannerTestArgs in the same way. Changing either record for one
// service changes the input of the other.
constexpr ArgSpec k_streaming_telegram_post_match[] = {{"args", Record, false, "DiscordMatchArgs"}};
constexpr ArgSpec k_streaming_telegram_test_banner[] = {{"args", Record, false, "DiscordBannerTestArgs"}};
constexpr ArgSpec k_streaming_test_flash_raffle[] = {{"args", Record, true, "TestFlashArgs"}};
constexpr ArgSpec k_streaming_twitch_begin_device_flow[] = {{"args", Record, false, "TwitchBeginArgs"}};

}  // namespace

// Each row holds the name, the argument array, the subsystem number and the async flag; {} gives
// an empty span for a command without arguments. Rows are grouped by ascending subsystem number,
// and a row's position is what command_index returns, so inserting a row shifts the index of all
// later ones. A row beyond kCommandCount does not compile. A missing row leaves an entry with an
// empty name, which fits no length group and so trips the static assertion on the index. Add the
// row and raise the constant together.
constexpr std::array<CommandSpec, kCommandCount> kCommandTable = {{
    {"match_card_save_png", k_match_card_save_png, 1, false},
    {"network_get_config", {}, 1, false},
    {"network_set_config", k_network_set_config, 1, false},
    {"network_test_connections", {}, 1, false},
    {"open_folder", k_open_folder, 1, false},
    {"open_url", k_open_url, 1, false},
    {"show_main", {}, 1, false},
    {"store_backup_now", {}, 1, false},
    {"telemetry_event", k_telemetry_event, 1, false},
    {"telemetry_set_enabled", k_telemetry_set_enabled, 1, false},
    {"backup_cfg_folder", {}, 2, false},
    {"cfg_manual_info", {}, 2, false},
    {"cfg_status", {}, 2, false},
    {"clear_qivo_cfg", {}, 2, false},
    {"cs2_launch_status", {}, 2, false},
    {"dismiss_deck", {}, 2, false},
    {"force_close_cs2", {}, 2, false},
    {"get_active_config", {}, 2, false},
    {"get_active_gsi", {}, 2, false},
    {"get_active_hud", {}, 2, false},
    {"get_deck_position", {}, 2, false},
    {"get_overlay_shareable", {}, 2, false},
    {"gsi_config_present", {}, 2, false},
    {"gsi_manual_install_info", {}, 2, false},
    {"gsi_status", {}, 2, false},
    {"highlight_get_folder", {}, 2, false},
    {"highlight_log_manual", {}, 2, false},
    {"install_gsi_config", {}, 2, false},
    {"is_board_visible", {}, 2, false},
    {"is_deck_visible", {}, 2, false},
    {"is_overlay_visible", {}, 2, false},
    {"launch_cs2", {}, 2, false},
    {"list_cfg_backups", {}, 2, false},
    {"list_monitors", {}, 2, false},
    {"list_processes", {}, 2, false},
    {"read_qivo_cfg", {}, 2, false},
    {"restore_cfg_backup", k_restore_cfg_backup, 2, false},
    {"set_board_visible", k_set_board_visible, 2, false},
    {"set_deck_bounds", k_set_deck_bounds, 2, false},
    {"set_deck_visible", k_set_deck_visible, 2, false},
    {"set_overlay_monitor", k_set_overlay_monitor, 2, false},
    {"set_overlay_shareable", k_set_overlay_shareable, 2, false},
    {"set_overlay_visible", k_set_overlay_visible, 2, false},
    {"toggle_deck_cmd", {}, 2, false},
    {"toggle_overlay_cmd", {}, 2, false},
    {"uninstall_gsi_config", {}, 2, false},
    {"write_qivo_cfg", k_write_qivo_cfg, 2, false},
    {"encounters_dismiss", k_encounters_dismiss, 3, false},
    {"encounters_for_player", k_encounters_for_player, 3, false},
    {"encounters_justice", {}, 3, false},
    {"encounters_scorelines", k_encounters_scorelines, 3, false},
    {"inventory_value", k_inventory_value, 3, true},
    {"premier_coin_overrides", {}, 3, false},
    {"premier_own_seasons", k_premier_own_seasons, 3, true},
    {"premier_seasons_meta", {}, 3, false},
    {"premier_self_pins", {}, 3, false},
    {"stats_abandon_match", {}, 3, false},
    {"stats_begin_match", k_stats_begin_match, 3, false},
    {"stats_clear_history", {}, 3, false},
    {"stats_finalize_match", k_stats_finalize_match, 3, false},
    {"stats_get_alltime", {}, 3, false},
    {"stats_get_history", k_stats_get_history, 3, false},
    {"stats_get_map_stats", k_stats_get_map_stats, 3, false},
    {"stats_get_session", k_stats_get_session, 3, false},
    {"stats_get_tilt", k_stats_get_tilt, 3, false},
    {"stats_get_trends", k_stats_get_trends, 3, false},
    {"stats_new_session", {}, 3, false},
    {"stats_record_round", k_stats_record_round, 3, false},
    {"steam_get_lifetime", k_steam_get_lifetime, 3, false},
    {"gc_sync_blocked", {}, 4, false},
    {"rank_reject_reading", k_rank_reject_reading, 4, false},
    {"rank_timeline", k_rank_timeline, 4, false},
    {"sharecode_start_walk", {}, 4, false},
    {"sharecode_walk_status", {}, 4, false},
    {"stats_rating_stakes", {}, 4, false},
    {"sync_backfill_matches", k_sync_backfill_matches, 4, false},
    {"sync_get_status", {}, 4, false},
    {"sync_recent_matches", k_sync_recent_matches, 4, false},
    {"sync_set_source", k_sync_set_source, 4, false},
    {"sync_test_connection", {}, 4, false},
    {"roster_get_live", {}, 5, false},
    {"scoreboard_rescan", {}, 5, false},
    {"scout_reset", {}, 5, false},
    {"scout_trigger_install", {}, 5, false},
    {"scout_trigger_status", {}, 5, false},
    {"scout_trigger_uninstall", {}, 5, false},
    {"cs2_set_fullscreen_windowed", {}, 6, false},
    {"dossier_close", {}, 6, false},
    {"dossier_open", k_dossier_open, 6, false},
    {"live_scout_ack", k_live_scout_ack, 6, false},
    {"live_scout_can_show", {}, 6, false},
    {"live_scout_display_mode", {}, 6, false},
    {"live_scout_get_config", {}, 6, false},
    {"live_scout_set_config", k_live_scout_set_config, 6, false},
    {"scoreboard_live_rating", {}, 6, false},
    {"scoreboard_test_scan", {}, 6, false},
    {"obs_send_test_effect", {}, 8, false},
    {"streaming_effects_panic", k_streaming_effects_panic, 8, false},
    {"streaming_effects_status", {}, 8, false},
    {"streaming_recent_activity", k_streaming_recent_activity, 8, false},
    {"streaming_reset_activity", {}, 8, false},
    {"streaming_viewer_counts", {}, 8, false},
    {"streaming_twitch_rewards", {}, 8, true},
    {"streaming_flash_state", {}, 10, false},
    {"streaming_leaderboard", {}, 10, false},
    {"streaming_leaderboard_reset", {}, 10, false},
    {"streaming_prediction_cancel", {}, 10, false},
    {"streaming_prediction_lock", {}, 10, false},
    {"streaming_test_poke", {}, 10, false},
    {"streaming_test_raffle", {}, 10, false},
    {"streaming_bet_cancel_market", k_streaming_bet_cancel_market, 11, false},
    {"streaming_bet_manual_cancel", {}, 11, false},
    {"streaming_bet_manual_lock", {}, 11, false},
    {"streaming_bet_manual_resolve", k_streaming_bet_manual_resolve, 11, false},
    {"streaming_bet_manual_start", k_streaming_bet_manual_start, 11, false},
    {"streaming_bet_state", {}, 11, false},
    {"streaming_ledger_ban", k_streaming_ledger_ban, 11, false},
    {"streaming_ledger_history", k_streaming_ledger_history, 11, false},
    {"streaming_ledger_journal", {}, 11, false},
    {"streaming_ledger_list", {}, 11, false},
    {"streaming_ledger_set", k_streaming_ledger_set, 11, false},
    {"obs_client_count", {}, 12, false},
    {"obs_get_config", {}, 12, false},
    {"obs_get_ws_settings", {}, 12, false},
    {"obs_push_hud", k_obs_push_hud, 12, false},
    {"obs_regenerate_token", {}, 12, false},
    {"obs_set_configured", k_obs_set_configured, 12, false},
    {"obs_set_effects_on_obs", k_obs_set_effects_on_obs, 12, false},
    {"obs_set_giphy_on_obs", k_obs_set_giphy_on_obs, 12, false},
    {"obs_set_lan_mode", k_obs_set_lan_mode, 12, true},
    {"obs_set_ws_settings", k_obs_set_ws_settings, 12, false},
    {"obs_source_count", {}, 12, false},
    {"obs_switch_scene", k_obs_switch_scene, 12, false},
    {"obs_ws_apply_scenes", k_obs_ws_apply_scenes, 12, false},
    {"obs_ws_scenes", k_obs_ws_scenes, 12, false},
    {"lens_bridge_info", {}, 13, false},
    {"lens_bridge_ws_apply_placement", k_lens_bridge_ws_apply_placement, 13, true},
    {"lens_bridge_ws_apply_scenes", k_lens_bridge_ws_apply_scenes, 13, true},
    {"lens_bridge_ws_apply_takeover", k_lens_bridge_ws_apply_takeover, 13, true},
    {"lens_bridge_ws_revert_takeover", k_lens_bridge_ws_revert_takeover, 13, true},
    {"lens_bridge_ws_scenes", k_lens_bridge_ws_scenes, 13, true},
    {"lens_bridge_ws_takeover_plan", k_lens_bridge_ws_takeover_plan, 13, true},
    {"lens_bridge_ws_video_devices", k_lens_bridge_ws_video_devices, 13, true},
    {"lens_browser_ws_refresh", k_lens_browser_ws_refresh, 13, true},
    {"lens_get_config", {}, 13, false},
    {"lens_latency_test", k_lens_latency_test, 13, true},
    {"lens_obs_close_and_relaunch", {}, 13, true},
    {"lens_obs_launch", {}, 13, true},
    {"lens_obs_media_access_status", {}, 13, true},
    {"lens_obs_patch_shortcuts", {}, 13, true},
    {"lens_popout_close", {}, 13, false},
    {"lens_popout_open", {}, 13, false},
    {"lens_popout_state", {}, 13, false},
    {"lens_regenerate_token", {}, 13, false},
    {"lens_reset_consent", {}, 13, false},
    {"lens_set_configured", k_lens_set_configured, 13, false},
    {"lens_setup_answer", k_lens_setup_answer, 13, false},
    {"lens_setup_page_arm", k_lens_setup_page_arm, 13, false},
    {"lens_setup_status", {}, 13, false},
    {"lens_vcam_ws_apply_placement", k_lens_vcam_ws_apply_placement, 13, true},
    {"lens_vcam_ws_apply_scenes", k_lens_vcam_ws_apply_scenes, 13, true},
    {"lens_vcam_ws_apply_takeover", k_lens_vcam_ws_apply_takeover, 13, true},
    {"lens_vcam_ws_rebind", k_lens_vcam_ws_rebind, 13, true},
    {"lens_vcam_ws_revert_takeover", k_lens_vcam_ws_revert_takeover, 13, true},
    {"lens_vcam_ws_scenes", k_lens_vcam_ws_scenes, 13, true},
    {"lens_vcam_ws_takeover_plan", k_lens_vcam_ws_takeover_plan, 13, true},
    {"lens_view_ws_apply_scenes", k_lens_view_ws_apply_scenes, 13, false},
    {"lens_view_ws_apply_takeover", k_lens_view_ws_apply_takeover, 13, true},
    {"lens_view_ws_revert_takeover", k_lens_view_ws_revert_takeover, 13, true},
    {"lens_view_ws_scenes", k_lens_view_ws_scenes, 13, false},
    {"lens_view_ws_takeover_plan", k_lens_view_ws_takeover_plan, 13, true},
    {"lens_ws_apply_placement", k_lens_ws_apply_placement, 13, true},
    {"lens_ws_apply_scenes", k_lens_ws_apply_scenes, 13, false},
    {"lens_ws_apply_takeover", k_lens_ws_apply_takeover, 13, true},
    {"lens_ws_revert_takeover", k_lens_ws_revert_takeover, 13, true},
    {"lens_ws_scenes", k_lens_ws_scenes, 13, false},
    {"lens_ws_takeover_plan", k_lens_ws_takeover_plan, 13, true},
    {"lens_ws_video_devices", k_lens_ws_video_devices, 13, true},
    {"lens_usage_counts", {}, 14, false},
    {"relay_status", {}, 14, false},
    {"streaming_lenses_announce_now", {}, 14, false},
    {"streaming_lenses_fire_manual", k_streaming_lenses_fire_manual, 14, false},
    {"streaming_lenses_get_catalog", {}, 14, false},
    {"streaming_lenses_sync_catalog", k_streaming_lenses_sync_catalog, 14, false},
    {"vcam_register", {}, 14, true},
    {"vcam_reveal_window", k_vcam_reveal_window, 14, true},
    {"vcam_status", {}, 14, false},
    {"vcam_unregister", {}, 14, true},
    {"obs_send_test", {}, 16, false},
    {"streaming_giphy_announce_now", {}, 16, false},
    {"streaming_giphy_fire_manual", k_streaming_giphy_fire_manual, 16, false},
    {"streaming_telegram_unpair", {}, 16, false},
    {"deck_companion_ack", k_deck_companion_ack, 17, false},
    {"deck_companion_count", {}, 17, false},
    {"deck_companion_get_config", {}, 17, false},
    {"deck_companion_regenerate_token", {}, 17, false},
    {"deck_companion_set_approved", k_deck_companion_set_approved, 17, false},
    {"deck_companion_set_enabled", k_deck_companion_set_enabled, 17, false},
    {"streaming_hub_catalog", {}, 17, false},
    {"streaming_clip_now", k_streaming_clip_now, 18, false},
    {"streaming_disconnect", k_streaming_disconnect, 18, false},
    {"streaming_discord_post_match", k_streaming_discord_post_match, 18, false},
    {"streaming_discord_set_webhook", k_streaming_discord_set_webhook, 18, false},
    {"streaming_discord_test", {}, 18, false},
    {"streaming_discord_test_banner", k_streaming_discord_test_banner, 18, true},
    {"streaming_effect_test_fire", k_streaming_effect_test_fire, 18, false},
    {"streaming_get_config", {}, 18, false},
    {"streaming_get_status", {}, 18, false},
    {"streaming_giphy_resolve_item", k_streaming_giphy_resolve_item, 18, true},
    {"streaming_giphy_search_preview", k_streaming_giphy_search_preview, 18, true},
    {"streaming_giphy_test_fire", k_streaming_giphy_test_fire, 18, true},
    {"streaming_giphy_test_media", k_streaming_giphy_test_media, 18, false},
    {"streaming_giphy_test_pick", k_streaming_giphy_test_pick, 18, true},
    {"streaming_hub_get_config", {}, 18, false},
    {"streaming_hub_info", {}, 18, false},
    {"streaming_hub_lens_catalog", {}, 18, false},
    {"streaming_hub_save_config", k_streaming_hub_save_config, 18, false},
    {"streaming_hub_stats", {}, 18, false},
    {"streaming_kick_begin_auth", k_streaming_kick_begin_auth, 18, false},
    {"streaming_kick_poll_auth", {}, 18, false},
    {"streaming_last_raffle", {}, 18, false},
    {"streaming_ledger_adjust", k_streaming_ledger_adjust, 18, false},
    {"streaming_ledger_grant_by_handle", k_streaming_ledger_grant_by_handle, 18, true},
    {"streaming_lenses_clear", {}, 18, false},
    {"streaming_lenses_refresh_categories", {}, 18, true},
    {"streaming_lenses_resolve_name", k_streaming_lenses_resolve_name, 18, false},
    {"streaming_lenses_set_pin", k_streaming_lenses_set_pin, 18, false},
    {"streaming_lenses_test_fire", k_streaming_lenses_test_fire, 18, false},
    {"streaming_poll_create", k_streaming_poll_create, 18, false},
    {"streaming_post_manual", k_streaming_post_manual, 18, false},
    {"streaming_prediction_create", k_streaming_prediction_create, 18, false},
    {"streaming_prediction_resolve", k_streaming_prediction_resolve, 18, false},
    {"streaming_preview_template", k_streaming_preview_template, 18, false},
    {"streaming_resync_bot_status", {}, 18, false},
    {"streaming_save_config", k_streaming_save_config, 18, false},
    {"streaming_set_crosshair_code", k_streaming_set_crosshair_code, 18, false},
    {"streaming_telegram_pair_start", {}, 18, false},
    {"streaming_telegram_pair_status", {}, 18, false},
    {"streaming_telegram_post_match", k_streaming_telegram_post_match, 18, false},
    {"streaming_telegram_test", {}, 18, false},
    {"streaming_telegram_test_banner", k_streaming_telegram_test_banner, 18, true},
    {"streaming_test_flash_raffle", k_streaming_test_flash_raffle, 18, false},
    {"streaming_twitch_begin_device_flow", k_streaming_twitch_begin_device_flow, 18, false},
    {"streaming_twitch_cancel_flow", {}, 18, false},
    {"streaming_twitch_poll_device_flow", {}, 18, false},
}};

// ---------------------------------------------------------------------------
// Name match. The names are grouped by length at compile time; a name is
// compared as its first and last 8-byte words (which cover every name of up
// to 16 bytes) and, for longer names, the bytes between them.

namespace {

// Packs eight characters into an integer with the first character in the lowest byte, whatever the
// byte order of the machine. For "open_url" at position 0, 'o' (0x6f) ends up lowest and 'l'
// (0x6c) highest, giving 0x6c72755f6e65706f. The caller must make sure that pos + 8 does not pass
// the end of the name. The loop can run in constant evaluation, where memcpy cannot.
constexpr std::uint64_t word_at(std::string_view s, std::size_t pos) {
    std::uint64_t w = 0;
    // Going through unsigned char keeps a byte above 127 from being sign-extended over the higher
    // bytes. The widening to 64 bits has to come before the shift, since shifts of up to 56 bits
    // would not fit in an int.
    for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{static_cast<unsigned char>(s[pos + i])} << (8 * i);
    return w;
}

// One searchable name. Both words are stored next to the row number, so most mismatches can be
// settled without reading the name's characters.
struct NameEntry {
    // Bytes 0 to 7 of the name, packed by word_at.
    std::uint64_t first = 0;
    // The final eight bytes of the name. They overlap the first word when the name is shorter than
    // 16 bytes and equal it when the name is exactly 8 bytes long.
    std::uint64_t last = 0;
    // Points at the characters held by the table row and owns nothing. It is read only for the
    // middle bytes of names longer than 16, and the length comes from the group, not from a
    // terminator.
    const char* name = nullptr;
    // The row in kCommandTable. It is needed because the entries are ordered by length and not by
    // table position.
    std::uint16_t index = 0;
};

// Two flat arrays form the groups: start holds the boundaries and entries holds the names one
// group after another. The two spare slots in start cover length 0 and the end of the longest
// group, so start[L + 1] is valid even for L = 35.
struct NameIndex {
    // The entries of the names of length L are [start[L], start[L + 1]).
    std::array<std::uint16_t, kMaxCommandName + 2> start{};
    // Within a group the names keep their table order, because build_index scans the table from
    // the front for every length.
    std::array<NameEntry, kCommandCount> entries{};
};

// Makes one pass over the table for each length from 8 to 35, which is 28 passes over 245 rows.
// The cost falls on the compiler, so the simple nested loop needs no sorting step. Since n only
// grows, the boundaries in start never decrease.
constexpr NameIndex build_index() {
    NameIndex ix;
    std::uint16_t n = 0;
    // The loop begins at 0 instead of the minimum length so that every slot of start is written.
    // Lengths 0 to 7 all get 0 and form empty groups.
    for (std::size_t len = 0; len <= kMaxCommandName; ++len) {
        ix.start[len] = n;
        // The skip comes after the boundary is recorded, so short lengths still have a valid
        // start. It also protects the subtraction len - 8 below, which would wrap around for a
        // shorter name.
        if (len < kMinCommandName) continue;
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            std::string_view name = kCommandTable[i].name;
            if (name.size() != len) continue;
            // For "show_main", 9 bytes long, the words are "show_mai" from position 0 and
            // "how_main" from position 1, so together they cover the whole name. The increment of
            // n both fills the next slot and moves the start of the following group.
            ix.entries[n++] = {word_at(name, 0), word_at(name, len - 8), name.data(), static_cast<std::uint16_t>(i)};
        }
    }
    // Closes the last group. Its value is also the number of names placed, which the assertion
    // below compares with kCommandCount; a name that is too short or too long would leave it
    // smaller.
    ix.start[kMaxCommandName + 1] = n;
    return ix;
}

// Being constexpr, the index is complete before any code runs, so a lookup made while other static
// objects are being initialised already works.
constexpr NameIndex kNameIndex = build_index();
// Every name is 8 to 35 bytes long, so every one landed in a group.
static_assert(kNameIndex.start[kMaxCommandName + 1] == kCommandCount);

// Checks only the upper limit. A command with an empty span passes, and a maximum set higher than
// the longest list would pass as well.
constexpr bool args_fit() {
    for (const auto& c : kCommandTable)
        if (c.args.size() > kMaxCommandArgs) return false;
    return true;
}
// Code that sizes storage by kMaxCommandArgs can rely on this, because a longer argument list does
// not compile.
static_assert(args_fit());

// The run-time partner of word_at: for the same eight bytes both must give the same integer, or no
// name would ever match. The caller must guarantee eight readable bytes at p.
inline std::uint64_t load_word(const char* p) noexcept {
    std::uint64_t w;
    // Copying the bytes is valid at any address. The last word of a name often starts at an
    // unaligned position, where reading through a converted pointer would be undefined behaviour.
    std::memcpy(&w, p, sizeof w);
    // word_at puts the first character in the lowest byte, which is what a little-endian machine
    // loads directly. A big-endian machine loads the reverse, so the bytes are swapped to agree
    // with the stored words.
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
}

}  // namespace

const CommandSpec* find_command(std::string_view name) noexcept {
    const std::size_t len = name.size();
    // This check must come before the loads and the index access. It guarantees eight readable
    // bytes, keeps len - 8 from wrapping, and keeps len + 1 inside start. An empty view, whose
    // data pointer may be null, leaves here without being read.
    if (len < kMinCommandName || len > kMaxCommandName) return nullptr;
    const char* p = name.data();
    const std::uint64_t first = load_word(p);
    // For a length of 8 this is the same address as the first word. For 11, as in "open_folder",
    // it begins at byte 3 and overlaps the first word by five bytes.
    const std::uint64_t last = load_word(p + len - 8);
    const std::size_t end = kNameIndex.start[len + 1];
    // A length that no command has gives start equal to end, so the loop does not run and the
    // result is null. If two rows had the same name, the earlier one in the table would be
    // returned.
    for (std::size_t i = kNameIndex.start[len]; i < end; ++i) {
        const NameEntry& e = kNameIndex.entries[i];
        // Both words are needed, because many names share a beginning such as "streamin" and many
        // share an ending.
        if (e.first != first || e.last != last) continue;
        // Compares the bytes that neither word covers. "streaming_effect_test_fire" and
        // "streaming_lenses_test_fire" both have 26 bytes, the same first word "streamin" and the
        // same last word "est_fire"; only the 10 middle bytes, "g_effect_t" against "g_lenses_t",
        // tell them apart. The test for len > 16 must come first, since len - 16 would wrap for
        // shorter names.
        if (len > 16 && std::memcmp(p + 8, e.name + 8, len - 16) != 0) continue;
        // The pointer refers to the table row itself, not to a copy, so it stays valid for the
        // life of the program and can be passed to command_index.
        return &kCommandTable[e.index];
    }
    return nullptr;
}

}  // namespace qivo::app
