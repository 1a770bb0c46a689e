// The match list, one match's scoreboard and rounds, the summaries, map
// statistics, trends, the tilt check and the match control.
import { signal } from "@preact/signals";
import { useEffect, useMemo } from "preact/hooks";
import { invoke } from "../../bridge";
import type { LeftOutMatch, MapStat, MatchRow, SessionSummary, TrendPoint } from "../../commands";
import { action } from "../../ui/action";
import { formatDateTime } from "../../ui/format";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import type { Resource } from "../../ui/resource";
import { FailureText } from "../../ui/failure_text";
import { Facts, Outcome, Section } from "../../ui/parts";
import { Name } from "../../ui/name";
import { Later } from "../../ui/later";
import { saveCard } from "./card";
import { LineChart } from "./chart";
import { tracked, trackingText, waiting, waitingFileFailure } from "./tracker";
import {
  alltime, chosen, kdOf, loadPage, loadSummaries, mapFilter, mapStats, page, pageCount, pageIndex,
  recordedFromText, reloadAll, resultText, scoreboardOf, scoreText, session, sessionGapMin, sessionMapStats, setSessionGap,
  tilt, trends,
} from "./model";

const pct = (v: number | null | undefined) => (v == null ? "–" : v.toFixed(1) + "%");
const num1 = (v: number | null | undefined) => (v == null ? "–" : v.toFixed(1));

/** The finished matches the statistics file did not take yet: what, when it ended, and why. */
function Waiting() {
  const list = waiting.value;
  if (list.length === 0) return null;
  return (
    <div class="outcome failed" id="history-waiting">
      <p>{list.length === 1 ? "A match is waiting to be stored in your history:" : list.length + " matches are waiting to be stored in your history:"}</p>
      <ul>{list.map((w, i) => (
        <li key={i}>{(w.map || "A match") + ", " + resultText(w.result).toLowerCase() +
          (w.scoreSelf != null && w.scoreEnemy != null ? " " + w.scoreSelf + "–" + w.scoreEnemy : "") +
          ", ended " + formatDateTime(w.endedAt) + "."}</li>
      ))}</ul>
      <FailureText error={list[0]!.reason} />
      {waitingFileFailure.value ? <p class="detail" id="history-waiting-memory">
        {"It could not be kept on disk either, so it waits only while Qivo runs: do not quit Qivo until it is stored."}
      </p> : null}
    </div>
  );
}

