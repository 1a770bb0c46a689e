// What happens on stream: the activity feed (commands used, redemptions,
// earnings, raffle wins), the viewer counts, every chat action's outcome as
// it arrives, and the effects with their panic switch and test fires.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { action } from "../../ui/action";
import { askConfirm } from "../../ui/confirm";
import { capitalised, formatDateTime, formatMoney, formatNumber } from "../../ui/format";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { Badge, Facts, Outcome, Section } from "../../ui/parts";
import { resource } from "../../ui/resource";
import { FailureText } from "../../ui/failure_text";
import { streamingConfig } from "./config";
import { currencyName } from "./templates";
import { betReason } from "../betting/model";
import type { ActionResult, ActivityItem, EffectsStatus, JournalRow, PlatformViewers } from "../../commands";
import { actionLine, noteReport } from "./results";
import { EFFECTS_GATE, EffectsOffNote, effectsOff } from "./effects_switch";
import { RewardsView } from "./rewards";

const FEED_MAX = 200;
const RESULTS_MAX = 50;
export const feed = signal<ActivityItem[]>([]);
const viewers = signal<{ twitch?: PlatformViewers; kick?: PlatformViewers }>({});
// The reads at start; each view says when its own failed.
const feedRead = resource<ActivityItem[]>(() => invoke("streaming_recent_activity", { args: { limit: FEED_MAX } }),
  { eager: false });
const viewersRead = resource<{ twitch?: PlatformViewers; kick?: PlatformViewers }>(
  async () => (viewers.value = await invoke("streaming_viewer_counts")), { eager: false });
const effectsRead = resource<EffectsStatus>(
  async () => (effects.value = await invoke("streaming_effects_status")), { eager: false });
export const results = signal<(ActionResult & { at: number })[]>([]);
const effects = signal<EffectsStatus | null>(null);

// The ledger's journal: every bet, payout, refund, grant, prize and priced
// command, read from stats.db (so it survives a restart) and read again
// when something moves the viewers' currency.
export const journal = resource<JournalRow[]>(() => invoke("streaming_ledger_journal"), { eager: false });
let journalTimer: ReturnType<typeof setTimeout> | null = null;
function rereadJournal() {
  if (journalTimer) return;
  journalTimer = setTimeout(() => {
    journalTimer = null;
    void journal.reload();
  }, 300);
}

/** What a journal movement was, in words. */
export function movement(r: JournalRow): string {
  const reason = r.reason;
  if (reason.startsWith("bet:")) return betReason(reason.slice(4), r.ts);
  switch (reason) {
    case "bet-win": return "won a bet";
    case "bet-refund": return "bet refunded";
    case "admin": return r.delta >= 0 ? "grant by the streamer" : "taken by the streamer";
    case "admin-set": return "balance set by the streamer";
    case "raffle": return "raffle prize";
    case "raffle-test": return "test raffle prize (a test from the window)";
    case "refund": return "command refunded";
  }
  return r.delta < 0 ? "used " + (reason.startsWith("!") ? reason : "!" + reason) : "earned (" + reason + ")";
}

export function startActivity(): void {
  for (const e of ["streaming:activity", "streaming:bet_state", "streaming:notify", "streaming:raffle_result"]) listen(e, rereadJournal);
  void journal.load();
  listen("streaming:activity", (item) => (feed.value = [item, ...feed.value].slice(0, FEED_MAX)));
  listen("streaming:activity_reset", () => (feed.value = []));
  listen("streaming:viewer_count", (v) => (viewers.value = { ...viewers.value, ...v }));
  listen("streaming:action_result", (r) => {
    noteReport(r);
    results.value = [{ ...r, at: Date.now() / 1000 }, ...results.value].slice(0, RESULTS_MAX);
  });
  listen("overlay:effects_status", (s) => (effects.value = s));
  void readFeed();
  void viewersRead.load();
  void effectsRead.load();
}

async function readFeed(): Promise<void> {
  await feedRead.load();
  const items = feedRead.value.value;
  if (feedRead.state.value !== "ready" || !items) return;
  // events that came while the list was read stay on top
  const known = new Set(feed.value.map((i) => i.ts + i.user + i.effect));
  feed.value = [...feed.value, ...items.filter((i) => !known.has(i.ts + i.user + i.effect))].slice(0, FEED_MAX);
}

const SOURCE: Record<string, string> = { command: "used", redemption: "redeemed", earn: "earned" };
/** What a feed item was, in words: "used Confetti burst", "won a raffle". */
function feedWhat(i: Pick<ActivityItem, "source" | "effect">): string {
  // A raffle's item names the win itself ("Raffle win", "Test raffle win").
  if (i.source === "raffle") return /^test/i.test(i.effect) ? "won a test raffle" : "won a raffle";
  return (SOURCE[i.source] ?? i.source) + " " + i.effect;
}

const resetAction = action();
function Feed() {
  const reset = resetAction;
  return (
    <Section title="Activity" id="activity" wide>
      <ReadFailure of={feedRead} what="the recent activity" id="activity-read-failed" />
      {feed.value.length === 0 ? <p class="detail" id="activity-empty">Nothing yet: commands used in chat, redemptions, earnings and raffle wins show here as they happen.</p> : (
        <table class="list" id="activity-feed">
          <thead><tr><th>When</th><th>Viewer</th><th>What</th><th>Price</th></tr></thead>
          <tbody>{feed.value.map((i, n) => (
            <tr key={i.ts + ":" + n}>
              <td>{formatDateTime(i.ts)}</td>
              <td class="user"><bdi>{i.user}</bdi> <span class="detail">{i.platform}</span></td>
              <td class="effect">{feedWhat(i)}</td>
              <td>{i.price ? formatMoney(i.price, i.currency) : "–"}</td>
            </tr>
          ))}</tbody>
        </table>
      )}
      <p class="actions">
        <button type="button" id="activity-reset" disabled={reset.busy.value || feed.value.length === 0}
          onClick={async () => (await askConfirm({ question: "Clear the activity feed? The " + currencyName.value + " moved stay in the ledger.", confirm: "Clear the feed", danger: true })) && reset.run(() => invoke("streaming_reset_activity"), () => "The feed is cleared.")}>
          Clear the feed</button>
      </p>
      <Outcome of={reset} />
    </Section>
  );
}

