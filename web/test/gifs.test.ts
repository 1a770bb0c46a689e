// The GIF pieces of the main page: the hotkey recorder, the interval timer
// of the manual triggers, and the records the editors start from.
import assert from "node:assert/strict";
import { test } from "node:test";
import { IntervalSchedule, newGiphyCommand, newGiphyCs2Trigger, newGiphyManualTrigger, recordHotkey, type KeyLike } from "../src/gif/gif_front";
import { oddsText, grantText, searchLedger, type LedgerRow } from "../src/main/betting/model";

test("the hotkey recorder writes the modifiers in order, then the key", () => {
  const cases: [KeyLike, string][] = [
    [{ key: "F5", code: "F5", ctrlKey: true, shiftKey: true }, "Control+Shift+F5"],
    [{ key: "A", code: "KeyA", shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }, "Control+Alt+Shift+Super+A"],
    // The layout's letter does not matter: the key's place does.
    [{ key: "q", code: "KeyA", altKey: true }, "Alt+A"],
    [{ key: "!", code: "Digit1", shiftKey: true }, "Shift+1"],
    [{ key: "F24", code: "F24" }, "F24"],
    [{ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, "Control+Up"],
    [{ key: " ", code: "Space" }, "Space"],
    [{ key: "PageDown", code: "PageDown" }, "PageDown"],
    [{ key: "Insert", code: "Insert", metaKey: true }, "Super+Insert"],
  ];
  for (const [ev, text] of cases) assert.deepEqual(recordHotkey(ev), { action: "set", text }, JSON.stringify(ev));
});

test("a modifier alone or a key a shortcut cannot use records nothing; Escape ends", () => {
  const ignored: KeyLike[] = [
    { key: "Control", code: "ControlLeft", ctrlKey: true }, { key: "Shift", code: "ShiftRight", shiftKey: true },
    { key: "Alt", code: "AltLeft", altKey: true }, { key: "Meta", code: "MetaLeft", metaKey: true },
    { key: "F25", code: "F25" }, { key: ";", code: "Semicolon" }, { key: "CapsLock", code: "CapsLock" }, {},
  ];
  for (const ev of ignored) assert.deepEqual(recordHotkey(ev), { action: "ignore" }, JSON.stringify(ev));
  assert.deepEqual(recordHotkey({ key: "Escape", code: "Escape", ctrlKey: true }), { action: "cancel" });
});

const MIN = 60000;
const config = (triggers: object[], enabled = true) => ({ giphy: { enabled, manualTriggers: triggers } });
const every = (id: string, intervalMinutes: number, mode = "interval", on = true) =>
  ({ id, enabled: on, schedule: { mode, intervalMinutes } });

test("the interval timer notes a trigger first, then fires after max(1, interval) minutes", () => {
  const s = new IntervalSchedule();
  const fired: string[] = [];
  const turn = (c: object, at: number) => s.turn(c, at, (id) => fired.push(id + "@" + at / MIN));
  const c = config([every("a", 3), every("off", 1, "off"), every("daily", 1, "daily"), every("disabled", 1, "interval", false)]);
  for (const at of [0, 3 * MIN - 1, 3 * MIN, 6 * MIN - 1, 6 * MIN + 30000, 600 * MIN]) turn(c, at);
  assert.deepEqual(fired, ["a@3", "a@6.5", "a@600"], "noted first; then fired at the first turn at or after its time, counted from then");

  const small = new IntervalSchedule();
  const short: string[] = [];
  const c2 = config([every("zero", 0), every("neg", -5)]);
  for (const at of [0, MIN - 1, MIN]) small.turn(c2, at, (id) => short.push(id + "@" + at / MIN));
  assert.deepEqual(short, ["zero@1", "neg@1"], "0 and negative minutes count as 1");
});

test("the interval timer waits while GIFs are off and forgets triggers taken out", () => {
  const s = new IntervalSchedule();
  const fired: string[] = [];
  s.turn(config([every("a", 1)], false), 0, (id) => fired.push(id));
  s.turn(config([every("a", 1)], false), 5 * MIN, (id) => fired.push(id));
  assert.deepEqual(fired, [], "nothing while off, not even the note");
  s.turn(config([every("a", 1)]), 5 * MIN, (id) => fired.push(id));
  s.turn(config([]), 6 * MIN, (id) => fired.push(id));
  s.turn(config([every("a", 1)]), 7 * MIN, (id) => fired.push(id));
  assert.deepEqual(fired, [], "back in the list it is seen for the first time again");
  s.turn(config([every("a", 1)]), 8 * MIN, (id) => fired.push(id));
  assert.deepEqual(fired, ["a"]);
});

test("new GIF records carry their prefixes and defaults", () => {
  const command = newGiphyCommand("abcdef12-3456");
  assert.equal(command.id, "gif_abcdef");
  assert.match(newGiphyCommand().id, /^gif_[0-9a-f]{6}$/);
  assert.deepEqual({ ...command, pick: undefined, visual: undefined }, { id: "gif_abcdef", enabled: true, trigger: "", permission: "everyone",
    price: 1, cooldownSeconds: 5, userCooldownSeconds: 5, spendReplyTemplate: null, pick: undefined, visual: undefined });
  const cs2 = newGiphyCs2Trigger("ace");
  assert.match(cs2.id, /^gcs2_[0-9a-f]{6}$/);
  assert.equal(cs2.pick.kind, "collection");
  assert.deepEqual([cs2.event, cs2.conditions, cs2.cooldownSeconds], ["ace", [], 30]);
  const manual = newGiphyManualTrigger();
  assert.match(manual.id, /^gman_[0-9a-f]{6}$/);
  assert.deepEqual([manual.name, manual.hotkey, manual.schedule, manual.cooldownSeconds, manual.pick.kind],
    ["", "", { mode: "off", intervalMinutes: 10 }, 0, "collection"]);
});

test("bets: the odds text of a shared pool and of a fixed payout", () => {
  assert.equal(oddsText({ payout: "parimutuel", multiplier: 200, totalPool: 500 }, { total: 200 }), "2.50×");
  assert.equal(oddsText({ payout: "parimutuel", multiplier: 200, totalPool: 500 }, { total: 0 }), "–");
  assert.equal(oddsText({ payout: "fixed", multiplier: 150, totalPool: 0 }, { total: 0 }), "1.50×");
});

test("the ledger's search and the grant's answers", () => {
  const rows: LedgerRow[] = [
    { viewerKey: "twitch:1", platform: "twitch", display: "Alice", balance: 5, banned: false, updated: 1 },
    { viewerKey: "kick:bob", platform: "kick", display: "Bobby", balance: 7, banned: false, updated: 2 },
  ];
  assert.deepEqual(searchLedger(rows, " ali ").map((r) => r.display), ["Alice"]);
  assert.deepEqual(searchLedger(rows, "KICK:").map((r) => r.display), ["Bobby"]);
  assert.equal(searchLedger(rows, "").length, 2);
  assert.match(grantText({ status: "needsSeen" }, 10, "gems"), /granted gems only once they have used a chat command/);
  assert.equal(grantText({ status: "granted", display: "Alice", platform: "twitch", balance: 15 }, 10, "gems"),
    "Granted 10 gems to Alice (Twitch): balance 15 gems.");
  assert.equal(grantText({ status: "granted", display: "Bo", platform: "kick", balance: 1 }, 1, "gems"),
    "Granted 1 gem to Bo (Kick): balance 1 gem.");
});