function MatchList() {
  const p = page.value.value;
  const last = pageCount(p) - 1;
  return (
    <Section title="Matches" id="history" wide>
      <form class="row" onSubmit={(e) => { e.preventDefault(); void loadPage(0); }}>
        <label>Map <input id="map-filter" value={mapFilter.value} placeholder="de_mirage" spellcheck={false}
          onInput={(e) => (mapFilter.value = e.currentTarget.value)} /></label>
        <button type="submit" id="map-apply">Filter</button>
        <button type="button" id="map-clear" disabled={mapFilter.value === ""}
          onClick={() => { mapFilter.value = ""; void loadPage(0); }}>All maps</button>
        <span class="detail" id="history-total">{p ? p.total + (p.total === 1 ? " match" : " matches") : ""}</span>
      </form>
      <Loaded of={page} what="the matches" id="history-page">{(p) => <>
      <table class="list matches" id="history-rows">
        <thead><tr><th>Started</th><th>Map</th><th>Mode</th><th>Result</th><th>Score</th><th>K / D / A</th><th>ADR</th><th>Rating</th></tr></thead>
        <tbody>{p.items.map((m) => (
          <tr key={m.id} data-id={m.id} class={"result-" + m.result + (chosen.value?.id === m.id ? " chosen" : "")}
            tabIndex={0} onClick={() => (chosen.value = m)}
            onKeyDown={(e) => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); chosen.value = m; } }}>
            <td>{formatDateTime(m.startedAt)}</td>
            <td class="map"><Name text={m.map} /></td>
            <td><Name text={m.mode} /></td>
            <td class="result">{resultText(m.result)}</td>
            <td class="score">{scoreText(m)}</td>
            <td>{m.kills} / {m.deaths} / {m.assists}</td>
            <td>{num1(m.adr)}</td>
            <td>{m.csRating ?? "–"}{m.csRatingDelta != null ? " (" + (m.csRatingDelta >= 0 ? "+" : "") + m.csRatingDelta + ")" : ""}</td>
          </tr>
        ))}</tbody>
      </table>
      {p.items.length === 0 && p.unreadable === 0 ? <p class="detail" id="history-empty">No matches{mapFilter.value ? " on this map" : " yet"}.</p> : null}
      {p.unreadable > 0 ? <div class="outcome failed" id="history-unreadable">
        <p>{(p.unreadable === 1 ? "One stored match on this page could not be read and is" : p.unreadable + " stored matches on this page could not be read and are") +
          " left out of the list; the total still counts " + (p.unreadable === 1 ? "it" : "them") + ". Your statistics file may be damaged or written by another program."}</p>
        {p.unreadableReason ? <FailureText error={p.unreadableReason} /> : null}
      </div> : null}
      </>}</Loaded>
      <Waiting />
      <p class="actions pager">
        <button type="button" id="page-first" disabled={pageIndex.value === 0} onClick={() => loadPage(0)}>« First</button>
        <button type="button" id="page-prev" disabled={pageIndex.value === 0} onClick={() => loadPage(pageIndex.value - 1)}>‹ Newer</button>
        <span id="page-of">Page {pageIndex.value + 1} of {last + 1}</span>
        <button type="button" id="page-next" disabled={pageIndex.value >= last} onClick={() => loadPage(pageIndex.value + 1)}>Older ›</button>
        <button type="button" id="page-last" disabled={pageIndex.value >= last} onClick={() => loadPage(last)}>Last »</button>
      </p>
    </Section>
  );
}

const cardSave = action();

function Rounds(props: { rounds: { kills: number; died: boolean }[] }) {
  return (
    <span class="rounds">{props.rounds.map((r, i) => (
      <span key={i} class={"round" + (r.died ? " died" : "") + (r.kills > 0 ? " k" + Math.min(r.kills, 5) : "")}
        title={"Round " + (i + 1) + ": " + r.kills + (r.kills === 1 ? " kill" : " kills") + (r.died ? ", died" : "")}>
        {r.kills > 0 ? r.kills : ""}</span>
    ))}</span>
  );
}

/** The rounds a match lasted (its score's, when it is known), with the split and where the recording began. */
function roundsText(m: MatchRow): string {
  const from = recordedFromText(m);
  const tail = from ? ", " + from : "";
  if (m.scoreSelf != null && m.scoreEnemy != null)
    return (m.scoreSelf + m.scoreEnemy) + " (" + m.scoreSelf + " won · " + m.scoreEnemy + " lost)" + tail;
  const played = m.roundsPlayed ?? 0;
  return played > 0 ? played + tail : from || "–";
}

