// The list of entries' search and sort.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cooldownWords, type EntryRow, shownRows } from "../src/ui/entry_list";

const rows: EntryRow[] = [
  { key: "c", name: "!lurk", on: false, who: "Everyone", cooldownSeconds: 30 },
  { key: "a", name: "!Dice", on: true, who: "Subscribers", cooldownSeconds: 0, aliases: ["roll"] },
  { key: "b", name: "!clip", on: true, who: "Moderators", cooldownSeconds: 120, detail: "built-in" },
  { key: "d", name: "!cmd10", on: false, cooldownSeconds: 5 },
  { key: "e", name: "!cmd9", on: true, cooldownSeconds: 5 },
];
const keys = (found: EntryRow[]) => found.map((r) => r.key).join("");

test("the search finds rows by name, who may use them, their aliases and details, every word and any case", () => {
  const cases: [string, string][] = [
    ["", "cabde"], ["DICE", "a"], ["roll", "a"], ["moder", "b"], ["built-in", "b"], ["cmd", "de"], ["cmd 9", "e"],
    ["  ", "cabde"], ["nothing like it", ""],
  ];
  for (const [search, want] of cases) assert.equal(keys(shownRows(rows, search, "listed")), want, search);
});

test("the sorts order the rows found without changing the stored order", () => {
  assert.equal(keys(shownRows(rows, "", "listed")), "cabde");
  // Names without case, numbers as numbers.
  assert.equal(keys(shownRows(rows, "", "name")), "bedac");
  // On first; the stored order within each.
  assert.equal(keys(shownRows(rows, "", "on")), "abecd");
  assert.equal(keys(shownRows(rows, "", "cooldown")), "adecb");
  assert.equal(keys(shownRows(rows, "cmd", "name")), "ed");
  assert.equal(keys(rows), "cabde", "the rows given stay as they were");
});

test("cooldowns read as words", () => {
  assert.equal(cooldownWords(30, 10), "30 s, 10 s a viewer");
  assert.equal(cooldownWords(0, 0), "no cooldown");
  assert.equal(cooldownWords(45), "45 s");
  assert.equal(cooldownWords(undefined, 15), "15 s a viewer");
});
