// Every command of the program: its name, its argument record (the keys in
// the program's declaration order) and its answer. A name that is not here,
// a wrong argument or a wrong use of an answer does not compile.
//
// The records the program declares with its record layer come from
// records.ts (generated from those declarations); the few answers the
// program writes by hand (the leaderboard, the takeover plans and results,
// the hub's command list, the live rating) and the sign-in status, whose
// entries are one template for two kinds of account, are written out here,
// each as the program writes it.

import type {
  ActivityItem,
  ApplyScenesArgs,
  ApplyScenesResult,
  AuthAccount,
  AuthPollResult,
  BetCancelMarketArgs,
  BetManualResolveArgs,
  BetManualStartArgs,
  ClipStart,
  TwitchReward,
  BetState,
  CfgBackup,
  CfgManualInfo,
  CfgStatus,
  CfgWriteResult,
  ClipNowArgs,
  ConnectionTestReport,
  CrosshairCodeArgs,
  CrosshairConfig,
  Cs2LaunchResult,
  Cs2LaunchStatus,
  DeckCompanionConfig,
  DeviceFlowStart,
  DisconnectArgs,
  DiscordBannerTestArgs,
  DiscordMatchArgs,
  DiscordWebhookArgs,
  EffectTestFireArgs,
  EffectsPanicArgs,
  EffectsStatus,
  EncounterRow,
  EquippedPins,
  FinalizeResult,
  FlagResult,
  FlashRaffleState,
  FullscreenStatus,
  GiphyFireManualArgs,
  GiphyMediaRef,
  GiphyResolveArgs,
  GiphyResolved,
  GiphySearchPreviewArgs,
  GiphyTestFireArgs,
  GiphyTestMediaArgs,
  GiphyTestPickArgs,
  GsiInstallResult,
  GsiManualInstallInfo,
  GsiStatus,
  HistoryPage,
  HubConfig,
  HubInfo,
  HubLensCatalog,
  HubSaveArgs,
  InventoryValue,
  JournalRow,
  Json,
  JsonObject,
  JusticeSummary,
  KickAuthAccount,
  KickAuthStart,
  KickBeginArgs,
  LaunchResult,
  LedgerAdjustArgs,
  LedgerBanArgs,
  LedgerEntry,
  LedgerGrantByHandleArgs,
  LedgerHistoryArgs,
  LedgerRow,
  LedgerSetArgs,
  LensBridgeInfo,
  LensCatalogEntry,
  LensFireManualArgs,
  LensHubStatus,
  LensLatencyResult,
  LensResolveNameArgs,
  LensSetPinArgs,
  LensSetupStatus,
  LensSyncCatalogArgs,
  LensTestFireArgs,
  LensWsApplyPlacementArgs,
  LensWsApplyScenesArgs,
  LensWsApplyTakeoverArgs,
  LensWsRevertTakeoverArgs,
  LensWsScenesArgs,
  LensWsTakeoverPlanArgs,
  LensesConfig,
  LifetimeStats,
  LiveScoutCfg,
  MapStat,
  MonitorInfo,
  NetworkConfig,
  NetworkConfigView,
  ObsHubConfig,
  ObsLanStatus,
  ObsSceneReport,
  ObsWsArgs,
  ObsWsSettings,
  OwnSeasonsView,
  PairCode,
  PairState,
  PatchResult,
  PollCreateArgs,
  PostManualArgs,
  PostTargetStatus,
  PredictionCreateArgs,
  PredictionResolveArgs,
  PreviewArgs,
  RaffleWinner,
  RankTimeline,
  RatingStakes,
  RecentActivityArgs,
  RelaunchResult,
  RelayStatus,
  ResolvedLens,
  RevertTakeoverResult,
  RosterLiveSnapshot,
  RosterStatusPayload,
  SaveConfigArgs,
  ScorelineRow,
  ScoutTriggerInstallResult,
  ScoutTriggerStatus,
  SeasonHeader,
  SessionSummary,
  ShareCodeWalkStatus,
  StreamingConfig,
  SyncResult,
  SyncStatus,
  TestFlashArgs,
  TiltStatus,
  TrendPoint,
  TwitchBeginArgs,
  VcamStatus,
  VideoDevice,
  ViewerCounts,
  ViewerResolution,
} from "./records";

export type { Json, JsonObject } from "./records";
/** A command that takes no front-end argument. */
export type NoArgs = Record<string, never>;

export type * from "./records";

// --- records of the program's settings --------------------------------------

export type ProxyMode = "system" | "off" | "manual";

// --- records of the streaming accounts ------------------------------------

export interface AuthEntry<Account> { state: "connected" | "expired" | "disconnected" | string; account: Account | null }
export type TwitchAccount = AuthAccount;
export type KickAccount = KickAuthAccount;
export interface AuthStatus {
  twitch: AuthEntry<TwitchAccount>;
  twitchStreamer: AuthEntry<TwitchAccount>;
  twitchBot: AuthEntry<TwitchAccount>;
  kick: AuthEntry<KickAccount>;
  discord: PostTargetStatus;
  telegram: PostTargetStatus;
}

// --- records of the roster and the live scout -------------------------------

/** What the roster scan is doing: "populating" or "ready" from a publish, the scanner's own states otherwise. */
export type RosterStatus = RosterStatusPayload;
export interface LiveRatingSnapshot { rating: number | null; confidence: number; map: string }

// --- answers the program writes by hand ----------------------------------

