// The front end's pure helpers under node's own test runner.
import assert from "node:assert/strict";
import { test } from "node:test";
import { CommandError, errorText } from "../src/errors";
import { capitalised, formatAge, formatDateTime, formatMoney, plural, singularOf } from "../src/ui/format";
import { argsOf, DECK_ACTIONS, fieldValue, nothingDone } from "../src/main/deck/actions";
import { COMMAND_NAMES, isCommandName } from "../src/commands";
import { syncDoneText, walkDoneText } from "../src/main/history/sync_text";
import { roundNumber, scoreLine } from "../src/pages/obs/dom";
import { trackingText } from "../src/main/history/tracker";

test("formatAge reads out the age of an event", () => {
  const cases: [number | null | undefined, string][] = [
    [null, "–"], [undefined, "–"], [Number.NaN, "–"], [-5, "just now"], [0, "just now"], [999, "just now"],
    [1000, "1 s ago"], [5999, "5 s ago"], [59999, "59 s ago"], [60000, "1 min 0 s ago"], [125000, "2 min 5 s ago"],
    [3600000, "1 h 0 min ago"], [3600000 * 3 + 12 * 60000 + 59000, "3 h 12 min ago"],
    [86400000 * 2 + 3600000 * 4, "2 d 4 h ago"],
  ];
  for (const [ms, text] of cases) assert.equal(formatAge(ms), text, String(ms));
});

test("formatDateTime writes a time as the locale does, a missing one as a dash", () => {
  const at = new Date(2026, 0, 5, 7, 8, 9).getTime() / 1000;
  assert.match(formatDateTime(at), /2026/);
  assert.doesNotMatch(formatDateTime(at), /1767/, "never the Unix time itself");
  for (const none of [null, undefined, Number.NaN]) assert.equal(formatDateTime(none), "–");
});

test("counts take the noun the plural rules choose, the viewers' currency too", () => {
  assert.equal(plural(1, "file"), "1 file");
  assert.equal(plural(0, "bet"), "0 bets");
  assert.equal(plural(3, "process", "processes"), "3 processes");
  assert.equal(plural(12000, "bet"), "12,000 bets");
  const names: [string, string][] = [["gems", "gem"], ["coins", "coin"], ["Rubies", "Ruby"], ["points", "point"],
    ["cash", "cash"], ["glass", "glass"], ["bonus", "bonus"], ["x", "x"], ["", ""]];
  for (const [many, one] of names) assert.equal(singularOf(many), one, many);
  assert.equal(formatMoney(1, "gems"), "1 gem");
  assert.equal(formatMoney(-1, "gems"), "-1 gem");
  assert.equal(formatMoney(250, "gems"), "250 gems");
  assert.equal(capitalised("gems"), "Gems");
});

test("a command's failure keeps the program's text as it stands", () => {
  const text = "invalid args `height` for command `set_deck_bounds`: command set_deck_bounds missing required key height";
  const cases: [unknown, string][] = [
    [text, text],
    ["", ""],
    [new Error("socket closed"), "socket closed"],
    [{ message: "Couldn't find your CS2 cfg folder." }, "Couldn't find your CS2 cfg folder."],
    [{ code: 3 }, "{\"code\":3}"],
    [42, "42"],
    [null, "The command failed without a reason."],
    [undefined, "The command failed without a reason."],
  ];
  for (const [given, want] of cases) assert.equal(errorText(given), want);
  const e = new CommandError("network_set_config", "Manual proxy URL must look like http://host:port or socks5://host:port");
  assert.equal(e.command, "network_set_config");
  assert.equal(e.message, "Manual proxy URL must look like http://host:port or socks5://host:port");
  assert.ok(e instanceof Error);
});

test("every deck action is a command of the program and builds its arguments", () => {
  assert.ok(COMMAND_NAMES.length > 0);
  assert.equal(new Set(COMMAND_NAMES).size, COMMAND_NAMES.length, "each name once");
  for (const a of DECK_ACTIONS) assert.ok(isCommandName(a.command), a.command);
  assert.equal(isCommandName("Open_url"), false);
  const gif = DECK_ACTIONS.find((a) => a.command === "streaming_giphy_fire_manual")!;
  assert.deepEqual(argsOf(gif, { "args.id": "  gman_1 " }), { args: { id: "gman_1" } });
  assert.equal(fieldValue({ args: { id: "gman_1" } }, "args.id"), "gman_1");
  const board = DECK_ACTIONS.find((a) => a.command === "set_board_visible")!;
  assert.deepEqual(argsOf(board, {}), { visible: false });
  assert.deepEqual(argsOf(board, { visible: true }), { visible: true });
});

