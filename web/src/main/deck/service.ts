// The deck's layout and its approved devices belong to the main window: the
// layout is stored under "deck" and sent to the program as "deck:config" at
// load, on every change and whenever the program asks; the approvals are
// stored under "deckCompanionDevices" and handed over with
// deck_companion_set_approved. A press from an approved device, or a
// button's hotkey, runs the button's action; a device's press is then
// acknowledged with whether the action's call succeeded.
import { computed, effect, signal } from "@preact/signals";
import { emit, invoke, invokeNamed, listen } from "../../bridge";
import { nothingDone } from "./actions";
import type { DeckCompanionConfig } from "../../commands";
import type { DeckDevice } from "../../events";
import { action } from "../../ui/action";
import { notifyError } from "../../ui/notify";
import { resource } from "../../ui/resource";
import { deckPages, deckSize, isObject, mergedLive, type Obj } from "../../pages/deck_pages";
import { LINK_TEXT, linkState } from "../game/link";
import { latestState } from "../game/live";

export { deckPages, deckSize, isObject };

export interface DeckAction { command: string; args: Obj }
export interface DeckSlot { label: string; liveKey?: string; hotkey?: string; action?: DeckAction }
export interface DeckPage { id: string; name: string; slots: (DeckSlot | null)[] }
export interface DeckLayout { enabled: boolean; columns: number; rows: number; pages: DeckPage[] }
export interface ApprovedDevice { id: string; name: string; approvedAt: number }
export type OnlineDevice = DeckDevice;
export interface ButtonId { pageId: string; slotIndex: number }

/** The live values a game post shows on the deck's faces; undefined for those the post does not hold. */
export function deckLiveOfState(state: unknown): Record<string, unknown> {
  const num = (v: unknown) => (typeof v === "number" ? v : undefined);
  const map = isObject(state) && isObject(state["map"]) ? state["map"] : {};
  const player = isObject(state) && isObject(state["player"]) ? state["player"] : {};
  const ct = isObject(map["team_ct"]) ? num(map["team_ct"]["score"]) : undefined;
  const t = isObject(map["team_t"]) ? num(map["team_t"]["score"]) : undefined;
  const round = num(map["round"]);
  return {
    map: typeof map["name"] === "string" ? map["name"] : undefined,
    round: round === undefined ? undefined : round + 1,
    score: ct === undefined || t === undefined ? undefined : ct + ":" + t,
    health: isObject(player["state"]) ? num(player["state"]["health"]) : undefined,
    kills: isObject(player["match_stats"]) ? num(player["match_stats"]["kills"]) : undefined,
  };
}

const randomHex = (bytes: number) =>
  Array.from(crypto.getRandomValues(new Uint8Array(bytes)), (b) => b.toString(16).padStart(2, "0")).join("");
export const newPage = (name: string): DeckPage => ({ id: "p_" + randomHex(4), name: name, slots: [] });

/** The stored layout; null until the user makes one. */
export const layout = signal<Obj | null>(null);
/** The layout the editor shows until one is stored. */
let fresh: DeckLayout | null = null;
export const devices = signal<ApprovedDevice[]>([]);
export const online = signal<OnlineDevice[]>([]);
/** The companion's state as the program tells it, with its open connections. */
export const companionRead = resource(async (): Promise<{ config: DeckCompanionConfig; connections: number }> => ({
  config: await invoke("deck_companion_get_config"), connections: await invoke("deck_companion_count"),
}), { eager: false });
export const companion = computed(() => companionRead.value.value?.config ?? null);
/** The steps of the companion part (its switch, a new token, a device approved or removed) and of the layout editor. */
export const companionStep = action();
export const layoutStep = action();

// The stored records: each is changed only once it was read, and a read
// that failed is shown with its retry where the record is edited.
const read = (key: string): Promise<unknown> => invoke("store_get", { key: key });
export const layoutRead = resource(() => read("deck").then((value) => {
  layout.value = isObject(value) ? value : null;
  // Read again after a failure: the windows and the hotkeys take it at once.
  if (firstReadsDone) {
    emitConfig();
    onButtons();
  }
  return true;
}), { eager: false });
export const devicesRead = resource(() => read("deckCompanionDevices").then((value) => {
  const list: unknown[] = isObject(value) && Array.isArray(value["devices"]) ? value["devices"] : [];
  devices.value = list.filter((d): d is Obj => isObject(d) && typeof d["id"] === "string").map((d) => ({
    id: d["id"], name: typeof d["name"] === "string" ? d["name"] : "",
    approvedAt: typeof d["approvedAt"] === "number" ? d["approvedAt"] : 0,
  }));
  sendApprovals().catch((e) => companionStep.fail(e));
  return true;
}), { eager: false });

