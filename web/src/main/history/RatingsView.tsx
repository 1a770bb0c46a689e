// The Premier rating over time with its sources, what a win or a defeat
// typically moves it by, the seasons and the equipped pins.
import { signal } from "@preact/signals";
import { useEffect, useMemo } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { EquippedPins, JsonObject, OwnSeasonsView, RankTimeline, RatingStakes, SeasonHeader } from "../../commands";
import { action, nothing } from "../../ui/action";
import { formatDateTime, plural } from "../../ui/format";
import { memberLabel, memberValue } from "../../ui/record";
import { Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { LineChart } from "./chart";
import { once } from "../../ui/once";
import { Name } from "../../ui/name";
import { resultText } from "./model";

export const TIMELINE_LIMIT = 500;

const timeline = resource<RankTimeline>(() => invoke("rank_timeline", { limit: TIMELINE_LIMIT }), { eager: false });
const stakes = resource<RatingStakes>(() => invoke("stats_rating_stakes"), { eager: false });
const seasons = resource<SeasonHeader[]>(() => invoke("premier_seasons_meta"), { eager: false });
const coins = resource<JsonObject>(() => invoke("premier_coin_overrides"), { eager: false });
const own = signal<OwnSeasonsView | null>(null);
// Whether the last refresh to end could not read the seasons (the view then
// shows the ones read before, or none).
const readFailed = signal(false);
// The pins as last read: the event of a match sync's reading keeps them.
const pins = resource<EquippedPins | null>(() => invoke("premier_self_pins"), { eager: false });
const reject = action();
// The view's own reads of the user's seasons, and the user's refresh: each
// with its own outcome, so a read in the background never hides what the
// refresh did.
const ownLoad = action();
const ownRefresh = action();

// Every refresh that ends says so by its event. A refresh the user asked
// for that answers while it still reads waits for that event, which may
// also come before the answer does.
let ended = 0;
let lastEnded: OwnSeasonsView | null = null;
let waitingFor: number | null = null;
export const REFRESH_WAITING = "Reading your seasons again: the list updates as soon as they are read.";

function loadRatings(): Promise<unknown> {
  return Promise.all([timeline.load(), stakes.load()]);
}

async function loadSeasons(): Promise<void> {
  await Promise.all([seasons.load(), coins.load(), pins.load()]);
  const asked = ended;
  void ownLoad.run(() => invoke("premier_own_seasons", { force: false }), (v) => {
    // A refresh that ended meanwhile is newer than this answer.
    if (ended === asked) own.value = v;
  });
}

export const startRatings = once(() => {
  listen("stats:finalized", () => void loadRatings());
  listen("premier:own-seasons-refreshed", (v) => {
    ++ended;
    lastEnded = v;
    own.value = v;
    // A refresh's event with the seasons kept from before: it could not read them.
    readFailed.value = v.status === "error" || v.freshness === "disk";
    if (waitingFor !== null && ended > waitingFor && !ownRefresh.busy.value) {
      waitingFor = null;
      // Only while the view still shows that the refresh is under way.
      if (ownRefresh.message.value === REFRESH_WAITING) void ownRefresh.run(async () => v, refreshEnded);
    }
  });
  listen("premier:self-pins", (v) => pins.set(v));
});

const signed = (v: number) => (v > 0 ? "+" : "") + v;

const SOURCE_COLOURS: Record<string, string> = { gc: "#3ecf8e", ocr: "#c9a227" };

function Timeline() {
  return (
    <Section title="Premier rating" id="rating" wide>
      <Loaded of={timeline} what="the rating timeline" id="rating-timeline">{(t) => <TimelineOf t={t} />}</Loaded>
    </Section>
  );
}

function TimelineOf(props: { t: RankTimeline }) {
  const t = props.t;
  const anchors = t.anchors;
  const data = useMemo(() => {
    const sources = [...new Set(anchors.map((a) => a.ratingSource))];
    return {
      times: anchors.map((a) => a.startedAt),
      series: [
        { label: "Rating", values: anchors.map((a) => a.csRating), colour: "#6aa8ff" },
        ...sources.map((src) => ({
          label: src === "gc" ? "Game Coordinator" : src === "ocr" ? "Scoreboard reading" : src,
          values: anchors.map((a) => (a.ratingSource === src ? a.csRating : null)),
          colour: SOURCE_COLOURS[src] ?? "#d987ff",
          points: true,
        })),
      ],
    };
  }, [anchors]);
  return (
    <>
      <p class="detail" id="rating-counts">{t.totalRated} rated from the Game Coordinator · {t.totalOcr} read from the scoreboard · {t.totalUnrated} without a rating</p>
      {t.lastReading ? <p class="detail" id="rating-last-reading">Last read from the scoreboard: {t.lastReading.rating} at the start of the <Name whole text={t.lastReading.map} /> match of {formatDateTime(t.lastReading.startedAt)} ({t.lastReading.confidence}% sure). It rates the match played before it; this match gets its own rating from the reading before your next Premier match.</p> : null}
      {anchors.length ? <LineChart id="rating-chart" title="Premier rating over time" times={data.times} series={data.series} height={260} />
        : <p class="detail" id="rating-empty">No rated Premier match yet.</p>}
      <Loaded of={stakes} what="what a match moves the rating by" id="rating-stakes">{(s) => <Facts rows={[
        ["Current", s.current != null ? s.current + (s.currentSource === "live" ? " (live)" : "") : "–"],
        ["A win", s.winMedian != null ? signed(s.winMedian) + " typically (" + plural(s.winSamples, "match", "matches") + ")" : "not enough matches"],
        ["A defeat", s.lossMedian != null ? signed(s.lossMedian) + " typically (" + plural(s.lossSamples, "match", "matches") + ")" : "not enough matches"],
      ]} />}</Loaded>
      {anchors.length ? (
        <details>
          <summary>Readings</summary>
          <table class="list" id="rating-rows">
            <thead><tr><th>Match</th><th>Map</th><th>Result</th><th>Rating</th><th>Source</th><th></th></tr></thead>
            <tbody>{anchors.slice(-30).reverse().map((a) => (
              <tr key={a.id} data-id={a.id}>
                <td>{formatDateTime(a.startedAt)}</td><td><Name text={a.map} /></td><td>{resultText(a.result)}</td>
                <td>{a.csRating}{a.csRatingDelta != null ? " (" + (a.csRatingDelta >= 0 ? "+" : "") + a.csRatingDelta + ")" : ""}{a.exact ? "" : " ≈"}</td>
                <td>{a.ratingSource}{a.confidence != null ? " · " + a.confidence + "%" : ""}</td>
                <td>{a.ratingSource === "ocr" ? (
                  <button type="button" class="reject" disabled={reject.busy.value} onClick={async () => {
                    if (!(await askConfirm({ question: "Drop the rating read from the scoreboard of this match?", confirm: "Drop the reading", danger: true }))) return;
                    void reject.run(() => invoke("rank_reject_reading", { matchId: a.id }), () => { void loadRatings(); return "The reading is dropped."; }, String(a.id));
                  }}>Wrong reading</button>) : null}</td>
              </tr>
            ))}</tbody>
          </table>
          <Outcome of={reject} id="reject-outcome" />
        </details>
      ) : null}
    </>
  );
}

/**
 * What the own seasons' read came to, in words; `failed` when the last
 * refresh could not read them and the view shows those read before.
 */
export function ownSeasonsText(o: Pick<OwnSeasonsView, "status" | "freshness" | "fetchedAt" | "refreshing">, failed = false): string {
  const when = o.fetchedAt ? formatDateTime(o.fetchedAt) : "";
  const read = o.freshness === "disk" ? "as last read" + (when ? " on " + when : "") : when ? "read " + when : "";
  let text: string;
  switch (o.status) {
    case "ok": text = failed ? "Your seasons could not be read from Leetify just now; these are " + (read || "as last read") + "."
      : "Your seasons from your Leetify profile" + (read ? ", " + read : "") + "."; break;
    case "none": text = failed ? "Your seasons could not be read from Leetify just now; when they last were, Leetify had no profile for your Steam account" + (when ? " (" + when + ")" : "") + "."
      : "Leetify has no profile for your Steam account yet" + (read ? " (" + read + ")" : "") + "."; break;
    case "no_id": text = "Qivo does not know your Steam account yet: start Steam once signed in, or play a match with Qivo running."; break;
    case "pending": text = "Your seasons are being read …"; break;
    case "error": text = "Your seasons could not be read from Leetify. Check the connection and try again with \u201cRefresh my seasons\u201d."; break;
    default: text = "–";
  }
  return o.refreshing && o.status !== "pending" ? text + " Reading them again …" : text;
}

/** The outcome of a refresh the user asked for, once it ended. */
function refreshEnded(v: OwnSeasonsView) {
  if (v.status === "no_id") return nothing("Nothing to refresh: Qivo does not know your Steam account yet.");
  if (v.status === "error") throw new Error("Your seasons could not be read from Leetify: check the connection and try again in a few minutes.");
  // The event of a refresh that could not read them, with the ones read before.
  if (v.freshness === "disk") throw new Error("Your seasons could not be read from Leetify just now, so the list shows them as last read"
    + (v.fetchedAt ? " on " + formatDateTime(v.fetchedAt) : "") + ". Check the connection and try again in a few minutes.");
  // Leetify answered that it has no profile: nothing is up to date, there is nothing to show.
  if (v.status === "none") return nothing("Leetify has no profile for your Steam account yet, so there are no seasons to show. Qivo asks again at the next refresh.");
  return "Your seasons are up to date.";
}

/** Refreshes the user's seasons; its outcome is the refresh's end, whenever that comes. */
function refreshOwn(): void {
  const asked = ended;
  waitingFor = null;
  void ownRefresh.run(() => invoke("premier_own_seasons", { force: true }), (v) => {
    if (!v.refreshing && v.status !== "pending") {
      own.value = v;
      return refreshEnded(v);
    }
    // Still reading: its event says how it ended, unless it came already.
    if (ended > asked && lastEnded) {
      own.value = lastEnded;
      return refreshEnded(lastEnded);
    }
    own.value = v;
    waitingFor = asked;
    return REFRESH_WAITING;
  });
}

/** A coin override's season: "Season 3" for a season's number, else its name in words. */
const coinSeason = (key: string) => (/^[0-9]+$/.test(key) ? "Season " + key : memberLabel(key));

function Seasons() {
  const o = own.value;
  return (
    <Section title="Premier seasons" id="seasons">
      <Loaded of={seasons} what="the seasons" id="seasons-meta">{(list) => (
        <p class="detail">{list.map((h) => "Season " + h.number + (h.completed ? " (ended)" : " (running)")).join(" · ") || "No season known yet."}</p>
      )}</Loaded>
      <Loaded of={coins} what="the season coins" id="coin-overrides-read">{(c) => {
        const coinKeys = Object.keys(c);
        return coinKeys.length ? (
          <details id="coin-overrides">
            <summary>Season coins set by Qivo's online settings ({coinKeys.length})</summary>
            <Facts rows={coinKeys.map((k) => [coinSeason(k), <span data-key={k}>{memberValue(k, c[k] ?? null)}</span>])} />
          </details>
        ) : null;
      }}</Loaded>
      <p class="actions">
        <button type="button" id="own-refresh" disabled={ownRefresh.busy.value}
          onClick={refreshOwn}>Refresh my seasons</button>
      </p>
      <Outcome of={ownRefresh} id="own-refresh-outcome" />
      <Outcome of={ownLoad} />
      {o ? (
        <>
          <p class={o.status === "error" || readFailed.value ? "outcome failed" : "detail"} id="own-seasons-state">{ownSeasonsText(o, readFailed.value)}</p>
          <table class="list" id="season-rows">
            <thead><tr><th>Season</th><th>W-L-T</th><th>Best</th><th>Last</th><th>Eligible</th></tr></thead>
            <tbody>{o.seasons.map((s) => (
              <tr key={s.season}><td>{s.season}</td><td>{s.wins}-{s.losses}-{s.ties}</td><td>{s.bestRating ?? "–"}</td><td>{s.lastRating ?? "–"}</td><td>{s.eligible ? "Yes" : "No"}</td></tr>))}</tbody>
          </table>
        </>
      ) : null}
    </Section>
  );
}

// The game names its pins by item number only in what it sends here; Qivo
// shows the number as the game's item.
const pinName = (defidx: number) => "Pin no. " + defidx;

function Pins() {
  return (
    <Section title="Equipped pins" id="pins">
      <Loaded of={pins} what="the equipped pins" id="pins-read">{(p) => p ? (
        <Facts rows={[
          ["On display", p.displayItemsDefidx.length
            ? plural(p.displayItemsDefidx.length, "pin") + ": " + p.displayItemsDefidx.map(pinName).join(", ") : "No pin"],
          ["Featured", p.featuredDisplayItemDefidx != null ? pinName(p.featuredDisplayItemDefidx) : "None"],
          ["Read", formatDateTime(p.capturedAt)],
        ]} />
      ) : <p class="detail">Not read yet: they are read from the Game Coordinator during a match sync.</p>}</Loaded>
    </Section>
  );
}

export function RatingsView() {
  useEffect(() => { void loadRatings(); void loadSeasons(); }, []);
  return (
    <div class="cards">
      <Timeline />
      <Seasons />
      <Pins />
    </div>
  );
}