test("a finished back-fill says its failure or its counts, and a failed look-up of newer matches too", () => {
  const walk = { cursor: null, totalDiscovered: 5, totalResolved: 3, totalPending: 1, totalFailed: 1, running: false,
    cs2Blocked: false, lastError: null as string | null };
  const counts = "Back-fill done: 3 resolved, 1 pending, 1 failed.";
  const rejected = "Steam rejected the request — check your Web API key, SteamID64, and match auth code";
  const stopped = "CS2 is starting — stopped. It resumes once CS2 is closed.";
  const missing = "Add your Steam Web API key in Settings → Integrations to back-fill match history.";
  const lookupFailed = { lead: "Newer matches could not be looked up:", error: rejected };
  const cases: [string | null, string | null, boolean, string, { lead: string; error: string }[]][] = [
    [null, null, false, counts, []],
    [null, rejected, true, counts, [lookupFailed]],
    [stopped, null, true, "", [{ lead: "", error: stopped }]],
    [stopped, rejected, true, "", [{ lead: "", error: stopped }, lookupFailed]],
    // A setting missing is the walk's own outcome and its error at once: said once.
    [missing, missing, true, "", [{ lead: "", error: missing }]],
  ];
  for (const [lastError, lookup, failed, text, failures] of cases)
    assert.deepEqual(walkDoneText({ ...walk, lastError: lastError }, lookup), { failed, nothing: false, text, failures }, String(lastError) + String(lookup));
  // A sync that stored nothing is nothing done, not a success.
  assert.deepEqual(syncDoneText(0, 0), { failed: false, nothing: true, text: "Sync complete: no new or changed matches.", failures: [] });
  assert.equal(syncDoneText(3, 1).text, "Sync complete: 3 new, 1 updated.");
});

test("the round shown is the next one while the map is played, the last one once it is over", () => {
  const cases: [number, unknown, number][] = [
    [0, "warmup", 1], [0, "live", 1], [2, "live", 3],
    // The end of a 22-round match: the game has counted the last round.
    [22, "gameover", 22], [0, "gameover", 1], [5, undefined, 6],
  ];
  for (const [mapRound, mapPhase, shown] of cases)
    assert.equal(roundNumber(mapRound, mapPhase), shown, JSON.stringify([mapRound, mapPhase]));
  // The end of round 10: the game has counted it, the round shown is still 10; the next freezetime shows 11.
  assert.equal(roundNumber(10, "live", "over"), 10);
  assert.equal(roundNumber(10, "live", "freezetime"), 11);
  // The score names the sides, the user's first: a 13 : 11 win on T.
  assert.equal(scoreLine(11, 13, "T"), "T (you) 13 : 11 CT");
  assert.equal(scoreLine(13, 11, "CT"), "CT (you) 13 : 11 T");
  assert.equal(scoreLine(11, 13, undefined), "CT 11 : 13 T");
});

test("a finished match says what it lacks: the players met and those it could not keep, the rating of a match that could be premier", () => {
  const base = { map: "de_ancient", mode: "premier", rounds: 22, finished: true, matchId: 7 };
  const cases: [Parameters<typeof trackingText>[0], string[]][] = [
    [{ ...base, finished: false, matchId: null }, ["Recording de_ancient from the game: 22 rounds."]],
    [{ ...base, playersMet: 9, ratingRead: true, statusListed: true }, ["Finished de_ancient from the game: 22 rounds."]],
    [{ ...base, playersMet: 0, ratingRead: false, statusListed: false }, [
      "Finished de_ancient from the game: 22 rounds.",
      "No players met were kept: the game's console gave no player listing (status) on this map. Install the scoreboard-key trigger under Scouting and hold the scoreboard key once during the match.",
      "No Premier rating was read from the scoreboard during this match: keep Live scout on and hold the scoreboard key once while the match runs.",
    ]],
    // Premier posted as "competitive"; a listing of ten whose players but one are known only by name.
    [{ ...base, mode: "competitive", playersMet: 1, ratingRead: false, statusListed: true, playersListed: 9, playersNameOnly: 8 }, [
      "Finished de_ancient from the game: 22 rounds.",
      "Players met: 1 of the 9 the game's listing named was kept. 8 were named only by their names, with no Steam ID to keep them by: Qivo learns a player's Steam ID from Steam's list of players you played with, your Steam friends, or a teammate you watched in the game.",
      "No rating was read from the scoreboard during this match, so it is not known whether it was a Premier match or what it did to your rating: keep Live scout on and hold the scoreboard key once while the match runs.",
    ]],
    [{ ...base, mode: "competitive", playersMet: 0, ratingRead: true, statusListed: true, playersListed: 1, playersNameOnly: 1 }, [
      "Finished de_ancient from the game: 22 rounds.",
      "Players met: 0 of the 1 the game's listing named were kept. One was named only by a name, with no Steam ID to keep them by: Qivo learns a player's Steam ID from Steam's list of players you played with, your Steam friends, or a teammate you watched in the game.",
    ]],
    [{ ...base, mode: "casual", playersMet: 3, ratingRead: false, statusListed: true, playersListed: 3, playersNameOnly: 0 }, ["Finished de_ancient from the game: 22 rounds."]],
    [{ ...base, rounds: 1, matchId: null, failure: "database is locked" },
      ["Finished de_ancient from the game: 1 round.", "The match could not be stored in your history (the program's reason is below)."]],
  ];
  for (const [state, lines] of cases) assert.deepEqual(trackingText(state), lines, JSON.stringify(state));
});

test("a deck button whose answer means nothing was done is told apart from one that worked", () => {
  const skipped = { platform: "twitch", started: false, reason: "Twitch isn't connected: sign in as the streamer under Streaming › Accounts to clip." };
  assert.equal(nothingDone("streaming_clip_now", [skipped, { platform: "kick", started: false }]),
    "Nothing was clipped. Twitch isn't connected: sign in as the streamer under Streaming › Accounts to clip.");
  assert.equal(nothingDone("streaming_clip_now", [skipped, { platform: "kick", started: true }]), null);
  assert.match(nothingDone("streaming_giphy_fire_manual", false) ?? "", /^The GIF trigger did not fire/);
  assert.equal(nothingDone("streaming_giphy_fire_manual", true), null);
  assert.equal(nothingDone("set_board_visible", null), null);
});