let live: Record<string, unknown> = {};
let liveText = "{}";
let onButtons: () => void = () => {};
let resolveReady: () => void = () => {};
// Whether the first reads of the stored records are over.
let firstReadsDone = false;
const ready = new Promise<void>((r) => (resolveReady = r));

// Store writes and approval hand-overs go out one after another, each with
// the values current when its turn comes.
let queue: Promise<unknown> = Promise.resolve();
function serial<T>(step: () => Promise<T>): Promise<T> {
  const done = queue.then(step);
  // The next step waits for this one whatever its end: its failure is its caller's, through `done`.
  queue = done.catch(() => {});
  return done;
}
const storeWrite = (key: string, value: () => unknown) =>
  serial(() => invoke("store_set", { key: key, value: value() }).then(() => invoke("store_save")));
const sendApprovals = () =>
  serial(() => invoke("deck_companion_set_approved", { ids: devices.value.map((d) => d.id) }));

export function showCompanion(): Promise<void> {
  return companionRead.load();
}
export function setCompanionEnabled(on: boolean): void {
  void companionStep.run(() => invoke("deck_companion_set_enabled", { enabled: on }),
    () => (on ? "The deck is open to approved devices." : "The deck is closed: no device can open it."))
    .finally(showCompanion);
}
export function regenerateToken(): void {
  void companionStep.run(() => invoke("deck_companion_regenerate_token"),
    () => "A new token is in the address: devices open the deck again with it.").finally(showCompanion);
}

// Changes a stored record once it was read; while it could not be, the
// step is refused where the user acted, and the read's failure with its
// retry says why.
function changeable(record: typeof layoutRead, step: typeof layoutStep): boolean {
  if (record.state.value === "ready" || (record.state.value === "loading" && record.value.value)) return true;
  step.fail("Not changed: Qivo has not read the stored settings yet. Try again once they are read.");
  return false;
}
function devicesChanged(done: string) {
  void companionStep.run(async () => {
    await storeWrite("deckCompanionDevices", () => ({ devices: devices.value }));
    await sendApprovals();
  }, () => done);
}
export function approveDevice(id: string, name: unknown): void {
  if (!changeable(devicesRead, companionStep) || devices.value.some((d) => d.id === id)) return;
  devices.value = devices.value.concat([{ id: id, name: typeof name === "string" ? name : "", approvedAt: Date.now() }]);
  devicesChanged("Approved: the device can use the deck.");
}
export function removeDevice(id: string): void {
  if (!changeable(devicesRead, companionStep)) return;
  devices.value = devices.value.filter((d) => d.id !== id);
  devicesChanged("Removed: the device can no longer use the deck.");
}

// --- the layout: sent, run and edited ------------------------------------
const emitConfig = () => emit("deck:config", layout.value);
function actionOf(l: unknown, pageId: unknown, slotIndex: unknown): DeckAction | null {
  if (!isObject(l) || l["enabled"] !== true) return null;
  const page = deckPages(l).find((p) => p["id"] === pageId);
  const slot = page && Array.isArray(page["slots"]) && typeof slotIndex === "number" ? page["slots"][slotIndex] : null;
  const action = isObject(slot) ? slot["action"] : null;
  return isObject(action) && typeof action["command"] === "string" && action["command"] !== ""
    ? { command: action["command"], args: isObject(action["args"]) ? action["args"] : {} }
    : null;
}
/** How a button's failure is told: by default in the main window's notification area. */
export type DeckFailure = (what: string, error: unknown) => void;

/**
 * Runs the action of a button of the layout `l` as a device's press does:
 * only while the deck is on and when the button has one; whether it ran and
 * its call succeeded. A failed call is told through `failed`.
 */
