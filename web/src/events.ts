// The payloads of the program's events that the views listen to; any other
// event's payload is unknown.
import type {
  ActionResult, ActivityItem, AuthStatus, EffectsStatus, FullscreenStatus, JsonObject, LiveScoutCfg, RosterSnapshot, RosterStatus,
  StripState, VcamStatus, ViewerCounts,
} from "./commands";

export interface NotifyEvent {
  kind: string;
  user: string;
  platform: string;
  label: string;
  amount: number;
  currency: string;
  nonce: string;
  ts: number;
}

export interface HighlightSaved {
  killCount: number;
  situation: string;
  map: string;
}

export interface EventPayloads {
  "gsi:connection": { status: string; port: number };
  "gsi:state": JsonObject;
  "gsi:round": { phase: string };
  "gsi:kill": { roundKills: number; headshot: boolean };
  "gsi:death": JsonObject;
  "gsi:bomb": { state: string };
  "highlight:saved": HighlightSaved;
  "streaming:notify": NotifyEvent;
  "streaming:auth_status": AuthStatus;
  "streaming:bot_status": { platform: string; connected: boolean; error?: string | null };
  "streaming:activity": ActivityItem;
  "streaming:viewer_count": ViewerCounts;
  "streaming:action_result": ActionResult;
  "overlay:effects_status": EffectsStatus;
  "vcam:status": VcamStatus;
  "config:remote": JsonObject;
  "tray:toggle-crosshair": null;
  "overlay:giphy": JsonObject;
  "deck:companion_devices": unknown;
  "deck:companion_press": unknown;
  "deck:config_request": unknown;
  "roster:updated": RosterSnapshot;
  "roster:status": RosterStatus;
  "livescout:rows": StripState;
  "livescout:config": LiveScoutCfg;
  "livescout:fullscreen": FullscreenStatus;
  "dossier:player": { steamId64: string | null };
}

export type EventName = keyof EventPayloads;
export type PayloadOf<E extends string> = E extends EventName ? EventPayloads[E] : unknown;
