// The main page's GIF pieces: the hotkey recorder of the manual trigger
// editor, the global-shortcut registration, the interval schedule of the
// manual triggers and the new records the editors start from.

import type { GiphyManualTrigger, StreamingConfig } from "../records";

/** A deck button: its page and its slot. */
export interface DeckSlot { pageId: string; slotIndex: number }

// --- hotkey recorder -----------------------------------------------------
const NAMED_KEYS: Record<string, string> = {
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", " ": "Space", Spacebar: "Space",
  Enter: "Enter", Tab: "Tab", Backspace: "Backspace", Delete: "Delete", Home: "Home", End: "End",
  PageUp: "PageUp", PageDown: "PageDown", Insert: "Insert",
};

export interface KeyLike {
  key?: string;
  code?: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
}

function keyName(ev: KeyLike): string | null {
  const code = String(ev.code || "");
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1]!;
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1]!;
  const key = String(ev.key || "");
  if (/^[a-zA-Z]$/.test(key)) return key.toUpperCase();
  if (/^[0-9]$/.test(key)) return key;
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(key);
  if (m) return key;
  return Object.prototype.hasOwnProperty.call(NAMED_KEYS, key) ? NAMED_KEYS[key]! : null;
}

export type HotkeyStep = { action: "set"; text: string } | { action: "cancel" } | { action: "ignore" };

// One key press while recording: {action: "set", text}, {action: "cancel"}
// (Escape: the hotkey stays as it was) or {action: "ignore"} (a modifier
// alone or a key a shortcut cannot use).
export function recordHotkey(ev: KeyLike): HotkeyStep {
  if (ev.key === "Escape") return { action: "cancel" };
  const key = keyName(ev);
  if (!key) return { action: "ignore" };
  const parts: string[] = [];
  if (ev.ctrlKey) parts.push("Control");
  if (ev.altKey) parts.push("Alt");
  if (ev.shiftKey) parts.push("Shift");
  if (ev.metaKey) parts.push("Super");
  parts.push(key);
  return { action: "set", text: parts.join("+") };
}

// --- shortcut registration -----------------------------------------------
export type PlanEntry = { shortcut: string } & ({ kind: "app" | "giphy" | "lens"; id: string } | { kind: "deck"; id: DeckSlot });

// The shortcuts to hold, in order: the page's own, the GIF manual
// triggers, the lens manual triggers, the deck buttons. Disabled triggers
// and empty hotkeys are left out; a text already taken keeps its first
// holder.
export function shortcutPlan(config: StreamingConfig | null | undefined, own?: { shortcut: string; id: string }[] | null,
  deckButtons?: { hotkey: string; id: DeckSlot }[] | null): PlanEntry[] {
  const plan: PlanEntry[] = [];
  const seen = new Set<string>();
  function add(text: unknown, entry: Omit<PlanEntry, "shortcut">) {
    if (typeof text !== "string" || text === "" || seen.has(text)) return;
    seen.add(text);
    plan.push({ shortcut: text, ...entry } as PlanEntry);
  }
  for (const s of own || []) add(s.shortcut, { kind: "app", id: s.id });
  for (const t of config?.giphy?.manualTriggers || []) if (t && t.enabled) add(t.hotkey, { kind: "giphy", id: t.id });
  for (const t of config?.lenses?.manualTriggers || []) if (t && t.enabled) add(t.hotkey, { kind: "lens", id: t.id });
  for (const b of deckButtons || []) if (b) add(b.hotkey, { kind: "deck", id: b.id });
  return plan;
}

export interface ShortcutHolder {
  register(shortcut: string): Promise<unknown>;
  unregisterAll(): Promise<unknown>;
}

