// The actions a deck button can run: the program's commands a user would put
// on a deck, named as the views name them, their arguments as fields.
import type { CommandArgs } from "../../commands";
import { isObject } from "../../pages/deck_pages";

export interface ActionField {
  /** The argument's key; "args.id" is the member `id` of the record under `args`. */
  key: string;
  label: string;
  /** "scene": one of OBS's scenes, as OBS lists them. */
  type: "text" | "boolean" | "number" | "scene";
}

export interface DeckActionKind {
  command: keyof CommandArgs;
  label: string;
  group: string;
  fields: ActionField[];
}

export const DECK_ACTIONS: readonly DeckActionKind[] = [
  { command: "toggle_overlay_cmd", label: "Toggle crosshair overlay", group: "Game", fields: [] },
  { command: "set_board_visible", label: "Show or hide the board", group: "Game",
    fields: [{ key: "visible", label: "Show", type: "boolean" }] },
  { command: "highlight_log_manual", label: "Save a highlight", group: "Game", fields: [] },
  { command: "launch_cs2", label: "Launch CS2", group: "Game", fields: [] },
  { command: "stats_new_session", label: "Start a new session", group: "History", fields: [] },
  { command: "scoreboard_rescan", label: "Rescan the scoreboard", group: "Scouting", fields: [] },
  { command: "streaming_clip_now", label: "Make a clip", group: "Streaming", fields: [] },
  { command: "streaming_giphy_fire_manual", label: "Play a GIF trigger", group: "Streaming",
    fields: [{ key: "args.id", label: "Trigger id", type: "text" }] },
  { command: "streaming_lenses_fire_manual", label: "Fire a lens trigger", group: "Lenses",
    fields: [{ key: "args.id", label: "Trigger id", type: "text" }] },
  { command: "streaming_lenses_clear", label: "Clear the lens", group: "Lenses", fields: [] },
  { command: "streaming_test_raffle", label: "Start a test raffle", group: "Betting", fields: [] },
  { command: "streaming_prediction_lock", label: "Lock the prediction", group: "Betting", fields: [] },
  { command: "streaming_prediction_cancel", label: "Cancel the prediction", group: "Betting", fields: [] },
  { command: "streaming_bet_manual_lock", label: "Lock the bet", group: "Betting", fields: [] },
  { command: "streaming_bet_manual_cancel", label: "Cancel the bet", group: "Betting", fields: [] },
  { command: "obs_switch_scene", label: "Switch OBS scene", group: "OBS",
    fields: [{ key: "scene", label: "Scene", type: "scene" }] },
  { command: "obs_send_test_effect", label: "Send a test effect to OBS", group: "OBS", fields: [] },
  { command: "deck_companion_count", label: "Count deck connections", group: "Deck", fields: [] },
];

export function actionKind(command: string): DeckActionKind | undefined {
  return DECK_ACTIONS.find((a) => a.command === command);
}

type Obj = Record<string, unknown>;

/** A field's value in an action's arguments. */
export function fieldValue(args: Obj, key: string): unknown {
  const [head, tail] = key.split(".", 2) as [string, string | undefined];
  const v = args[head];
  if (tail === undefined) return v;
  return v !== null && typeof v === "object" ? (v as Obj)[tail] : undefined;
}

/** The arguments of an action from its fields' values. */
export function argsOf(kind: DeckActionKind, values: Record<string, unknown>): Obj {
  const out: Obj = {};
  for (const f of kind.fields) {
    const [head, tail] = f.key.split(".", 2) as [string, string | undefined];
    let v = values[f.key];
    if (f.type === "boolean") v = v === true;
    else if (f.type === "number") v = Number(v) || 0;
    else v = typeof v === "string" ? v.trim() : "";
    if (tail === undefined) out[head] = v;
    else out[head] = { ...((out[head] as Obj) || {}), [tail]: v };
  }
  return out;
}

/** Why a command's answer means nothing was done (a clip started nowhere, a GIF trigger that did not fire); null when something was. */
export function nothingDone(command: string, answer: unknown): string | null {
  if (command === "streaming_giphy_fire_manual" && answer === false)
    return "The GIF trigger did not fire: it fires only once saved and switched on, and not again within its cooldown.";
  if (command === "streaming_clip_now" && Array.isArray(answer) && !answer.some((s) => isObject(s) && s["started"] === true))
    return ["Nothing was clipped.", ...answer.map((s) => (isObject(s) && typeof s["reason"] === "string" ? s["reason"] : ""))].join(" ").trim();
  return null;
}
