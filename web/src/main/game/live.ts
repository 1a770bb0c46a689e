// The live round from the game's merged state and its events.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { JsonObject } from "../../commands";
import { roundNumber, scoreLine } from "../../pages/obs/dom";

export interface LiveRound {
  map: string | null;
  mode: string | null;
  phase: string | null;
  /** The round being played, from 1. */
  round: number | null;
  scoreCt: number | null;
  scoreT: number | null;
  team: string | null;
  kills: number | null;
  deaths: number | null;
  health: number | null;
  roundKills: number | null;
  bomb: string | null;
  player: string | null;
}

const empty: LiveRound = {
  map: null, mode: null, phase: null, round: null, scoreCt: null, scoreT: null, team: null, kills: null,
  deaths: null, health: null, roundKills: null, bomb: null, player: null,
};

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** What a merged game state shows of the round. */
export function liveOfState(state: unknown): LiveRound {
  const s = obj(state);
  const map = obj(s["map"]);
  const round = obj(s["round"]);
  const player = obj(s["player"]);
  const pstate = obj(player["state"]);
  const stats = obj(player["match_stats"]);
  const mapRound = num(map["round"]);
  return {
    map: text(map["name"]),
    mode: text(map["mode"]),
    phase: text(round["phase"]) ?? text(map["phase"]),
    round: mapRound === null ? null : roundNumber(mapRound, map["phase"], round["phase"]),
    scoreCt: num(obj(map["team_ct"])["score"]),
    scoreT: num(obj(map["team_t"])["score"]),
    team: text(player["team"]),
    kills: num(stats["kills"]),
    deaths: num(stats["deaths"]),
    health: num(pstate["health"]),
    roundKills: num(pstate["round_kills"]),
    bomb: text(round["bomb"]),
    player: text(player["name"]),
  };
}

export const live = signal<LiveRound>(empty);

/** The live score as Play shows it, the sides named. */
export const liveScoreText = (r: LiveRound): string =>
  r.scoreCt === null || r.scoreT === null ? "–" : scoreLine(r.scoreCt, r.scoreT, r.team);
/** The latest merged state, for the deck's faces. */
export const latestState = signal<JsonObject>({});

export function startLive(): void {
  listen("gsi:state", (state) => {
    latestState.value = state;
    live.value = liveOfState(state);
  });
  listen("gsi:round", (p) => (live.value = { ...live.value, phase: p.phase }));
  listen("gsi:kill", (p) => (live.value = { ...live.value, roundKills: p.roundKills }));
  listen("gsi:death", () => (live.value = { ...live.value, health: 0 }));
  listen("gsi:bomb", (p) => (live.value = { ...live.value, bomb: p.state }));
  listen("gsi:connection", (p) => {
    if (p.status === "disconnected") {
      latestState.value = {};
      live.value = empty;
    }
  });
  void readLive();
}

/** Why the game's last state could not be read (the round then fills from the next post). */
export const liveFailure = signal<unknown>(undefined);
export function readLive(): Promise<void> {
  return invoke("get_active_gsi").then((state) => {
    liveFailure.value = undefined;
    if (Object.keys(latestState.value).length === 0) {
      latestState.value = state;
      live.value = liveOfState(state);
    }
  }, (e) => { liveFailure.value = e; });
}