function MatchView(props: { m: MatchRow }) {
  const m = props.m;
  const board = scoreboardOf(m);
  const teams = board ? [...new Set(board.map((p) => p.team))] : [];
  const ownTeam = board?.find((p) => p.isSelf)?.team;
  teams.sort((a, b) => (a === ownTeam ? -1 : b === ownTeam ? 1 : a - b));
  return (
    <Section title="Match" id="match" wide>
      <div class="scoreline">
        <span class="map"><Name whole text={m.map} fallback="Unknown map" /></span>
        <span class="score" id="match-score">{scoreText(m)}</span>
        <span id="match-result">{resultText(m.result)}</span>
        <span class="detail"><Name whole text={m.mode} /> · {formatDateTime(m.startedAt)}{m.region ? <> · <Name whole text={m.region} /></> : ""} · from {m.source}</span>
      </div>
      <Facts rows={[
        ["K / D / A", m.kills + " / " + m.deaths + " / " + m.assists + " (K/D " + kdOf(m).toFixed(2) + ")"],
        ["ADR · HS", num1(m.adr) + " · " + pct(m.hsPct)],
        ["MVPs · score", m.mvps + " · " + m.score],
        ["Rounds", <span id="match-rounds">{roundsText(m)}</span>],
        ["Rating", m.csRating != null
          ? m.csRating + (m.csRatingDelta != null ? " (" + (m.csRatingDelta >= 0 ? "+" : "") + m.csRatingDelta + ")" : "") +
            (m.csRatingSource ? " · " + m.csRatingSource : "") + (m.ratingExact === false ? " · estimated" : "")
          : "–"],
      ]} />
      {m.unreadableFigures ? <p class="detail" id="match-unreadable">{"The game sent your " + m.unreadableFigures +
        " in this match as figures no match can hold, so they are not stored and the match is left out of your totals."}</p> : null}
      {board ? teams.map((team) => (
        <table class="list scoreboard" key={team}>
          <thead><tr><th>{team === ownTeam ? "Your team" : "Opponents"}</th><th>K</th><th>D</th><th>A</th><th>HS</th><th>MVP</th><th>Score</th><th>Rounds</th></tr></thead>
          <tbody>{board.filter((p) => p.team === team).sort((a, b) => b.score - a.score).map((p) => (
            <tr key={p.steamId64 || p.accountId} class={p.isSelf ? "self" : ""}>
              <td class="player"><Name whole text={p.name} fallback={p.steamId64 || String(p.accountId)} /></td>
              <td>{p.kills}</td><td>{p.deaths}</td><td>{p.assists}</td><td>{p.hsKills}</td><td>{p.mvps}</td><td>{p.score}</td>
              <td>{p.rounds && p.rounds.length ? <Rounds rounds={p.rounds} /> : "–"}</td>
            </tr>
          ))}</tbody>
        </table>
      )) : m.scoreboardUnreadable ? <p class="detail" id="no-scoreboard">
        This match has a stored scoreboard, but it could not be read, so it is not shown. It stays stored as it is; a match sync may store a readable one.
      </p> : <p class="detail" id="no-scoreboard">{m.source === "gsi"
        ? "Recorded from the game's posts: your own figures above. The other players' scoreboard comes with a match sync."
        : "This match has no stored scoreboard."}</p>}
      <p class="actions">
        <button type="button" id="card-save" disabled={cardSave.busy.value || !m.endedAt && m.result === ""}
          onClick={() => cardSave.run(() => saveCard(m), (path) => "Saved to " + path, String(m.id))}>Save the match card as PNG</button>
        <button type="button" onClick={() => (chosen.value = null)}>Close</button>
      </p>
      <Outcome of={cardSave} about={String(m.id)} id="card-outcome" />
    </Section>
  );
}

/** The stored matches left out of the totals: each named, with why, then how many more. */
function LeftOut(props: { count: number; named: LeftOutMatch[] }) {
  const more = props.count - props.named.length;
  return (
    <div class="detail left-out">
      {props.named.map((m) => (
        <p key={m.id} class="left-out-match">{"The match on " + (m.map || "an unknown map") + " of " + formatDateTime(m.startedAt) +
          " is left out of these totals: " + m.reason + "."}</p>
      ))}
      {more > 0 ? <p>{props.named.length === 0
        ? (more === 1 ? "One stored match holds figures no match can hold; it is left out of these totals."
          : more + " stored matches hold figures no match can hold; they are left out of these totals.")
        : (more === 1 ? "One older match is left out as well, for the same kind of reason."
          : more + " older matches are left out as well, for the same kind of reason.")}</p> : null}
    </div>
  );
}