/** One viewer of a leaderboard list: points earned or spent in its window. */
export type LeaderboardRow = { viewerKey: string; platform: string; display: string; amount: number };
/**
 * `streaming_leaderboard`: the earners and the spenders of each window (all
 * time, the last 30 days, 7 days, day, and since the session start), at
 * most the leaderboard's limit each, banned viewers left out. `viewerKey` is "platform:user id"
 * (show `display`); `sessionStart` is Unix seconds (0: never reset).
 */
export type Leaderboard = {
  currencyName: string;
  earnersAllTime: LeaderboardRow[];
  earnersMonthly: LeaderboardRow[];
  earnersWeekly: LeaderboardRow[];
  earnersDaily: LeaderboardRow[];
  earnersSession: LeaderboardRow[];
  spendersAllTime: LeaderboardRow[];
  spendersMonthly: LeaderboardRow[];
  spendersWeekly: LeaderboardRow[];
  spendersDaily: LeaderboardRow[];
  spendersSession: LeaderboardRow[];
  sessionStart: number;
};

/** One camera-like scene item of a takeover plan; a size that is not finite is null. */
export type CameraCandidate = {
  sceneItemId: number;
  sourceName: string;
  enabled: boolean;
  width: number | null;
  height: number | null;
  deviceName: string | null;
  group: string | null;
};
/** One chosen scene of a takeover plan: its cameras (in walk order) and the lens item already in it. */
export type TakeoverPlanScene = {
  scene: string;
  cameras: CameraCandidate[];
  lensItem: { sceneItemId: number; enabled: boolean } | null;
};
/** One scene a takeover or placement changed. */
export type TakeoverSceneResult = {
  scene: string;
  cameraOwner: string | null;
  cameraItemId: number;
  cameraName: string;
  cameraHidden: boolean;
  lensItemId: number;
  boundsWidth: number;
  boundsHeight: number;
  filledCanvas: boolean;
};
/**
 * The answer of a takeover or a placement. `deviceGuards` name the input as
 * `input`; the lens settings keep them (and the revert takes them) as
 * `inputName` with the method.
 */
export type ApplyTakeoverResult = {
  cameraName: string;
  lensInputCreated: boolean;
  scenes: TakeoverSceneResult[];
  skippedScenes: string[];
  failedScenes: string[];
  stillVisibleIn: string[];
  cameraPriorDeactivate: boolean;
  cameraDeviceName: string | null;
  deviceGuards: { input: string; priorDeactivate: boolean }[];
  deviceHolders: { input: string; scene: string; live: boolean }[];
  deviceReleased: string[];
};

/**
 * One command the hub page lists (`streaming_hub_catalog`): a chat command
 * or a GIF command. `trigger` is "!" and the word; `permission` is the
 * command's permission code ("everyone", "subscriber", "vip", "moderator",
 * "broadcaster"), `kind` "builtin", "custom", "effect" or "giphy": both are
 * shown in the user's words.
 */
export type HubCatalogEntry = {
  id: string;
  trigger: string;
  label: string;
  description: string;
  cost: number;
  currencyName: string;
  permission: string;
  cooldownSeconds: number;
  kind: string;
  needsTerm: boolean;
};

/**
 * The last statistics message of the hub service, as the service sent it
 * (null before the first): its shape is the service's, not the program's.
 */
export type HubStats = Json;

