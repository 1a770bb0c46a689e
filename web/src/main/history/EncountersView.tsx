// The players met: one player's shared matches and scorelines, and the
// players banned after a match with the user, which can be hidden.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { EncounterRow, JusticeSummary, ScorelineRow } from "../../commands";
import { action, nothing } from "../../ui/action";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { formatDateTime } from "../../ui/format";
import { Outcome, Section } from "../../ui/parts";
import { once } from "../../ui/once";
import { Name } from "../../ui/name";
import { resultText } from "./model";

const justice = resource<JusticeSummary>(() => invoke("encounters_justice"), { eager: false });
const hide = action();
const player = signal("");
const met = signal<{ id: string; rows: EncounterRow[]; lines: ScorelineRow[] } | null>(null);
const lookup = action();

function loadJustice(): Promise<void> {
  return justice.load();
}

export const startEncounters = once(() => {
  listen("encounters:justice", () => void loadJustice());
});

const side = (enemy: boolean | null | undefined) => (enemy == null ? "–" : enemy ? "against you" : "with you");

function Justice() {
  return (
    <Section title="Banned after playing you" id="justice" wide>
      <Loaded of={justice} what="the players banned after your matches" id="justice-read">{(j) => <>
      <p class="detail" id="justice-counts">{j.totalBannedAfter} banned after the match of {j.totalTracked} players tracked{j.lastScanAt ? " · last checked " + formatDateTime(j.lastScanAt) : ""}</p>
      {j.rows.length ? (
        <table class="list" id="justice-rows">
          <thead><tr><th>Player</th><th>Ban</th><th>Last met</th><th>Side</th><th>Matches</th><th></th></tr></thead>
          <tbody>{j.rows.map((r) => (
            <tr key={r.steamId64} data-id={r.steamId64}>
              <td><Name text={r.persona} fallback={r.steamId64} /></td>
              <td>{[r.vacBanned ? "VAC" : "", r.gameBans ? r.gameBans + " game ban" + (r.gameBans > 1 ? "s" : "") : ""].filter((s) => s).join(", ") || "–"}
                {r.daysSinceLastBan != null ? " · " + r.daysSinceLastBan + " d ago" : ""}</td>
              <td>{formatDateTime(r.lastSeenAt)}{r.lastMap ? <> · <Name text={r.lastMap} /></> : ""}{r.lastResult ? " · " + resultText(r.lastResult) : ""}</td>
              <td>{side(r.lastWasEnemy)}</td>
              <td>{r.encounterCount}</td>
              <td><button type="button" class="hide" disabled={hide.busy.value}
                onClick={() => hide.run(() => invoke("encounters_dismiss", { steamId64: r.steamId64 }), () => { void loadJustice(); return "Hidden."; })}>Hide</button></td>
            </tr>
          ))}</tbody>
        </table>
      ) : <p class="detail" id="justice-empty">Nobody you played with has been banned since.</p>}
      </>}</Loaded>
      <Outcome of={hide} id="hide-outcome" />
    </Section>
  );
}

function Player() {
  const m = met.value;
  return (
    <Section title="Players met" id="encounters">
      <form class="row" onSubmit={(e) => {
        e.preventDefault();
        const id = player.value.trim();
        void lookup.run(async () => {
          if (!/^\d{17}$/.test(id)) throw new Error("A SteamID64 has 17 digits.");
          const [rows, lines] = await Promise.all([invoke("encounters_for_player", { steamId64: id }), invoke("encounters_scorelines", { steamId64: id })]);
          return { id, rows, lines };
        }, (r) => { met.value = r; return r.rows.length ? "" : nothing("You have not met this player."); }, id);
      }}>
        <label>SteamID64 <input id="encounter-id" value={player.value} inputMode="numeric" onInput={(e) => (player.value = e.currentTarget.value)} /></label>
        <button type="submit" disabled={lookup.busy.value}>Look up</button>
      </form>
      <Outcome of={lookup} about={player.value.trim()} />
      {m && m.rows.length ? (
        <table class="list" id="encounter-rows">
          <thead><tr><th>Match</th><th>Map</th><th>Side</th><th>Result</th><th>Their K / D / A</th></tr></thead>
          <tbody>{m.rows.map((r, i) => {
            const line = m.lines.find((l) => l.startedAt === r.startedAt);
            return (
              <tr key={i}><td>{formatDateTime(r.startedAt)}</td><td><Name text={r.map} /></td><td>{side(r.wasEnemy)}</td><td>{resultText(r.result ?? "")}</td>
                <td>{line ? line.kills + " / " + line.deaths + " / " + line.assists : "–"}</td></tr>
            );
          })}</tbody>
        </table>
      ) : null}
    </Section>
  );
}

export function EncountersView() {
  useEffect(() => void loadJustice(), []);
  return (
    <div class="cards">
      <Justice />
      <Player />
    </div>
  );
}