function Summary(props: { title: string; id: string; of: Resource<SessionSummary | null>; empty: string }) {
  return (
    <Section title={props.title} id={props.id}>
      <Loaded of={props.of} what={props.title === "All time" ? "the all-time summary" : "this session's summary"}>{(s) => s ? (
        <>
          <p class="form" aria-label="Form">{s.recentResults.map((r, i) => (
            <span key={i} class={"form-letter " + r}>{r === "win" ? "W" : r === "loss" ? "L" : "T"}</span>))}</p>
          <Facts rows={[
            ["Matches", s.matches + " (" + s.wins + " W · " + s.losses + " L · " + s.ties + " T)"],
            ["K / D / A", s.kills + " / " + s.deaths + " / " + s.assists + " (K/D " + s.kd.toFixed(2) + ")"],
            ["ADR · HS", num1(s.adr) + " · " + pct(s.hsPct)],
            ["Net", (s.netResult > 0 ? "+" : "") + s.netResult],
            ["Since", formatDateTime(s.startedAt)],
          ]} />
          {s.leftOut ? <LeftOut count={s.leftOut} named={s.leftOutMatches ?? []} /> : null}
        </>
      ) : <p class="detail">{props.empty}</p>}</Loaded>
    </Section>
  );
}

function MapTable(props: { rows: MapStat[]; id: string }) {
  if (props.rows.length === 0) return <p class="detail">No matches.</p>;
  return (
    <table class="list" id={props.id}>
      <thead><tr><th>Map</th><th>Matches</th><th>Wins</th><th>Win rate</th></tr></thead>
      <tbody>{props.rows.map((r) => (
        <tr key={r.map}><td><Name text={r.map} /></td><td>{r.matches}</td><td>{r.wins}</td><td>{pct(r.winRate)}</td></tr>))}</tbody>
    </table>
  );
}

const mapScope = signal<"all" | "session">("all");

function Maps() {
  return (
    <Section title="Maps" id="map-stats">
      <p class="row" role="radiogroup">
        <label class="check"><input type="radio" name="map-scope" checked={mapScope.value === "all"} onChange={() => (mapScope.value = "all")} /> All matches</label>
        <label class="check"><input type="radio" name="map-scope" checked={mapScope.value === "session"} onChange={() => (mapScope.value = "session")} /> This session</label>
      </p>
      <Loaded of={mapScope.value === "all" ? mapStats : sessionMapStats} what="the map statistics">{(rows) => <MapTable rows={rows} id="map-table" />}</Loaded>
    </Section>
  );
}

function Trends() {
  return (
    <Section title="Trends" id="trends">
      <Loaded of={trends} what="the trends">{(points) => <TrendChart points={points} />}</Loaded>
    </Section>
  );
}

function TrendChart(props: { points: TrendPoint[] }) {
  const points = props.points;
  const data = useMemo(() => ({
    times: points.map((p) => p.startedAt),
    series: [
      { label: "K/D", values: points.map((p) => p.kd), colour: "#3ecf8e" },
      { label: "ADR ÷ 100", values: points.map((p) => (p.adr == null ? null : p.adr / 100)), colour: "#6aa8ff" },
    ],
  }), [points]);
  return points.length ? <LineChart id="trend-chart" title="K/D and damage over the latest matches" times={data.times} series={data.series} yFromZero />
    : <p class="detail">No matches yet.</p>;
}

function Tilt() {
  return (
    <Section title="Tilt check" id="tilt">
      <Loaded of={tilt} what="the tilt check">{(t) => t ? (
        <>
          <p id="tilt-state" class={t.tilted ? "outcome failed" : "outcome"}>{t.tilted ? "Tilted" : "You're fine"}{t.reason ? ": " + t.reason : "."}</p>
          {t.tilted && t.suggestion ? <p>{t.suggestion}</p> : null}
        </>
      ) : <p class="detail">Not enough matches yet.</p>}</Loaded>
    </Section>
  );
}

const control = action();
const mapName = signal("de_mirage");
const modeName = signal("competitive");
const roundDmg = signal(0);
const roundHs = signal(0);