/** The argument record of every command. */
export interface CommandArgs {
  match_card_save_png: { bytes: number[]; filename: string };
  network_get_config: NoArgs;
  network_set_config: { config: NetworkConfig };
  network_test_connections: NoArgs;
  open_folder: { path: string };
  open_url: { url: string };
  show_main: NoArgs;
  store_backup_now: NoArgs;
  telemetry_event: { event: string; count?: number | null };
  telemetry_set_enabled: { enabled: boolean };
  backup_cfg_folder: NoArgs;
  cfg_manual_info: NoArgs;
  cfg_status: NoArgs;
  clear_qivo_cfg: NoArgs;
  cs2_launch_status: NoArgs;
  dismiss_deck: NoArgs;
  force_close_cs2: NoArgs;
  get_active_config: NoArgs;
  get_active_gsi: NoArgs;
  get_active_hud: NoArgs;
  get_deck_position: NoArgs;
  get_overlay_shareable: NoArgs;
  gsi_config_present: NoArgs;
  gsi_manual_install_info: NoArgs;
  gsi_status: NoArgs;
  highlight_get_folder: NoArgs;
  highlight_log_manual: NoArgs;
  install_gsi_config: NoArgs;
  is_board_visible: NoArgs;
  is_deck_visible: NoArgs;
  is_overlay_visible: NoArgs;
  launch_cs2: NoArgs;
  list_cfg_backups: NoArgs;
  list_monitors: NoArgs;
  list_processes: NoArgs;
  read_qivo_cfg: NoArgs;
  restore_cfg_backup: { dir: string };
  set_board_visible: { visible: boolean };
  set_deck_bounds: { width: number; height: number; x: number; y: number };
  set_deck_visible: { visible: boolean };
  set_overlay_monitor: { index: number };
  set_overlay_shareable: { on: boolean };
  set_overlay_visible: { visible: boolean };
  toggle_deck_cmd: NoArgs;
  toggle_overlay_cmd: NoArgs;
  uninstall_gsi_config: NoArgs;
  write_qivo_cfg: { contents: string };
  encounters_dismiss: { steamId64: string };
  encounters_for_player: { steamId64: string };
  encounters_justice: NoArgs;
  encounters_scorelines: { steamId64: string };
  inventory_value: { steamId64: string };
  premier_coin_overrides: NoArgs;
  premier_own_seasons: { force: boolean };
  premier_seasons_meta: NoArgs;
  premier_self_pins: NoArgs;
  stats_abandon_match: NoArgs;
  stats_begin_match: { map: string; mode: string; sessionGapMs: number };
  stats_clear_history: NoArgs;
  stats_finalize_match: { map: string; mode: string; kills: number; deaths: number; assists: number; mvps: number; score: number; scoreSelf?: number | null; scoreEnemy?: number | null; result: string; tiltStreak: number; tiltEnabled: boolean; tiltWindow: number };
  stats_get_alltime: NoArgs;
  stats_get_history: { limit: number; offset: number; mapFilter?: string | null };
  stats_get_map_stats: { sessionOnly: boolean };
  stats_get_session: { maxIdleMs?: number | null };
  stats_get_tilt: { streak: number; enabled: boolean; window: number };
  stats_get_trends: { limit: number; sessionOnly: boolean };
  stats_new_session: NoArgs;
  stats_record_round: { won: boolean; roundDmg: number; roundHs: number };
  steam_get_lifetime: { apiKey: string; steamid: string };
  gc_sync_blocked: NoArgs;
  rank_reject_reading: { matchId: number };
  rank_timeline: { limit: number };
  sharecode_start_walk: NoArgs;
  sharecode_walk_status: NoArgs;
  stats_rating_stakes: NoArgs;
  sync_backfill_matches: { limit: number };
  sync_get_status: NoArgs;
  sync_recent_matches: { limit: number };
  sync_set_source: { source: string };
  sync_test_connection: NoArgs;
  roster_get_live: NoArgs;
  scoreboard_rescan: NoArgs;
  scout_reset: NoArgs;
  scout_trigger_install: NoArgs;
  scout_trigger_status: NoArgs;
  scout_trigger_uninstall: NoArgs;
  cs2_set_fullscreen_windowed: NoArgs;
  dossier_close: NoArgs;
  dossier_open: { steamId64: string };
  live_scout_ack: { seq: number };
  live_scout_can_show: NoArgs;
  live_scout_display_mode: NoArgs;
  live_scout_get_config: NoArgs;
  live_scout_set_config: { cfg: LiveScoutCfg };
  scoreboard_live_rating: NoArgs;
  scoreboard_test_scan: NoArgs;
  obs_send_test_effect: NoArgs;
  streaming_effects_panic: { args: EffectsPanicArgs };
  streaming_effects_status: NoArgs;
  streaming_recent_activity: { args?: RecentActivityArgs | null };
  streaming_reset_activity: NoArgs;
  streaming_viewer_counts: NoArgs;
  streaming_twitch_rewards: NoArgs;
  streaming_flash_state: NoArgs;
  streaming_leaderboard: NoArgs;
  streaming_leaderboard_reset: NoArgs;
  streaming_prediction_cancel: NoArgs;
  streaming_prediction_lock: NoArgs;
  streaming_test_poke: NoArgs;
  streaming_test_raffle: NoArgs;
  streaming_bet_cancel_market: { args: BetCancelMarketArgs };
  streaming_bet_manual_cancel: NoArgs;
  streaming_bet_manual_lock: NoArgs;
  streaming_bet_manual_resolve: { args: BetManualResolveArgs };
  streaming_bet_manual_start: { args: BetManualStartArgs };
  streaming_bet_state: NoArgs;
  streaming_ledger_ban: { args: LedgerBanArgs };
  streaming_ledger_history: { args: LedgerHistoryArgs };
  streaming_ledger_journal: NoArgs;
  streaming_ledger_list: NoArgs;
  streaming_ledger_set: { args: LedgerSetArgs };
  obs_client_count: NoArgs;
  obs_get_config: NoArgs;
  obs_get_ws_settings: NoArgs;
  obs_push_hud: { data: unknown };
  obs_regenerate_token: NoArgs;
  obs_set_configured: { configured: boolean };
  obs_set_effects_on_obs: { enabled: boolean };
  obs_set_giphy_on_obs: { enabled: boolean };
  obs_set_lan_mode: { on: boolean };
  obs_set_ws_settings: { host: string; port: number; password: string };
  obs_source_count: NoArgs;
  obs_switch_scene: { scene: string };
  obs_ws_apply_scenes: { args: ApplyScenesArgs };
  obs_ws_scenes: { args: ObsWsArgs };
  lens_bridge_info: NoArgs;
  lens_bridge_ws_apply_placement: { args: LensWsApplyPlacementArgs };
  lens_bridge_ws_apply_scenes: { args: LensWsApplyScenesArgs };
  lens_bridge_ws_apply_takeover: { args: LensWsApplyTakeoverArgs };
  lens_bridge_ws_revert_takeover: { args: LensWsRevertTakeoverArgs };
  lens_bridge_ws_scenes: { args: LensWsScenesArgs };
  lens_bridge_ws_takeover_plan: { args: LensWsTakeoverPlanArgs };
  lens_bridge_ws_video_devices: { args: LensWsScenesArgs };
  lens_browser_ws_refresh: { args: LensWsScenesArgs };
  lens_get_config: NoArgs;
  lens_latency_test: { args: LensWsScenesArgs };
  lens_obs_close_and_relaunch: NoArgs;
  lens_obs_launch: NoArgs;
  lens_obs_media_access_status: NoArgs;
  lens_obs_patch_shortcuts: NoArgs;
  lens_popout_close: NoArgs;
  lens_popout_open: NoArgs;
  lens_popout_state: NoArgs;
  lens_regenerate_token: NoArgs;
  lens_reset_consent: NoArgs;
  lens_set_configured: { configured: boolean };
  lens_setup_answer: { address: string; allow: boolean };
  lens_setup_page_arm: { armed: boolean };
  lens_setup_status: NoArgs;
  lens_vcam_ws_apply_placement: { args: LensWsApplyPlacementArgs };
  lens_vcam_ws_apply_scenes: { args: LensWsApplyScenesArgs };
  lens_vcam_ws_apply_takeover: { args: LensWsApplyTakeoverArgs };
  lens_vcam_ws_rebind: { args: LensWsScenesArgs };
  lens_vcam_ws_revert_takeover: { args: LensWsRevertTakeoverArgs };
  lens_vcam_ws_scenes: { args: LensWsScenesArgs };
  lens_vcam_ws_takeover_plan: { args: LensWsTakeoverPlanArgs };
  lens_view_ws_apply_scenes: { args: LensWsApplyScenesArgs };
  lens_view_ws_apply_takeover: { args: LensWsApplyTakeoverArgs };
  lens_view_ws_revert_takeover: { args: LensWsRevertTakeoverArgs };
  lens_view_ws_scenes: { args: LensWsScenesArgs };
  lens_view_ws_takeover_plan: { args: LensWsTakeoverPlanArgs };
  lens_ws_apply_placement: { args: LensWsApplyPlacementArgs };
  lens_ws_apply_scenes: { args: LensWsApplyScenesArgs };
  lens_ws_apply_takeover: { args: LensWsApplyTakeoverArgs };
  lens_ws_revert_takeover: { args: LensWsRevertTakeoverArgs };
  lens_ws_scenes: { args: LensWsScenesArgs };
  lens_ws_takeover_plan: { args: LensWsTakeoverPlanArgs };
  lens_ws_video_devices: { args: LensWsScenesArgs };
  lens_usage_counts: NoArgs;
  relay_status: NoArgs;
  streaming_lenses_announce_now: NoArgs;
  streaming_lenses_fire_manual: { args: LensFireManualArgs };
  streaming_lenses_get_catalog: NoArgs;
  streaming_lenses_sync_catalog: { args: LensSyncCatalogArgs };
  vcam_register: NoArgs;
  vcam_reveal_window: { show: boolean };
  vcam_status: NoArgs;
  vcam_unregister: NoArgs;
  obs_send_test: NoArgs;
  streaming_giphy_announce_now: NoArgs;
  streaming_giphy_fire_manual: { args: GiphyFireManualArgs };
  streaming_telegram_unpair: NoArgs;
  deck_companion_ack: { deviceId: string; pageId: string; slotIndex: number; ok: boolean };
  deck_companion_count: NoArgs;
  deck_companion_get_config: NoArgs;
  deck_companion_regenerate_token: NoArgs;
  deck_companion_set_approved: { ids: string[] };
  deck_companion_set_enabled: { enabled: boolean };
  streaming_hub_catalog: NoArgs;
  streaming_clip_now: { args?: ClipNowArgs | null };
  streaming_disconnect: { args: DisconnectArgs };
  streaming_discord_post_match: { args: DiscordMatchArgs };
  streaming_discord_set_webhook: { args: DiscordWebhookArgs };
  streaming_discord_test: NoArgs;
  streaming_discord_test_banner: { args: DiscordBannerTestArgs };
  streaming_effect_test_fire: { args: EffectTestFireArgs };
  streaming_get_config: NoArgs;
  streaming_get_status: NoArgs;
  streaming_giphy_resolve_item: { args: GiphyResolveArgs };
  streaming_giphy_search_preview: { args: GiphySearchPreviewArgs };
  streaming_giphy_test_fire: { args: GiphyTestFireArgs };
  streaming_giphy_test_media: { args: GiphyTestMediaArgs };
  streaming_giphy_test_pick: { args: GiphyTestPickArgs };
  streaming_hub_get_config: NoArgs;
  streaming_hub_info: NoArgs;
  streaming_hub_lens_catalog: NoArgs;
  streaming_hub_save_config: { args: HubSaveArgs };
  streaming_hub_stats: NoArgs;
  streaming_kick_begin_auth: { args: KickBeginArgs };
  streaming_kick_poll_auth: NoArgs;
  streaming_last_raffle: NoArgs;
  streaming_ledger_adjust: { args: LedgerAdjustArgs };
  streaming_ledger_grant_by_handle: { args: LedgerGrantByHandleArgs };
  streaming_lenses_clear: NoArgs;
  streaming_lenses_refresh_categories: NoArgs;
  streaming_lenses_resolve_name: { args: LensResolveNameArgs };
  streaming_lenses_set_pin: { args: LensSetPinArgs };
  streaming_lenses_test_fire: { args: LensTestFireArgs };
  streaming_poll_create: { args: PollCreateArgs };
  streaming_post_manual: { args: PostManualArgs };
  streaming_prediction_create: { args: PredictionCreateArgs };
  streaming_prediction_resolve: { args: PredictionResolveArgs };
  streaming_preview_template: { args: PreviewArgs };
  streaming_resync_bot_status: NoArgs;
  streaming_save_config: { args: SaveConfigArgs };
  streaming_set_crosshair_code: { args: CrosshairCodeArgs };
  streaming_telegram_pair_start: NoArgs;
  streaming_telegram_pair_status: NoArgs;
  streaming_telegram_post_match: { args: DiscordMatchArgs };
  streaming_telegram_test: NoArgs;
  streaming_telegram_test_banner: { args: DiscordBannerTestArgs };
  streaming_test_flash_raffle: { args?: TestFlashArgs | null };
  streaming_twitch_begin_device_flow: { args: TwitchBeginArgs };
  streaming_twitch_cancel_flow: NoArgs;
  streaming_twitch_poll_device_flow: NoArgs;
}

