// Which placeholders a streaming text is given, and how the preview fills them.
import assert from "node:assert/strict";
import { test } from "node:test";
import { fillNamed, givenPlaceholders, named, placeholdersIn, PLACEHOLDERS, type TemplateUse } from "../src/main/streaming/templates";

test("placeholders are read as the program reads them, hyphenated list names included", () => {
  assert.deepEqual(placeholdersIn("Triple kill by {player} on {map}! {foo} {map} { x} {} {gif-commands}"),
    ["player", "map", "foo", "gif-commands"]);
});

test("each kind of text is given its own placeholders and only those", () => {
  const sample = { map: "de_mirage", kills: "3", round: "14" };
  const cases: [string, TemplateUse, string, string[]][] = [
    // A trigger rule: the event's game values, nothing else.
    ["rule", { event: "triple_kill" }, "Triple kill by {player} on {map}! {foo}", ["player", "foo"]],
    // A raffle announcement: its own values, no game value (the program fills none there).
    ["raffle", { event: null, named: () => named("winner", "amount", "currency") }, "@{winner} won {amount} {currency} on {map}", ["map"]],
    // A chat command's reply: the viewer's values and every game value of the moment.
    ["command", { event: "match_start", anyGame: true, named: () => named("user", "balance", "currency") },
      "@{user} {balance} {currency} {sessionForm} {rating} {oops}", ["oops"]],
  ];
  for (const [name, use, text, unknown] of cases) {
    const given = givenPlaceholders(use, {}, sample);
    assert.deepEqual(placeholdersIn(text).filter((p) => !given.includes(p)), unknown, name);
  }
  const all = givenPlaceholders({ event: "x", anyGame: true }, {}, {});
  assert.deepEqual([...all].sort(), [...PLACEHOLDERS].sort());
});

test("named values are filled in order and every occurrence, as the program fills them", () => {
  const text = fillNamed("@{user} got {amount} {currency}, {amount}!", [["user", "A{amount}"], ["amount", "5"], ["currency", "coins"]]);
  assert.equal(text, "@A5 got 5 coins, 5!");
  assert.equal(named("currency")[0]![1], "coins");
});
