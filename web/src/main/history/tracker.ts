// The match lifecycle driven by the game's posts: a map that starts begins a
// match, each round that ends is recorded, the end of the map finalizes the
// match with the player's figures.
import { effect, signal } from "@preact/signals";
import { invoke } from "../../bridge";
import { notifyError } from "../../ui/notify";
import { latestState } from "../game/live";
import { sessionGapMin, TILT_STREAK, TILT_WINDOW } from "./model";
import { num, obj, type Obj, text } from "./values";


export interface Tracked { map: string; mode: string; rounds: number; finished: boolean }
/** The match the game's posts are recording, if any. */
export const tracked = signal<Tracked | null>(null);

let ownTeam = "";
let lastRound = -1;
// The calls go out one after another, in the order the posts came.
let queue: Promise<unknown> = Promise.resolve();
const send = (what: string, call: () => Promise<unknown>) => {
  queue = queue.then(call).catch((e) => notifyError(what, e));
};

function follow(state: Obj): void {
  const map = obj(state["map"]);
  const name = text(map["name"]);
  const phase = text(map["phase"]);
  if (!name) return;
  const player = obj(state["player"]);
  const self = text(player["steamid"]) !== "" && text(player["steamid"]) === text(obj(state["provider"])["steamid"]);
  if (self && text(player["team"])) ownTeam = text(player["team"]);
  const t = tracked.value;
  if ((phase === "warmup" || phase === "live") && (!t || t.map !== name || t.finished)) {
    const mode = text(map["mode"]) || "competitive";
    tracked.value = { map: name, mode, rounds: 0, finished: false };
    lastRound = num(map["round"]);
    send("Begin match", () => invoke("stats_begin_match", { map: name, mode, sessionGapMs: sessionGapMin.value * 60000 }));
    return;
  }
  if (!t || t.finished || t.map !== name) return;
  const round = obj(state["round"]);
  const mapRound = num(map["round"]);
  if (text(round["phase"]) === "over" && mapRound > lastRound && ownTeam) {
    lastRound = mapRound;
    const pstate = obj(player["state"]);
    const won = text(round["win_team"]) === ownTeam;
    const dmg = self ? num(pstate["round_totaldmg"]) : 0;
    const hs = self ? num(pstate["round_killhs"]) : 0;
    tracked.value = { ...t, rounds: t.rounds + 1 };
    send("Record round", () => invoke("stats_record_round", { won, roundDmg: dmg, roundHs: hs }));
  }
  if (phase === "gameover" && self) {
    const stats = obj(player["match_stats"]);
    const ct = num(obj(map["team_ct"])["score"]);
    const tt = num(obj(map["team_t"])["score"]);
    const mine = ownTeam === "T" ? tt : ct;
    const theirs = ownTeam === "T" ? ct : tt;
    tracked.value = { ...tracked.value!, finished: true };
    send("Finish match", () => invoke("stats_finalize_match", {
      map: name, mode: t.mode, kills: num(stats["kills"]), deaths: num(stats["deaths"]), assists: num(stats["assists"]),
      mvps: num(stats["mvps"]), score: num(stats["score"]), scoreSelf: mine, scoreEnemy: theirs,
      result: mine > theirs ? "win" : mine < theirs ? "loss" : "tie", tiltStreak: TILT_STREAK, tiltEnabled: true, tiltWindow: TILT_WINDOW,
    }));
  }
}

let started = false;
export function startTracker(): void {
  if (started) return;
  started = true;
  effect(() => follow(latestState.value as Obj));
}