/** The commands the desktop shell answers itself. */
export interface ShellCommandArgs {
  store_get: { key: string };
  store_set: { key: string; value: unknown };
  store_delete: { key: string };
  store_save: NoArgs;
  global_shortcut_register: { shortcut: string };
  global_shortcut_unregister_all: NoArgs;
}

export type AllCommandArgs = CommandArgs & ShellCommandArgs;
export type CommandName = keyof AllCommandArgs;

/** The answer of every command. */
export interface CommandAnswers {
  lens_setup_status: LensSetupStatus;
  lens_setup_answer: null;
  gsi_status: GsiStatus;
  /** The game's merged state as the game posts it (its own keys). */
  get_active_gsi: JsonObject;
  gsi_config_present: boolean;
  install_gsi_config: GsiInstallResult;
  uninstall_gsi_config: null;
  gsi_manual_install_info: GsiManualInstallInfo;
  cfg_status: CfgStatus;
  read_qivo_cfg: string | null;
  write_qivo_cfg: CfgWriteResult;
  clear_qivo_cfg: null;
  cfg_manual_info: CfgManualInfo;
  backup_cfg_folder: CfgBackup;
  list_cfg_backups: CfgBackup[];
  restore_cfg_backup: null;
  cs2_launch_status: Cs2LaunchStatus;
  launch_cs2: Cs2LaunchResult;
  force_close_cs2: number;
  highlight_get_folder: string;
  highlight_log_manual: null;
  list_processes: string[];
  list_monitors: MonitorInfo[];
  set_overlay_monitor: null;
  set_overlay_visible: null;
  toggle_overlay_cmd: boolean;
  is_overlay_visible: boolean;
  set_overlay_shareable: null;
  get_overlay_shareable: boolean;
  set_board_visible: null;
  is_board_visible: boolean;
  set_deck_visible: null;
  toggle_deck_cmd: boolean;
  is_deck_visible: boolean;
  set_deck_bounds: null;
  get_deck_position: [number | null, number | null];
  dismiss_deck: null;
  /** The proxy URL's password reads "********"; `passwordStored` says whether one is kept. */
  network_get_config: NetworkConfigView;
  network_set_config: null;
  network_test_connections: ConnectionTestReport;
  telemetry_set_enabled: null;
  telemetry_event: null;
  store_backup_now: null;
  open_folder: null;
  open_url: null;
  obs_set_lan_mode: ObsLanStatus;
  deck_companion_get_config: DeckCompanionConfig;
  streaming_get_status: AuthStatus;
  streaming_get_config: StreamingConfig;
  /** Whether the trigger fired (false: off, unknown or cooling down). */
  streaming_giphy_fire_manual: boolean;
  streaming_lenses_fire_manual: null;
  deck_companion_count: number;
  deck_companion_set_enabled: null;
  deck_companion_regenerate_token: string;
  deck_companion_set_approved: null;
  deck_companion_ack: null;
  /** The stored value, null when the key holds none. */
  store_get: Json;
  store_set: null;
  store_delete: boolean;
  store_save: null;
  global_shortcut_register: null;
  global_shortcut_unregister_all: null;
  match_card_save_png: string;
  stats_get_history: HistoryPage;
  stats_get_session: SessionSummary | null;
  stats_get_alltime: SessionSummary | null;
  stats_get_map_stats: MapStat[];
  stats_get_trends: TrendPoint[];
  stats_get_tilt: TiltStatus;
  stats_begin_match: number;
  stats_record_round: null;
  stats_abandon_match: null;
  stats_new_session: number;
  stats_clear_history: null;
  stats_finalize_match: FinalizeResult;
  steam_get_lifetime: LifetimeStats;
  inventory_value: InventoryValue;
  rank_timeline: RankTimeline;
  stats_rating_stakes: RatingStakes;
  rank_reject_reading: null;
  premier_seasons_meta: SeasonHeader[];
  /** The remote configuration's object, handed on unchanged. */
  premier_coin_overrides: JsonObject;
  premier_own_seasons: OwnSeasonsView;
  premier_self_pins: EquippedPins | null;
  encounters_for_player: EncounterRow[];
  encounters_scorelines: ScorelineRow[];
  encounters_justice: JusticeSummary;
  encounters_dismiss: null;
  sync_get_status: SyncStatus;
  sync_test_connection: SyncStatus;
  sync_set_source: null;
  sync_recent_matches: SyncResult;
  sync_backfill_matches: SyncResult;
  sharecode_start_walk: null;
  sharecode_walk_status: ShareCodeWalkStatus;
  gc_sync_blocked: boolean;
  /** The roster without its time stamp ("roster:updated" brings it with one). */
  roster_get_live: RosterLiveSnapshot;
  scoreboard_rescan: null;
  scout_reset: null;
  scout_trigger_status: ScoutTriggerStatus;
  scout_trigger_install: ScoutTriggerInstallResult;
  scout_trigger_uninstall: null;
  cs2_set_fullscreen_windowed: string;
  dossier_close: null;
  dossier_open: null;
  live_scout_ack: null;
  live_scout_can_show: boolean;
  live_scout_display_mode: FullscreenStatus;
  live_scout_get_config: LiveScoutCfg;
  live_scout_set_config: null;
  scoreboard_live_rating: LiveRatingSnapshot;
  /** The pass's debug record (a ScoreboardOcrDebug) as the JSON text it also saves. */
  scoreboard_test_scan: string;
  show_main: null;
  get_active_config: CrosshairConfig | null;
  /** The stored HUD layout as it stands (the front end's own record), or null. */
  get_active_hud: Json | null;
  obs_send_test_effect: boolean;
  streaming_effects_panic: null;
  streaming_effects_status: EffectsStatus;
  streaming_recent_activity: ActivityItem[];
  streaming_reset_activity: null;
  streaming_viewer_counts: ViewerCounts;
  streaming_twitch_rewards: TwitchReward[];
  streaming_flash_state: FlashRaffleState | null;
  streaming_leaderboard: Leaderboard;
  streaming_leaderboard_reset: null;
  streaming_prediction_cancel: null;
  streaming_prediction_lock: null;
  streaming_test_poke: null;
  streaming_test_raffle: null;
  streaming_bet_cancel_market: null;
  streaming_bet_manual_cancel: null;
  streaming_bet_manual_lock: null;
  streaming_bet_manual_resolve: null;
  streaming_bet_manual_start: null;
  streaming_bet_state: BetState;
  streaming_ledger_ban: null;
  /** Newest first; `reason` is a code ("bet:<market>", "bet-win", "admin", ...) to be put in words. */
  streaming_ledger_history: LedgerEntry[];
  streaming_ledger_journal: JournalRow[];
  streaming_ledger_list: LedgerRow[];
  /** The balance asked for (0 without the database). */
  streaming_ledger_set: number;
  obs_client_count: number;
  obs_get_config: ObsHubConfig;
  obs_get_ws_settings: ObsWsSettings;
  obs_push_hud: null;
  obs_regenerate_token: string;
  obs_set_configured: null;
  obs_set_effects_on_obs: null;
  obs_set_giphy_on_obs: null;
  obs_set_ws_settings: null;
  obs_source_count: number;
  obs_switch_scene: null;
  obs_ws_apply_scenes: ApplyScenesResult;
  obs_ws_scenes: ObsSceneReport;
  lens_bridge_info: LensBridgeInfo;
  lens_bridge_ws_apply_placement: ApplyTakeoverResult;
  lens_bridge_ws_apply_scenes: ApplyScenesResult;
  lens_bridge_ws_apply_takeover: ApplyTakeoverResult;
  lens_bridge_ws_revert_takeover: RevertTakeoverResult;
  lens_bridge_ws_scenes: ObsSceneReport;
  lens_bridge_ws_takeover_plan: TakeoverPlanScene[];
  lens_bridge_ws_video_devices: VideoDevice[];
  /** Whether the lens input was found and its settings sent. */
  lens_browser_ws_refresh: boolean;
  lens_get_config: LensHubStatus;
  lens_latency_test: LensLatencyResult;
  lens_obs_close_and_relaunch: RelaunchResult;
  lens_obs_launch: LaunchResult;
  lens_obs_media_access_status: FlagResult;
  lens_obs_patch_shortcuts: PatchResult;
  lens_popout_close: null;
  lens_popout_open: null;
  lens_popout_state: boolean;
  lens_regenerate_token: string;
  lens_reset_consent: null;
  lens_set_configured: null;
  lens_setup_page_arm: null;
  lens_vcam_ws_apply_placement: ApplyTakeoverResult;
  lens_vcam_ws_apply_scenes: ApplyScenesResult;
  lens_vcam_ws_apply_takeover: ApplyTakeoverResult;
  /** Whether OBS had the virtual camera input to rebind. */
  lens_vcam_ws_rebind: boolean;
  lens_vcam_ws_revert_takeover: RevertTakeoverResult;
  lens_vcam_ws_scenes: ObsSceneReport;
  lens_vcam_ws_takeover_plan: TakeoverPlanScene[];
  lens_view_ws_apply_scenes: ApplyScenesResult;
  lens_view_ws_apply_takeover: ApplyTakeoverResult;
  lens_view_ws_revert_takeover: RevertTakeoverResult;
  lens_view_ws_scenes: ObsSceneReport;
  lens_view_ws_takeover_plan: TakeoverPlanScene[];
  lens_ws_apply_placement: ApplyTakeoverResult;
  lens_ws_apply_scenes: ApplyScenesResult;
  lens_ws_apply_takeover: ApplyTakeoverResult;
  lens_ws_revert_takeover: RevertTakeoverResult;
  lens_ws_scenes: ObsSceneReport;
  lens_ws_takeover_plan: TakeoverPlanScene[];
  lens_ws_video_devices: VideoDevice[];
  /** Uses per lens id. */
  lens_usage_counts: Record<string, number>;
  relay_status: RelayStatus;
  streaming_lenses_announce_now: null;
  streaming_lenses_get_catalog: LensCatalogEntry[];
  streaming_lenses_sync_catalog: null;
  vcam_register: VcamStatus;
  vcam_reveal_window: null;
  vcam_status: VcamStatus;
  vcam_unregister: VcamStatus;
  obs_send_test: null;
  streaming_giphy_announce_now: null;
  streaming_telegram_unpair: null;
  streaming_hub_catalog: HubCatalogEntry[];
  /** One entry per platform asked: started, or why not. */
  streaming_clip_now: ClipStart[];
  streaming_disconnect: AuthStatus;
  streaming_discord_post_match: null;
  streaming_discord_set_webhook: null;
  streaming_discord_test: null;
  streaming_discord_test_banner: null;
  /** Whether the effect played. */
  streaming_effect_test_fire: boolean;
  streaming_giphy_resolve_item: GiphyResolved;
  streaming_giphy_search_preview: GiphyMediaRef[];
  streaming_giphy_test_fire: null;
  streaming_giphy_test_media: null;
  streaming_giphy_test_pick: null;
  streaming_hub_get_config: HubConfig;
  streaming_hub_info: HubInfo;
  streaming_hub_lens_catalog: HubLensCatalog;
  streaming_hub_save_config: HubConfig;
  streaming_hub_stats: HubStats;
  streaming_kick_begin_auth: KickAuthStart;
  streaming_kick_poll_auth: AuthPollResult;
  streaming_last_raffle: RaffleWinner | null;
  /** The balance after the change. */
  streaming_ledger_adjust: number;
  streaming_ledger_grant_by_handle: ViewerResolution;
  streaming_lenses_clear: null;
  streaming_lenses_refresh_categories: LensesConfig;
  streaming_lenses_resolve_name: ResolvedLens | null;
  streaming_lenses_set_pin: null;
  streaming_lenses_test_fire: null;
  streaming_poll_create: null;
  streaming_post_manual: null;
  streaming_prediction_create: null;
  streaming_prediction_resolve: null;
  streaming_preview_template: string;
  streaming_resync_bot_status: null;
  streaming_save_config: StreamingConfig;
  streaming_set_crosshair_code: null;
  streaming_telegram_pair_start: PairCode;
  streaming_telegram_pair_status: PairState;
  streaming_telegram_post_match: null;
  streaming_telegram_test: null;
  streaming_telegram_test_banner: null;
  streaming_test_flash_raffle: string[];
  streaming_twitch_begin_device_flow: DeviceFlowStart;
  streaming_twitch_cancel_flow: null;
  streaming_twitch_poll_device_flow: AuthPollResult;
}

