// The views' words for what the program keeps as codes and member names.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ledgerReason } from "../src/main/betting/model";
import { memberLabel } from "../src/ui/record";
import { ownSeasonsText } from "../src/main/history/RatingsView";

test("ledger reasons read as words, a stake by its option's label where a market offers it", () => {
  const markets = [{ options: [{ key: "win", label: "Win", total: 0, backers: 0, topName: "", topPlatform: "" },
    { key: "1", label: "Inferno", total: 0, backers: 0, topName: "", topPlatform: "" }] }];
  const cases: [string, string][] = [
    ["bet:win", "Bet on Win"], ["bet:1", "Bet on Inferno"], ["bet:loss", "Bet on Loss"], ["bet:2", "Bet on choice 2"],
    ["bet-win", "Bet won"], ["bet-refund", "Bet refunded"], ["admin", "Adjusted by you"], ["admin-set", "Balance set by you"],
    ["raffle", "Raffle won"], ["twitch_sub", "Twitch sub"], ["kick_kicks", "Kicks gifted"],
    ["refund", "Price given back (the command did not run)"], ["hydrate", "Chat command !hydrate"],
  ];
  for (const [code, words] of cases) assert.equal(ledgerReason(code, markets), words, code);
});

test("a record's member names read as labels", () => {
  assert.equal(memberLabel("viewersOnPage"), "Viewers on page");
  assert.equal(memberLabel("wallets_linked"), "Wallets linked");
  assert.equal(memberLabel("peakHTTPCount"), "Peak HTTP count");
});

test("the own seasons' state reads as a sentence, never its codes", () => {
  for (const status of ["ok", "none", "no_id", "pending", "error"]) {
    for (const freshness of ["live", "disk"]) {
      const text = ownSeasonsText({ status, freshness, fetchedAt: 1798398060, refreshing: false });
      assert.doesNotMatch(text, /\b(ok|none|no_id|pending|error|live|disk)\b|1798398060/, status + " " + freshness);
    }
  }
  assert.match(ownSeasonsText({ status: "error", freshness: "live", fetchedAt: 0, refreshing: false }), /could not be read/);
});