function Journal() {
  return (
    <Section title={capitalised(currencyName.value) + " moved"} id="coins-moved" wide>
      <Loaded of={journal} what="the ledger's movements" id="journal">
        {(rows) => rows.length === 0 ? <p class="detail" id="journal-empty">Nothing yet: bets, payouts, refunds, grants, raffle prizes and priced commands show here as they happen, and stay after a restart.</p> : (
          <table class="list" id="journal-rows">
            <thead><tr><th>When</th><th>Viewer</th><th>What</th><th>{capitalised(currencyName.value)}</th></tr></thead>
            <tbody>{rows.map((r, n) => (
              <tr key={r.ts + ":" + n} data-reason={r.reason} class={r.reason === "raffle-test" ? "test" : ""}>
                <td>{formatDateTime(r.ts)}</td>
                <td class="user"><bdi>{r.display}</bdi> <span class="detail">{r.platform}</span></td>
                <td class="what">{movement(r)}</td>
                <td class="delta">{(r.delta > 0 ? "+" : "") + formatNumber(r.delta)}</td>
              </tr>
            ))}</tbody>
          </table>
        )}
      </Loaded>
    </Section>
  );
}

function Viewers() {
  const v = viewers.value;
  const show = (p?: PlatformViewers) => !p || !p.connected ? "not connected" : !p.live ? "offline" : (p.count ?? 0) + " watching";
  return (
    <Section title="Viewers" id="viewers">
      <ReadFailure of={viewersRead} what="the viewer counts" />
      <Facts rows={[["Twitch", <span id="viewers-twitch">{show(v.twitch)}</span>], ["Kick", <span id="viewers-kick">{show(v.kick)}</span>]]} />
    </Section>
  );
}

function Results() {
  return (
    <Section title="Chat actions" id="action-results">
      {results.value.length === 0 ? <p class="detail">Each message, clip, poll and prediction the program sends shows its outcome here.</p> : (
        <ul class="plain" id="action-results-list">
          {results.value.map((r, i) => {
            const line = actionLine(r);
            return (
              <li key={r.at + ":" + i} class={r.ok ? "ok" : "failed"}>
                <span class="when detail">{formatDateTime(r.at)}</span>{" "}
                <span class="what">{(r.ok ? "✓ " : "✗ ") + line.text}</span>
                {r.ok ? null : <FailureText error={r.detail || "It was refused."} />}
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

const effectsAction = action();
function Effects() {
  const run = effectsAction;
  const [spec, setSpec] = useState("");
  const s = effects.value;
  const specs = streamingConfig.value?.effects.specs ?? [];
  useEffect(() => { if (!spec && specs.length) setSpec(specs[0]!.id); }, [specs.length]);
  return (
    <Section title="Effects" id="effects">
      <ReadFailure of={effectsRead} what="whether effects play" />
      {s ? (
        <p>{s.panic ? <Badge tone="bad" id="effects-state">Stopped by the panic switch</Badge>
          : effectsOff() ? <Badge tone="idle" id="effects-state">Off</Badge>
          : s.suspended ? <Badge tone="warn" id="effects-state">Paused ({s.reason ?? "paused"})</Badge>
            : <Badge tone="good" id="effects-state">{s.calm ? "On, calm mode" : "On"}</Badge>}</p>
      ) : <p class="detail">Reading the effects' state…</p>}
      <EffectsOffNote id="effects-off" setUp what={EFFECTS_GATE.charAt(0).toUpperCase() + EFFECTS_GATE.slice(1) + " do not run"} />
      <p class="actions">
        <button type="button" id="effects-panic" class={s && s.panic ? "" : "danger"} disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_effects_panic", { args: { on: !(s && s.panic) } }),
            () => (s && s.panic ? "Effects may play again." : "Every effect is stopped until you switch this off."))}>
          {s && s.panic ? "Let effects play again" : "Panic: stop every effect"}</button>
      </p>
      <p class="row">
        <select id="effect-spec" aria-label="Effect" value={spec} onChange={(e) => setSpec(e.currentTarget.value)} disabled={specs.length === 0}>
          {specs.map((x) => <option key={x.id} value={x.id}>{x.label || x.id}</option>)}
        </select>
        <button type="button" id="effect-test" disabled={run.busy.value || !spec}
          onClick={() => run.run(() => invoke("streaming_effect_test_fire", { args: { specId: spec } }), () => "The effect plays on the OBS page.")}>
          Test the effect</button>
        <button type="button" id="obs-test-effect" disabled={run.busy.value}
          onClick={() => run.run(() => invoke("obs_send_test_effect"), () => "A test effect was sent to the OBS page.")}>
          Send a test to OBS</button>
      </p>
      <Outcome of={run} id="effects-outcome" />
    </Section>
  );
}

export function ActivityView() {
  return (
    <div class="cards">
      <Feed />
      <Journal />
      <Viewers />
      <Effects />
      <RewardsView />
      <Results />
    </div>
  );
}
