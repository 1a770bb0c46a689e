// The views' words for what the program keeps as codes and member names.
import assert from "node:assert/strict";
import { test } from "node:test";
import { betReason, ledgerReason, lockText, noteManualMarkets } from "../src/main/betting/model";
import { formatTime } from "../src/ui/format";
import { memberLabel } from "../src/ui/record";
import { ownSeasonsText } from "../src/main/history/RatingsView";

test("ledger reasons read as words, a stake by its option's label where a market offers it", () => {
  const markets = [{ options: [{ key: "win", label: "Win", total: 0, backers: 0, topName: "", topPlatform: "" },
    { key: "1", label: "Inferno", total: 0, backers: 0, topName: "", topPlatform: "" }] }];
  const cases: [string, string][] = [
    ["bet:win", "Bet on \u201cWin\u201d"], ["bet:1", "Bet on \u201cInferno\u201d"], ["bet:loss", "Bet on \u201cLoss\u201d"],
    ["bet:2", "Bet on choice 2 of a manual bet"],
    ["bet-win", "Bet won"], ["bet-refund", "Bet refunded"], ["admin", "Adjusted by you"], ["admin-set", "Balance set by you"],
    ["raffle", "Raffle won"], ["twitch_sub", "Twitch sub"], ["kick_kicks", "Kicks gifted"],
    ["refund", "Price given back (the command did not run)"], ["hydrate", "Chat command !hydrate"],
  ];
  for (const [code, words] of cases) assert.equal(ledgerReason(code, markets), words, code);
});

test("a stake on a manual bet's number reads as the option of the market open then, after it is gone", () => {
  const option = (key: string, label: string) => ({ key, label, total: 0, backers: 0, topName: "", topPlatform: "" });
  const manual = (id: string, a: string, b: string) => ({ id, kind: "manual", label: "Bet", phase: "open", payout: "parimutuel",
    multiplier: 200, options: [option("1", a), option("2", b)], totalPool: 0 });
  noteManualMarkets([manual("man-1", "yes", "no")], 1000);
  noteManualMarkets([manual("man-2", "Vitality", "Spirit")], 2000);
  assert.equal(betReason("1", 1500, []), "bet on \u201cyes\u201d");
  assert.equal(betReason("2", 2600, []), "bet on \u201cSpirit\u201d");
  assert.equal(betReason("2", 10, []), "bet on choice 2 of a manual bet");
  assert.equal(betReason("alive", 2600, []), "bet on \u201cAlive\u201d");
});

test("an open market says when it locks, by the round or the time its record and the settings give", () => {
  const at = 1798398370;
  const cases: [Parameters<typeof lockText>[0], number | null, string][] = [
    [{ kind: "round", phase: "open" }, 3, "locks when the freeze time ends"],
    [{ kind: "survive", phase: "open" }, 3, "locks when the freeze time ends"],
    [{ kind: "match", phase: "open" }, 4, "locks when round 4 starts"],
    [{ kind: "match", phase: "open" }, null, "locks at the round set under Settings"],
    [{ kind: "manual", phase: "open", lockAt: at }, 3, "locks at " + formatTime(at)],
    [{ kind: "manual", phase: "open" }, 3, "open until you lock it"],
    [{ kind: "manual", phase: "locked", lockAt: at }, 3, ""],
    [{ kind: "match", phase: "locked" }, 3, ""],
  ];
  for (const [market, round, words] of cases) assert.equal(lockText(market, round), words, JSON.stringify(market));
  assert.doesNotMatch(lockText({ kind: "manual", phase: "open", lockAt: at }, 3), /1798398370|NaN|undefined/);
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