export async function runDeckAction(l: unknown, pageId: unknown, slotIndex: unknown,
  failed: DeckFailure = notifyError): Promise<boolean> {
  const action = actionOf(l, pageId, slotIndex);
  if (!action) return false;
  const slot = deckPages(l).find((p) => p["id"] === pageId)?.["slots"]?.[slotIndex as number];
  const label = isObject(slot) && typeof slot["label"] === "string" && slot["label"] !== "" ? "“" + slot["label"] + "”" : "";
  try {
    const why = nothingDone(action.command, await invokeNamed(action.command, action.args));
    if (why === null) return true;
    failed("The deck button " + (label || "pressed") + " did nothing", why);
    return false;
  } catch (e) {
    failed("The deck button " + (label || "pressed") + " did not work", e);
    return false;
  }
}

async function runSlot(pageId: unknown, slotIndex: unknown): Promise<boolean> {
  await ready;
  return runDeckAction(layout.value, pageId, slotIndex);
}
export function runButton(id: ButtonId): void {
  void runSlot(id.pageId, id.slotIndex);
}
/** The buttons whose hotkeys are held while the deck is on. */
export function hotkeyButtons(): { hotkey: string; id: ButtonId }[] {
  const out: { hotkey: string; id: ButtonId }[] = [];
  for (const page of deckPages(layout.value)) {
    if (!Array.isArray(page["slots"])) continue;
    page["slots"].forEach((slot: unknown, i: number) => {
      if (isObject(slot) && typeof slot["hotkey"] === "string" && slot["hotkey"] !== "" && actionOf(layout.value, page["id"], i))
        out.push({ hotkey: slot["hotkey"], id: { pageId: page["id"], slotIndex: i } });
    });
  }
  return out;
}
export function onButtonsChange(callback: () => void): void {
  onButtons = callback;
}

/** The layout the editor works on: the stored one, else a first one of its own. */
export function draft(): Obj {
  if (isObject(layout.value)) return layout.value;
  if (!fresh) fresh = { enabled: true, columns: 4, rows: 3, pages: [newPage("Main")] };
  return fresh;
}
/** One change of the layout, saved and sent at once. */
export function edit(change: (l: Obj) => void): boolean {
  if (!changeable(layoutRead, layoutStep)) return false;
  const l: Obj = structuredClone(draft());
  l["pages"] = deckPages(l);
  if (!l["pages"].length) l["pages"].push(newPage("Main"));
  change(l);
  l["enabled"] = l["enabled"] === true;
  l["columns"] = deckSize(l["columns"], 4);
  l["rows"] = deckSize(l["rows"], 3);
  for (const p of l["pages"] as Obj[]) {
    if (typeof p["id"] !== "string" || p["id"] === "") p["id"] = newPage("").id;
    if (!Array.isArray(p["slots"])) p["slots"] = [];
    while (p["slots"].length < l["columns"] * l["rows"]) p["slots"].push(null);
  }
  layout.value = l;
  emitConfig();
  onButtons();
  void layoutStep.run(() => storeWrite("deck", () => layout.value), () => "Saved.");
  return true;
}

/**
 * Hands `set` the live values of the deck's faces whenever they change: the
 * game link's state and the values of the latest game post.
 */
export function followDeckLive(set: (fields: Record<string, unknown>) => void): void {
  effect(() => {
    if (linkState.value !== "checking") set({ game: LINK_TEXT[linkState.value] });
  });
  effect(() => set(deckLiveOfState(latestState.value)));
}

/** Merges live values (undefined removes one) and sends them when they changed. */
export function setLive(fields: Record<string, unknown>): void {
  const next = mergedLive(live, fields);
  const text = JSON.stringify(next);
  if (text === liveText) return;
  live = next;
  liveText = text;
  emit("deck:live_data", live);
}

export function startDeck(): void {
  listen("deck:companion_devices", (list) => {
    online.value = list;
    void showCompanion();
  });
  listen("deck:companion_press", (p) => {
    // The press's own failure is told by runSlot; an acknowledgement that did
    // not reach the phone only leaves its button without a flash.
    runSlot(p.pageId, p.slotIndex).then((ok) => invoke("deck_companion_ack",
      { deviceId: p.deviceId, pageId: p.pageId, slotIndex: p.slotIndex, ok: ok })).catch(() => {});
  });
  listen("deck:config_request", () => ready.then(() => {
    emitConfig();
    emit("deck:live_data", live);
  }));

  void Promise.all([layoutRead.load(), devicesRead.load()]).then(() => {
    firstReadsDone = true;
    resolveReady();
    emitConfig();
    onButtons();
  });
  void showCompanion();
}
