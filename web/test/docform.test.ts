// The section form's document paths and where it shows a failed save's text.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { JsonObject } from "../src/commands";
import { errorField, type Field, partAt, withPart } from "../src/ui/docform";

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
