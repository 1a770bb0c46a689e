// The Scouting area's pure helpers: the grouping of a team's rows and the
// strip's badge choices kept in the live scout settings.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { RosterPlayer } from "../src/commands";
import { badgesOf, withBadges } from "../src/main/scout/badges";
import { groupedTeam, ratingText, teamOf } from "../src/main/scout/figures";

const player = (id: string, extra: Partial<RosterPlayer> = {}) => ({
  steamId64: id, persona: "p" + id, isFriendly: false, side: "T", partyGroup: null, stackGroup: null,
  csRating: null, csUnranked: false, ...extra,
}) as RosterPlayer;

test("a party stands together at its first member's place, in roster order otherwise", () => {
  const list = [
    player("1"), player("2", { partyGroup: 1 }), player("3"), player("4", { stackGroup: 2 }), player("5", { partyGroup: 1 }),
    player("6", { stackGroup: 2 }), player("7", { isFriendly: true, side: "CT" }), player("8", { side: null }),
  ];
  assert.deepEqual(groupedTeam(list, "enemy").map((p) => p.steamId64), ["1", "2", "5", "3", "4", "6"]);
  assert.deepEqual(groupedTeam(list, "own").map((p) => p.steamId64), ["7"]);
  assert.deepEqual(groupedTeam(list, "unknown").map((p) => p.steamId64), ["8"]);
  assert.equal(teamOf(player("9", { isFriendly: true, side: null })), "own");
});

test("the scoreboard's rating reads as the number, unranked or nothing", () => {
  assert.equal(ratingText(player("1", { csRating: 15320 })), "15,320");
  assert.equal(ratingText(player("1", { csUnranked: true })), "unranked");
  assert.equal(ratingText(player("1")), "");
});

test("the strip shows every figure unless the settings turn it off, and other badge members are kept", () => {
  const cases: [unknown, boolean[]][] = [
    [null, [true, true, true, true]],
    [[1, 2], [true, true, true, true]],
    ["all", [true, true, true, true]],
    [{ faceit: false, marks: "no" }, [true, true, false, true]],
    [{ rating: false, leetify: false, faceit: false, marks: false }, [false, false, false, false]],
  ];
  for (const [badges, want] of cases) {
    const b = badgesOf({ enabled: true, badges: badges as never });
    assert.deepEqual([b.rating, b.leetify, b.faceit, b.marks], want, JSON.stringify(badges));
  }
  const next = withBadges({ enabled: false, badges: { theme: "dark", rating: true } }, { rating: false, leetify: true, faceit: true, marks: true });
  assert.deepEqual(next, { enabled: false, badges: { theme: "dark", rating: false, leetify: true, faceit: true, marks: true } });
});
