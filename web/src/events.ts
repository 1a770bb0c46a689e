// The payloads of the program's events that the views listen to, as the
// program writes them (its records come from records.ts); any other event's
// payload is unknown.
import type {
  ActionResult, ActivityItem, AuthStatus, BetState, EffectEvent, EffectsStatus, EquippedPins, FlashRaffleState,
  FullscreenStatus, GiphyPlayEvent, HeldMatchesView, GsiBombPayload, GsiConnectionPayload, GsiKillPayload, GsiRoundPayload,
  HighlightSavedPayload, HubStats, Json, JsonObject, LensClientInfo, LensFireResult, LensPageStatus, LensSetupStatus, LiveScoutCfg,
  NotifyEvent, OwnSeasonsView, PredictionStatePayload, RaffleDraw, RaffleWinner, RecordingPayload, RosterSnapshot, RosterStatus,
  ShareCodeProgress, ShareCodeWalkStatus, StripState, SyncError, SyncProgress, SyncResult, VcamStatus, ViewerCounts,
} from "./commands";

export type { NotifyEvent } from "./commands";
export type HighlightSaved = HighlightSavedPayload;

/** The lens pages connected to the hub: the camera pages, the previews and the remote ones. */
export interface LensClientCounts { clients: number; previews: number; remoteClients: number }
/** The remote relay: the pictures' sources and the viewers watching them. */
export interface LensRelayCounts { relaySources: number; viewers: number }
/** One deck companion known to the program, approved or waiting. */
export interface DeckDevice { approved: boolean; id: string; name: string }
/** A press on an approved deck companion. */
export interface DeckPress { deviceId: string; pageId: string; slotIndex: number }

/** The match the program records from the game's posts (stats:recording). */
export type RecordingState = RecordingPayload;

export interface EventPayloads {
  "stats:recording": RecordingState;
  /** The finished matches that wait to be stored, whenever that changes. */
  "stats:held": HeldMatchesView;
  "gsi:connection": GsiConnectionPayload;
  /** The game's merged state as the game posts it (its own keys). */
  "gsi:state": JsonObject;
  "gsi:round": GsiRoundPayload;
  "gsi:kill": GsiKillPayload;
  "gsi:death": Record<string, never>;
  "gsi:bomb": GsiBombPayload;
  "highlight:saved": HighlightSaved;
  "stats:finalized": null;
  /** How many of the encounters the last check found banned. */
  "encounters:justice": number;
  "premier:own-seasons-refreshed": OwnSeasonsView;
  "premier:self-pins": EquippedPins;
  "sync:progress": SyncProgress;
  "sync:error": SyncError;
  "sync:complete": SyncResult;
  "sharecode:progress": ShareCodeProgress;
  /** The reason the walk stopped, in the program's words. */
  "sharecode:error": string;
  "sharecode:complete": ShareCodeWalkStatus;
  "streaming:notify": NotifyEvent;
  "streaming:auth_status": AuthStatus;
  "streaming:token_expired": { platform: string };
  "streaming:bot_status": { platform: string; connected: boolean; error: string | null };
  "streaming:activity": ActivityItem;
  "streaming:activity_reset": null;
  "streaming:viewer_count": ViewerCounts;
  "streaming:action_result": ActionResult;
  "streaming:prediction_state": PredictionStatePayload;
  "streaming:raffle_result": RaffleWinner;
  "streaming:raffle_draw": RaffleDraw;
  "streaming:raffle_flash": FlashRaffleState;
  "streaming:bet_state": BetState;
  "streaming:hub_status": { connected: boolean; error: string | null };
  "streaming:hub_announce_held": { occasion: string };
  "streaming:hub_link": { phase: string };
  "streaming:hub_stats": HubStats;
  /** The hub service's reactions message, as the service sent it. */
  "streaming:hub_energy": Json;
  "overlay:effect": EffectEvent;
  "overlay:effect_clear": null;
  "overlay:effects_status": EffectsStatus;
  "overlay:giphy": GiphyPlayEvent;
  "obs:client_count": number;
  "obs:source_count": number;
  "lens:clients": LensClientCounts;
  "lens:relay": LensRelayCounts;
  "lens:pages": LensClientInfo[];
  "lens:status": LensPageStatus | null;
  "lens:popout": boolean;
  "lens:usage": { lensId: string; count: number };
  "lens:fire_result": LensFireResult;
  "lens:setup": LensSetupStatus;
  "vcam:status": VcamStatus;
  /** The remote configuration's block, handed on unchanged. */
  "config:remote": JsonObject;
  "tray:toggle-crosshair": null;
  "deck:companion_devices": DeckDevice[];
  "deck:companion_press": DeckPress;
  "deck:config_request": null;
  "roster:updated": RosterSnapshot;
  "roster:status": RosterStatus;
  "livescout:rows": StripState;
  "livescout:config": LiveScoutCfg;
  "livescout:fullscreen": FullscreenStatus;
  "dossier:player": { steamId64: string | null };
  /** A window's page stopped (its process ended) and was loaded again. */
  "shell:page_restarted": { window: string };
}

export type EventName = keyof EventPayloads;
export type PayloadOf<E extends string> = E extends EventName ? EventPayloads[E] : unknown;
