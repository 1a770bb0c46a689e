// The section form's document paths and where it shows a failed save's text.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { JsonObject } from "../src/commands";
import { checkField, checkFields, errorField, type Field, partAt, rebase, valueAt, withPart, withValue } from "../src/ui/docform";

const doc: JsonObject = { commands: { enabled: false, list: [{ id: "a", cooldownSeconds: 30 }, { id: "b", cooldownSeconds: 5 }] }, rules: [] };

test("a part is read and replaced at its path, the rest of the document kept", () => {
  assert.deepEqual(partAt(doc, ["commands", "list", 1]), { id: "b", cooldownSeconds: 5 });
  assert.equal(partAt(doc, ["commands", "list", 7]), null);
  assert.equal(partAt(doc, ["missing", "deeper"]), null);
  const changed = withPart(doc, ["commands", "list", 1], { id: "b", cooldownSeconds: 60 });
  assert.deepEqual(changed, { commands: { enabled: false, list: [{ id: "a", cooldownSeconds: 30 }, { id: "b", cooldownSeconds: 60 }] }, rules: [] });
  assert.equal(partAt(doc, ["commands", "list", 1, "cooldownSeconds"]), 5, "the original is not changed");
  assert.ok(Array.isArray(partAt(changed, ["commands", "list"])), "a list stays a list");
  // A new entry goes at the list's end; a new section into the document.
  assert.deepEqual(partAt(withPart(doc, ["rules", 0], { id: "r" }), ["rules"]), [{ id: "r" }]);
  assert.deepEqual(partAt(withPart(doc, ["channel"], { titleEnabled: true }), ["channel"]), { titleEnabled: true });
});

test("a failed save's text goes to the field it names, else the one changed field, else the form", () => {
  const fields: Field[] = [
    { key: "name", label: "Word", type: { kind: "text" } },
    { key: "cooldownSeconds", label: "Cooldown", type: { kind: "int" } },
    { key: "conditions", label: "Only when", type: { kind: "records", add: "Add", make: () => ({}), fields: [
      { key: "value", label: "This", type: { kind: "text" } }] } },
  ];
  const saved = { name: "hi", cooldownSeconds: 30, conditions: [] };
  const cases: [string, JsonObject, string | null][] = [
    ["invalid value: integer `-5`, expected u32 at line 1 column 9", { ...saved, cooldownSeconds: -5 }, "cooldownSeconds"],
    ["invalid value: integer `-5`, expected u32", { ...saved, name: "x", cooldownSeconds: -5 }, null],
    ["missing field `name`", { ...saved, name: "x", cooldownSeconds: -5 }, "name"],
    ["unknown variant `xx` in \"value\"", { ...saved, name: "x", cooldownSeconds: 1 }, "conditions.value"],
    ["the word is taken", saved, null],
  ];
  for (const [text, draft, at] of cases) assert.equal(errorField(text, fields, draft, saved), at, text);
});

test("a form checks whole numbers itself, and a range only where the field holds to it", () => {
  const strict: Field = { key: "round.multiplier", label: "m", type: { kind: "int", min: 110, max: 100000, strict: true } };
  const loose: Field = { key: "cooldownSeconds", label: "c", type: { kind: "int", min: 0, max: 3600 } };
  const cases: [Field, unknown, string | null][] = [
    [strict, "12.5", "Enter a whole number."],
    [strict, "", "Enter a whole number."],
    [strict, null, "Enter a whole number."],
    [strict, 100, "At least 110."],
    [strict, 100001, "At most 100000."],
    [strict, 200, null],
    // The program brings these into range (or refuses them with its own text).
    [loose, 99999, null],
    [loose, -5, null],
    [{ key: "enabled", label: "e", type: { kind: "bool" } }, true, null],
  ];
  for (const [f, v, text] of cases) assert.equal(checkField(f, v as never), text, f.key + " " + JSON.stringify(v));
  // Nested values and the records of a list are checked at their own place.
  const fields: Field[] = [strict, { key: "moments", label: "Moments", type: { kind: "records", add: "Add", make: () => ({}), fields: [
    { key: "amount", label: "Prize", type: { kind: "int", min: 1, strict: true } }] } }];
  assert.deepEqual(checkFields(fields, { round: { multiplier: 250 }, moments: [{ amount: 3 }, { amount: 0 }] }),
    [{ at: "moments.1.amount", text: "At least 1." }]);
  // Against the saved part, only what the user changed is checked.
  const saved = { round: { multiplier: null }, moments: [{ amount: 0 }] };
  assert.deepEqual(checkFields(fields, { round: { multiplier: null }, moments: [{ amount: 0 }, { amount: 0 }] }, saved),
    [{ at: "moments.1.amount", text: "At least 1." }]);
  assert.deepEqual(checkFields(fields, { round: { multiplier: 5 }, moments: [{ amount: 0 }] }, saved),
    [{ at: "round.multiplier", text: "At least 110." }]);
});

test("a dotted key is read and written within the part, and named by the program's path", () => {
  const fields: Field[] = [
    { key: "round.multiplier", label: "m", type: { kind: "int" } },
    { key: "match.multiplier", label: "m", type: { kind: "int" } },
    { key: "enabled", label: "e", type: { kind: "bool" } },
  ];
  const saved = { enabled: true, round: { multiplier: 200 }, match: { multiplier: 200 } };
  const both = { enabled: true, round: { multiplier: 1 }, match: { multiplier: 1 } };
  assert.equal(errorField("invalid args `config`: betting.round.multiplier must be a number", fields, both, saved), "round.multiplier");
  assert.equal(errorField("disk full", fields, both, saved), null);
  assert.equal(errorField("disk full", fields, { ...saved, match: { multiplier: 5 } }, saved), "match.multiplier");
  const doc = { betting: { round: { multiplier: 200 } } };
  const changed = withValue(doc, "betting.round.maxStake", 10);
  assert.equal(valueAt(changed, "betting.round.maxStake"), 10);
  assert.equal(valueAt(changed, "betting.round.multiplier"), 200, "the rest of the record kept");
  assert.equal(valueAt(doc, "betting.round.maxStake"), null, "the document given is left as it was");
  assert.equal(valueAt(withValue({}, "a.b", 1), "a.b"), 1);
  assert.equal(valueAt(withValue({ a: "text" }, "a.b", 1), "a.b"), 1, "a value in the way becomes a record");
});

test("a value that arrives while the user types keeps the fields they changed and takes the rest", () => {
  const fields: Field[] = [
    { key: "round.multiplier", label: "m", type: { kind: "int" } },
    { key: "enabled", label: "e", type: { kind: "bool" } },
  ];
  const prev = { enabled: true, round: { multiplier: 200 }, manual: [] };
  const next = { enabled: false, round: { multiplier: 200 }, manual: [{ id: "m1" }] };
  // The user typed 250: it stays; what another form or the program changed is taken.
  assert.deepEqual(rebase(fields, { ...prev, round: { multiplier: 250 } }, prev, next),
    { enabled: false, round: { multiplier: 250 }, manual: [{ id: "m1" }] });
  // Nothing typed: the new value as it is; a first value replaces "loading".
  assert.deepEqual(rebase(fields, prev, prev, next), next);
  assert.deepEqual(rebase(fields, null, null, next), next);
  // A part that is gone keeps a draft with changes, drops one without.
  assert.deepEqual(rebase(fields, { ...prev, enabled: false }, prev, null), { ...prev, enabled: false });
  assert.equal(rebase(fields, prev, prev, null), null);
});
