// The match history's state: the page shown, its filter, the summaries, and
// their reloads when a match is finished.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { HistoryPage, MapStat, MatchRow, SessionSummary, TiltStatus, TrendPoint } from "../../commands";
import { notifyError } from "../../ui/notify";
import { resource } from "../../ui/resource";
import { once } from "../../ui/once";
import { waiting } from "./tracker";

export const PAGE_SIZE = 20;
/** A begin this long after the session's last activity starts a new session. */
export const DEFAULT_SESSION_GAP_MIN = 30;
/** The tilt check: this many losses in a row among the newest `TILT_WINDOW` matches. */
export const TILT_STREAK = 3;
export const TILT_WINDOW = 5;
export const TREND_MATCHES = 50;

export const pageIndex = signal(0);
export const mapFilter = signal("");
export const chosen = signal<MatchRow | null>(null);
export const sessionGapMin = signal(DEFAULT_SESSION_GAP_MIN);

// The page asked for last; the page shown moves to it once it is read.
let askedIndex = 0;
export const page = resource<HistoryPage>(() => {
  const filter = mapFilter.value.trim();
  return invoke("stats_get_history", {
    limit: PAGE_SIZE,
    offset: askedIndex * PAGE_SIZE,
    mapFilter: filter === "" ? null : filter,
  }).then((p) => {
    // What waits to join the history, as of this read; the program's events keep it current.
    waiting.value = p.waiting;
    return p;
  });
}, { eager: false });
export const session = resource<SessionSummary | null>(
  () => invoke("stats_get_session", { maxIdleMs: sessionGapMin.value * 60000 }), { eager: false });
export const alltime = resource<SessionSummary | null>(() => invoke("stats_get_alltime"), { eager: false });
export const mapStats = resource<MapStat[]>(() => invoke("stats_get_map_stats", { sessionOnly: false }), { eager: false });
export const sessionMapStats = resource<MapStat[]>(() => invoke("stats_get_map_stats", { sessionOnly: true }), { eager: false });
export const trends = resource<TrendPoint[]>(
  () => invoke("stats_get_trends", { limit: TREND_MATCHES, sessionOnly: false }), { eager: false });
export const tilt = resource<TiltStatus | null>(
  () => invoke("stats_get_tilt", { streak: TILT_STREAK, enabled: true, window: TILT_WINDOW }), { eager: false });

export const pageCount = (p: HistoryPage | null | undefined): number => (p ? Math.max(1, Math.ceil(p.total / PAGE_SIZE)) : 1);

export function kdOf(m: { kills: number; deaths: number }): number {
  return m.deaths > 0 ? m.kills / m.deaths : m.kills;
}
export function resultText(result: string): string {
  return result === "win" ? "Win" : result === "loss" ? "Loss" : result === "tie" ? "Tie" : result || "–";
}
export function scoreText(m: { scoreSelf?: number | null; scoreEnemy?: number | null }): string {
  return m.scoreSelf != null && m.scoreEnemy != null ? m.scoreSelf + " : " + m.scoreEnemy : "– : –";
}
/** "recorded from round 9" for a match the program joined while it was played; "" for a whole match. */
export function recordedFromText(m: { recordedFromRound?: number | null }): string {
  return m.recordedFromRound != null && m.recordedFromRound > 1 ? "recorded from round " + m.recordedFromRound : "";
}

// Each load answers for the page it was asked for; a later ask wins (the
// resource drops an earlier read's answer).
export async function loadPage(index = pageIndex.value): Promise<void> {
  askedIndex = index;
  await page.load();
  const p = page.value.value;
  if (askedIndex !== index || page.state.value !== "ready" || !p) return;
  pageIndex.value = index;
  if (chosen.value) chosen.value = p.items.find((m) => m.id === chosen.value!.id) ?? chosen.value;
}

/** The summaries beside the list; each shows its own failure where its figures would be. */
export function loadSummaries(): Promise<unknown> {
  return Promise.all([session, alltime, mapStats, sessionMapStats, trends, tilt].map((r) => r.load()));
}

export function reloadAll(): Promise<unknown> {
  return Promise.all([loadPage(), loadSummaries()]);
}

const GAP_KEY = "historySessionGapMin";

/** Once a run: the stored session gap, and the reloads on a finished match. */
export const startHistory = once(() => {
  // The stored gap, or the default one until it is read; a failed read
  // leaves the default and says so (the gap decides where sessions split).
  invoke("store_get", { key: GAP_KEY }).then((v) => {
    if (typeof v === "number" && v > 0) sessionGapMin.value = v;
  }).catch((e) => notifyError("The session gap could not be read (30 min is used)", e));
  listen("stats:finalized", () => void reloadAll());
});

export async function setSessionGap(minutes: number): Promise<void> {
  sessionGapMin.value = minutes;
  await invoke("store_set", { key: GAP_KEY, value: minutes });
  await invoke("store_save");
}

/** The scoreboard's lines of a stored match, or none. */
export function scoreboardOf(m: MatchRow): NonNullable<Exclude<MatchRow["scoreboard"], string>> | null {
  const board = m.scoreboard;
  if (Array.isArray(board)) return board;
  if (typeof board === "string" && board !== "") {
    try {
      const parsed: unknown = JSON.parse(board);
      return Array.isArray(parsed) ? (parsed as NonNullable<Exclude<MatchRow["scoreboard"], string>>) : null;
    } catch {
      return null;
    }
  }
  return null;
}