export type AnswerOf<K extends CommandName> = CommandAnswers[K];

// Every command has its answer, and nothing else does.
type Unanswered = Exclude<CommandName, keyof CommandAnswers>;
export const everyCommandAnswered: [Unanswered] extends [never] ? true : Unanswered = true;
type Unknown = Exclude<keyof CommandAnswers, CommandName>;
export const noStrayAnswer: [Unknown] extends [never] ? true : Unknown = true;

/** Every command name of the program, for names that come from stored data. */
export const COMMAND_NAMES = [
  "match_card_save_png",
  "network_get_config",
  "network_set_config",
  "network_test_connections",
  "open_folder",
  "open_url",
  "show_main",
  "store_backup_now",
  "telemetry_event",
  "telemetry_set_enabled",
  "backup_cfg_folder",
  "cfg_manual_info",
  "cfg_status",
  "clear_qivo_cfg",
  "cs2_launch_status",
  "dismiss_deck",
  "force_close_cs2",
  "get_active_config",
  "get_active_gsi",
  "get_active_hud",
  "get_deck_position",
  "get_overlay_shareable",
  "gsi_config_present",
  "gsi_manual_install_info",
  "gsi_status",
  "highlight_get_folder",
  "highlight_log_manual",
  "install_gsi_config",
  "is_board_visible",
  "is_deck_visible",
  "is_overlay_visible",
  "launch_cs2",
  "list_cfg_backups",
  "list_monitors",
  "list_processes",
  "read_qivo_cfg",
  "restore_cfg_backup",
  "set_board_visible",
  "set_deck_bounds",
  "set_deck_visible",
  "set_overlay_monitor",
  "set_overlay_shareable",
  "set_overlay_visible",
  "toggle_deck_cmd",
  "toggle_overlay_cmd",
  "uninstall_gsi_config",
  "write_qivo_cfg",
  "encounters_dismiss",
  "encounters_for_player",
  "encounters_justice",
  "encounters_scorelines",
  "inventory_value",
  "premier_coin_overrides",
  "premier_own_seasons",
  "premier_seasons_meta",
  "premier_self_pins",
  "stats_abandon_match",
  "stats_begin_match",
  "stats_clear_history",
  "stats_finalize_match",
  "stats_get_alltime",
  "stats_get_history",
  "stats_get_map_stats",
  "stats_get_session",
  "stats_get_tilt",
  "stats_get_trends",
  "stats_new_session",
  "stats_record_round",
  "steam_get_lifetime",
  "gc_sync_blocked",
  "rank_reject_reading",
  "rank_timeline",
  "sharecode_start_walk",
  "sharecode_walk_status",
  "stats_rating_stakes",
  "sync_backfill_matches",
  "sync_get_status",
  "sync_recent_matches",
  "sync_set_source",
  "sync_test_connection",
  "roster_get_live",
  "scoreboard_rescan",
  "scout_reset",
  "scout_trigger_install",
  "scout_trigger_status",
  "scout_trigger_uninstall",
  "cs2_set_fullscreen_windowed",
  "dossier_close",
  "dossier_open",
  "live_scout_ack",
  "live_scout_can_show",
  "live_scout_display_mode",
  "live_scout_get_config",
  "live_scout_set_config",
  "scoreboard_live_rating",
  "scoreboard_test_scan",
  "obs_send_test_effect",
  "streaming_effects_panic",
  "streaming_effects_status",
  "streaming_recent_activity",
  "streaming_reset_activity",
  "streaming_viewer_counts",
  "streaming_twitch_rewards",
  "streaming_flash_state",
  "streaming_leaderboard",
  "streaming_leaderboard_reset",
  "streaming_prediction_cancel",
  "streaming_prediction_lock",
  "streaming_test_poke",
  "streaming_test_raffle",
  "streaming_bet_cancel_market",
  "streaming_bet_manual_cancel",
  "streaming_bet_manual_lock",
  "streaming_bet_manual_resolve",
  "streaming_bet_manual_start",
  "streaming_bet_state",
  "streaming_ledger_ban",
  "streaming_ledger_history",
  "streaming_ledger_journal",
  "streaming_ledger_list",
  "streaming_ledger_set",
  "obs_client_count",
  "obs_get_config",
  "obs_get_ws_settings",
  "obs_push_hud",
  "obs_regenerate_token",
  "obs_set_configured",
  "obs_set_effects_on_obs",
  "obs_set_giphy_on_obs",
  "obs_set_lan_mode",
  "obs_set_ws_settings",
  "obs_source_count",
  "obs_switch_scene",
  "obs_ws_apply_scenes",
  "obs_ws_scenes",
  "lens_bridge_info",
  "lens_bridge_ws_apply_placement",
  "lens_bridge_ws_apply_scenes",
  "lens_bridge_ws_apply_takeover",
  "lens_bridge_ws_revert_takeover",
  "lens_bridge_ws_scenes",
  "lens_bridge_ws_takeover_plan",
  "lens_bridge_ws_video_devices",
  "lens_browser_ws_refresh",
  "lens_get_config",
  "lens_latency_test",
  "lens_obs_close_and_relaunch",
  "lens_obs_launch",
  "lens_obs_media_access_status",
  "lens_obs_patch_shortcuts",
  "lens_popout_close",
  "lens_popout_open",
  "lens_popout_state",
  "lens_regenerate_token",
  "lens_reset_consent",
  "lens_set_configured",
  "lens_setup_answer",
  "lens_setup_page_arm",
  "lens_setup_status",
  "lens_vcam_ws_apply_placement",
  "lens_vcam_ws_apply_scenes",
  "lens_vcam_ws_apply_takeover",
  "lens_vcam_ws_rebind",
  "lens_vcam_ws_revert_takeover",
  "lens_vcam_ws_scenes",
  "lens_vcam_ws_takeover_plan",
  "lens_view_ws_apply_scenes",
  "lens_view_ws_apply_takeover",
  "lens_view_ws_revert_takeover",
  "lens_view_ws_scenes",
  "lens_view_ws_takeover_plan",
  "lens_ws_apply_placement",
  "lens_ws_apply_scenes",
  "lens_ws_apply_takeover",
  "lens_ws_revert_takeover",
  "lens_ws_scenes",
  "lens_ws_takeover_plan",
  "lens_ws_video_devices",
  "lens_usage_counts",
  "relay_status",
  "streaming_lenses_announce_now",
  "streaming_lenses_fire_manual",
  "streaming_lenses_get_catalog",
  "streaming_lenses_sync_catalog",
  "vcam_register",
  "vcam_reveal_window",
  "vcam_status",
  "vcam_unregister",
  "obs_send_test",
  "streaming_giphy_announce_now",
  "streaming_giphy_fire_manual",
  "streaming_telegram_unpair",
  "deck_companion_ack",
  "deck_companion_count",
  "deck_companion_get_config",
  "deck_companion_regenerate_token",
  "deck_companion_set_approved",
  "deck_companion_set_enabled",
  "streaming_hub_catalog",
  "streaming_clip_now",
  "streaming_disconnect",
  "streaming_discord_post_match",
  "streaming_discord_set_webhook",
  "streaming_discord_test",
  "streaming_discord_test_banner",
  "streaming_effect_test_fire",
  "streaming_get_config",
  "streaming_get_status",
  "streaming_giphy_resolve_item",
  "streaming_giphy_search_preview",
  "streaming_giphy_test_fire",
  "streaming_giphy_test_media",
  "streaming_giphy_test_pick",
  "streaming_hub_get_config",
  "streaming_hub_info",
  "streaming_hub_lens_catalog",
  "streaming_hub_save_config",
  "streaming_hub_stats",
  "streaming_kick_begin_auth",
  "streaming_kick_poll_auth",
  "streaming_last_raffle",
  "streaming_ledger_adjust",
  "streaming_ledger_grant_by_handle",
  "streaming_lenses_clear",
  "streaming_lenses_refresh_categories",
  "streaming_lenses_resolve_name",
  "streaming_lenses_set_pin",
  "streaming_lenses_test_fire",
  "streaming_poll_create",
  "streaming_post_manual",
  "streaming_prediction_create",
  "streaming_prediction_resolve",
  "streaming_preview_template",
  "streaming_resync_bot_status",
  "streaming_save_config",
  "streaming_set_crosshair_code",
  "streaming_telegram_pair_start",
  "streaming_telegram_pair_status",
  "streaming_telegram_post_match",
  "streaming_telegram_test",
  "streaming_telegram_test_banner",
  "streaming_test_flash_raffle",
  "streaming_twitch_begin_device_flow",
  "streaming_twitch_cancel_flow",
  "streaming_twitch_poll_device_flow",
] as const satisfies readonly (keyof CommandArgs)[];

// Every command of CommandArgs is in the list.
type Unlisted = Exclude<keyof CommandArgs, (typeof COMMAND_NAMES)[number]>;
export const everyCommandListed: [Unlisted] extends [never] ? true : Unlisted = true;

const known: ReadonlySet<string> = new Set<string>(COMMAND_NAMES);
export const isCommandName = (name: string): name is keyof CommandArgs => known.has(name);