function Control() {
  return (
    <Section title="Match control" id="match-control">
      {tracked.value ? <>
        <p class="detail" id="tracking">{trackingText(tracked.value)[0]}</p>
        {trackingText(tracked.value).slice(1).map((line, i) => <p key={i} class="detail tracking-missing">{line}</p>)}
        {tracked.value.failure ? <div class="outcome failed"><FailureText error={tracked.value.failure} /></div> : null}
      </> : <p class="detail" id="tracking">Matches are recorded from the game's posts; these controls drive a match by hand.</p>}
      <div class="row">
        <label>Map <input id="begin-map" value={mapName.value} onInput={(e) => (mapName.value = e.currentTarget.value)} /></label>
        <label>Mode <input id="begin-mode" value={modeName.value} onInput={(e) => (modeName.value = e.currentTarget.value)} /></label>
        <label>New session after <input type="number" id="session-gap" min={1} value={sessionGapMin.value}
          onChange={(e) => {
            const v = Math.round(Number(e.currentTarget.value));
            if (v >= 1) void control.run(() => setSessionGap(v), () => "A new session starts after " + v + " min without a match.");
          }} /> min idle</label>
      </div>
      <p class="actions">
        <button type="button" id="match-begin" disabled={control.busy.value}
          onClick={() => control.run(() => invoke("stats_begin_match", { map: mapName.value, mode: modeName.value, sessionGapMs: sessionGapMin.value * 60000 }),
            (id) => "Match begun in session " + id + ".")}>Begin match</button>
        <button type="button" id="match-abandon" disabled={control.busy.value}
          onClick={() => control.run(() => invoke("stats_abandon_match"), () => "The match in progress is dropped.")}>Abandon match</button>
      </p>
      <div class="row">
        <label>Round damage <input type="number" id="round-dmg" min={0} value={roundDmg.value} onInput={(e) => (roundDmg.value = Number(e.currentTarget.value) || 0)} /></label>
        <label>Headshot kills <input type="number" id="round-hs" min={0} value={roundHs.value} onInput={(e) => (roundHs.value = Number(e.currentTarget.value) || 0)} /></label>
        <button type="button" id="round-won" disabled={control.busy.value}
          onClick={() => control.run(() => invoke("stats_record_round", { won: true, roundDmg: roundDmg.value, roundHs: roundHs.value }), () => "Round won recorded.")}>Round won</button>
        <button type="button" id="round-lost" disabled={control.busy.value}
          onClick={() => control.run(() => invoke("stats_record_round", { won: false, roundDmg: roundDmg.value, roundHs: roundHs.value }), () => "Round lost recorded.")}>Round lost</button>
      </div>
      <p class="actions">
        <button type="button" id="session-new" disabled={control.busy.value}
          onClick={() => control.run(() => invoke("stats_new_session"), (id) => { void loadSummaries(); return "Session " + id + " started."; })}>New session</button>
        <button type="button" id="history-clear" class="danger" disabled={control.busy.value}
          onClick={async () => {
            if (!(await askConfirm({ question: "Delete every stored match and session? This cannot be undone.", confirm: "Delete the history", danger: true }))) return;
            void control.run(() => invoke("stats_clear_history"), () => { void reloadAll(); return "The match history is cleared."; });
          }}>Clear history…</button>
      </p>
      <Outcome of={control} id="control-outcome" />
    </Section>
  );
}

export function MatchesView() {
  // Read at the first opening; the figures then follow the finished matches,
  // the syncs and the steps taken here, so opening the view again reads only
  // the session, which ends by the clock.
  useEffect(() => void (page.state.value === "idle" ? reloadAll() : session.load()), []);
  return (
    <div class="cards">
      <MatchList />
      {chosen.value ? <MatchView m={chosen.value} /> : null}
      {/* Below the list: drawn once the list is on the screen. */}
      <Later height={900}>
        <Summary title="This session" id="session" of={session} empty="No session in progress." />
        <Summary title="All time" id="alltime" of={alltime} empty="No matches yet." />
        <Tilt />
        <Maps />
        <Trends />
        <Control />
      </Later>
    </div>
  );
}