// Releases every shortcut, then takes those of the plan in order; a text
// the shell refuses is logged and skipped. The plan entries held.
export async function registerShortcuts(shortcuts: ShortcutHolder, plan: PlanEntry[],
  log?: (line: string) => void): Promise<PlanEntry[]> {
  await shortcuts.unregisterAll();
  const held: PlanEntry[] = [];
  for (const entry of plan) {
    try {
      await shortcuts.register(entry.shortcut);
      held.push(entry);
    } catch (e) {
      (log || console.warn)("The shortcut " + entry.shortcut + " could not be taken (another program may hold it): " + (e instanceof Error ? e.message : String(e)));
    }
  }
  return held;
}

export type PressCall =
  | { cmd: "streaming_giphy_fire_manual"; args: { args: { id: string } } }
  | { cmd: "streaming_lenses_fire_manual"; args: { args: { id: string } } };

// What a press of a held shortcut calls.
export function pressCall(entry: PlanEntry): PressCall | null {
  if (entry.kind === "giphy") return { cmd: "streaming_giphy_fire_manual", args: { args: { id: entry.id } } };
  if (entry.kind === "lens") return { cmd: "streaming_lenses_fire_manual", args: { args: { id: entry.id } } };
  return null;
}

// --- interval schedule ---------------------------------------------------
// One turn every 20 seconds: a trigger seen for the first time is only
// noted; later it fires when max(1, intervalMinutes) minutes have passed
// since its note, and is noted again.
export class IntervalSchedule {
  noted = new Map<string, number>();

  turn(config: StreamingConfig | null | undefined, nowMs: number, fire: (id: string) => void): void {
    const giphy = config?.giphy;
    const triggers: GiphyManualTrigger[] = giphy?.manualTriggers || [];
    const present = new Set(triggers.map((t) => t && t.id));
    for (const id of Array.from(this.noted.keys())) if (!present.has(id)) this.noted.delete(id);
    if (!giphy?.enabled) return;
    for (const t of triggers) {
      if (!t || !t.enabled || !t.schedule || t.schedule.mode !== "interval") continue;
      if (!this.noted.has(t.id)) {
        this.noted.set(t.id, nowMs);
        continue;
      }
      const every = Math.max(1, Number(t.schedule.intervalMinutes) || 0) * 60000;
      if (nowMs - this.noted.get(t.id)! >= every) {
        this.noted.set(t.id, nowMs);
        fire(t.id);
      }
    }
  }
}

// --- new records -----------------------------------------------------------
function shortId(uuid?: string): string {
  const random = typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID() : "";
  return String(uuid || random).slice(0, 6);
}
function defaultPick(kind?: string) {
  return { kind: kind || "search", groupId: "", terms: [], ratingCap: "pg-13", topN: 10, bannedTerms: [] };
}
function defaultVisual() {
  return {
    placement: { anchor: "top-right", order: 0, dx: 0, dy: 0, random: false },
    sizePct: 100,
    opacity: 100,
    filters: { grayscale: false, blur: 0, hueRotate: 0, invert: false, rounded: 8, borderGlow: false,
      glowBright: 1, glowColor: "#16f2b3" },
    sound: { enabled: true, volume: 70 },
    durationMs: 5000,
  };
}
export function newGiphyCommand(uuid?: string) {
  return { id: "gif_" + shortId(uuid), enabled: true, trigger: "", permission: "everyone", price: 1,
    cooldownSeconds: 5, userCooldownSeconds: 5, spendReplyTemplate: null, pick: defaultPick(),
    visual: defaultVisual() };
}
export function newGiphyCs2Trigger(event: string, uuid?: string) {
  return { id: "gcs2_" + shortId(uuid), enabled: true, event: event, conditions: [], cooldownSeconds: 30,
    pick: defaultPick("collection"), visual: defaultVisual() };
}
export function newGiphyManualTrigger(uuid?: string) {
  return { id: "gman_" + shortId(uuid), enabled: true, name: "", hotkey: "",
    schedule: { mode: "off", intervalMinutes: 10 }, cooldownSeconds: 0, pick: defaultPick("collection"),
    visual: defaultVisual() };
}
