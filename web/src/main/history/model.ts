// The match history's state: the page shown, its filter, the summaries, and
// their reloads when a match is finished.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { HistoryPage, MapStat, MatchRow, SessionSummary, TiltStatus, TrendPoint } from "../../commands";
import { notifyError } from "../../ui/notify";

export const PAGE_SIZE = 20;
/** A begin this long after the session's last activity starts a new session. */
export const DEFAULT_SESSION_GAP_MIN = 30;
/** The tilt check: this many losses in a row among the newest `TILT_WINDOW` matches. */
export const TILT_STREAK = 3;
export const TILT_WINDOW = 5;
export const TREND_MATCHES = 50;

export const page = signal<HistoryPage | null>(null);
export const pageIndex = signal(0);
export const mapFilter = signal("");
export const historyError = signal("");
export const chosen = signal<MatchRow | null>(null);
export const session = signal<SessionSummary | null>(null);
export const alltime = signal<SessionSummary | null>(null);
export const mapStats = signal<MapStat[]>([]);
export const sessionMapStats = signal<MapStat[]>([]);
export const trends = signal<TrendPoint[]>([]);
export const tilt = signal<TiltStatus | null>(null);
export const sessionGapMin = signal(DEFAULT_SESSION_GAP_MIN);

export const pageCount = (p: HistoryPage | null): number => (p ? Math.max(1, Math.ceil(p.total / PAGE_SIZE)) : 1);

export function kdOf(m: { kills: number; deaths: number }): number {
  return m.deaths > 0 ? m.kills / m.deaths : m.kills;
}
export function resultText(result: string): string {
  return result === "win" ? "Win" : result === "loss" ? "Loss" : result === "tie" ? "Tie" : result || "–";
}
export function scoreText(m: { scoreSelf?: number | null; scoreEnemy?: number | null }): string {
  return m.scoreSelf != null && m.scoreEnemy != null ? m.scoreSelf + " : " + m.scoreEnemy : "– : –";
}

// Each load answers for the page it was asked for; a later ask wins.
let asked = 0;
export async function loadPage(index = pageIndex.value): Promise<void> {
  const ticket = ++asked;
  const filter = mapFilter.value.trim();
  try {
    const p = await invoke("stats_get_history", {
      limit: PAGE_SIZE,
      offset: index * PAGE_SIZE,
      mapFilter: filter === "" ? null : filter,
    });
    if (ticket !== asked) return;
    pageIndex.value = index;
    page.value = p;
    historyError.value = "";
    if (chosen.value) chosen.value = p.items.find((m) => m.id === chosen.value!.id) ?? chosen.value;
  } catch (e) {
    if (ticket === asked) historyError.value = e instanceof Error ? e.message : String(e);
  }
}

export async function loadSummaries(): Promise<void> {
  const [s, a, maps, sessionMaps, t, tl] = await Promise.all([
    invoke("stats_get_session", { maxIdleMs: sessionGapMin.value * 60000 }).catch((e) => { notifyError("Session", e); return null; }),
    invoke("stats_get_alltime").catch((e) => { notifyError("All-time summary", e); return null; }),
    invoke("stats_get_map_stats", { sessionOnly: false }).catch(() => []),
    invoke("stats_get_map_stats", { sessionOnly: true }).catch(() => []),
    invoke("stats_get_trends", { limit: TREND_MATCHES, sessionOnly: false }).catch(() => []),
    invoke("stats_get_tilt", { streak: TILT_STREAK, enabled: true, window: TILT_WINDOW }).catch(() => null),
  ]);
  session.value = s;
  alltime.value = a;
  mapStats.value = maps;
  sessionMapStats.value = sessionMaps;
  trends.value = t;
  tilt.value = tl;
}

export function reloadAll(): Promise<unknown> {
  return Promise.all([loadPage(), loadSummaries()]);
}

const GAP_KEY = "historySessionGapMin";

let started = false;
/** Once a run: the stored session gap, and the reloads on a finished match. */
export function startHistory(): void {
  if (started) return;
  started = true;
  invoke("store_get", { key: GAP_KEY }).then((v) => {
    if (typeof v === "number" && v > 0) sessionGapMin.value = v;
  }).catch(() => undefined);
  listen("stats:finalized", () => void reloadAll());
}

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
