// What happens on stream: the activity feed (commands used, redemptions,
// earnings, raffle wins), the viewer counts, every chat action's outcome as
// it arrives, and the effects with their panic switch and test fires.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { action } from "../../ui/action";
import { formatUnixSeconds } from "../../ui/format";
import { Badge, Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { streamingConfig } from "./config";
import type { ActionResult, ActivityItem, EffectsStatus, PlatformViewers } from "../../commands";


const FEED_MAX = 200;
const RESULTS_MAX = 50;
export const feed = signal<ActivityItem[]>([]);
const viewers = signal<{ twitch?: PlatformViewers; kick?: PlatformViewers }>({});
export const results = signal<(ActionResult & { at: number })[]>([]);
const effects = signal<EffectsStatus | null>(null);

export function startActivity(): void {
  listen("streaming:activity", (item) => (feed.value = [item, ...feed.value].slice(0, FEED_MAX)));
  listen("streaming:activity_reset", () => (feed.value = []));
  listen("streaming:viewer_count", (v) => (viewers.value = { ...viewers.value, ...v }));
  listen("streaming:action_result", (r) => (results.value = [{ ...r, at: Date.now() / 1000 }, ...results.value].slice(0, RESULTS_MAX)));
  listen("overlay:effects_status", (s) => (effects.value = s));
  invoke("streaming_recent_activity", { args: { limit: FEED_MAX } }).then((items) => {
    // events that came while the list was read stay on top
    const known = new Set(feed.value.map((i) => i.ts + i.user + i.effect));
    feed.value = [...feed.value, ...items.filter((i) => !known.has(i.ts + i.user + i.effect))].slice(0, FEED_MAX);
  }, () => {});
  invoke("streaming_viewer_counts").then((v) => (viewers.value = v), () => {});
  invoke("streaming_effects_status").then((s) => (effects.value = s), () => {});
}

const SOURCE: Record<string, string> = { command: "used", redemption: "redeemed", earn: "earned", raffle: "won" };

const resetAction = action();
function Feed() {
  const reset = resetAction;
  return (
    <Section title="Activity" id="activity" wide>
      {feed.value.length === 0 ? <p class="detail" id="activity-empty">Nothing yet: commands used in chat, redemptions, earnings and raffle wins show here as they happen.</p> : (
        <table class="list" id="activity-feed">
          <thead><tr><th>When</th><th>Viewer</th><th>What</th><th>Price</th></tr></thead>
          <tbody>{feed.value.map((i, n) => (
            <tr key={i.ts + ":" + n}>
              <td>{formatUnixSeconds(i.ts)}</td>
              <td class="user">{i.user} <span class="detail">{i.platform}</span></td>
              <td class="effect">{(SOURCE[i.source] ?? i.source) + " " + i.effect}</td>
              <td>{i.price ? i.price + " " + i.currency : "–"}</td>
            </tr>
          ))}</tbody>
        </table>
      )}
      <p class="actions">
        <button type="button" id="activity-reset" disabled={reset.busy.value || feed.value.length === 0}
          onClick={async () => (await askConfirm({ question: "Clear the activity feed?", confirm: "Clear the feed", danger: true })) && reset.run(() => invoke("streaming_reset_activity"), () => "The feed is cleared.")}>
          Clear the feed</button>
      </p>
      <Outcome of={reset} />
    </Section>
  );
}

function Viewers() {
  const v = viewers.value;
  const show = (p?: PlatformViewers) => !p || !p.connected ? "not connected" : !p.live ? "offline" : (p.count ?? 0) + " watching";
  return (
    <Section title="Viewers" id="viewers">
      <Facts rows={[["Twitch", <span id="viewers-twitch">{show(v.twitch)}</span>], ["Kick", <span id="viewers-kick">{show(v.kick)}</span>]]} />
    </Section>
  );
}

function Results() {
  return (
    <Section title="Chat actions" id="action-results">
      {results.value.length === 0 ? <p class="detail">Each message, clip, poll and prediction the program sends shows its outcome here.</p> : (
        <ul class="plain" id="action-results-list">
          {results.value.map((r, i) => (
            <li key={r.at + ":" + i} class={r.ok ? "ok" : "failed"}>
              {(r.ok ? "✓ " : "✗ ") + r.kind + " on " + r.platform + (r.event ? " (" + r.event + ")" : "") + (r.detail ? ": " + r.detail : "")}
            </li>
          ))}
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
      {s ? (
        <p>{s.panic ? <Badge tone="bad" id="effects-state">Stopped by the panic switch</Badge>
          : s.suspended ? <Badge tone="warn" id="effects-state">Paused ({s.reason ?? "paused"})</Badge>
            : <Badge tone="good" id="effects-state">{s.calm ? "On, calm mode" : "On"}</Badge>}</p>
      ) : <p class="detail">Reading the effects' state…</p>}
      <p class="actions">
        <button type="button" id="effects-panic" class={s && s.panic ? "" : "danger"} disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_effects_panic", { args: { on: !(s && s.panic) } }),
            () => (s && s.panic ? "Effects may play again." : "Every effect is stopped until you switch this off."))}>
          {s && s.panic ? "Let effects play again" : "Panic: stop every effect"}</button>
      </p>
      <p class="row">
        <select id="effect-spec" value={spec} onChange={(e) => setSpec(e.currentTarget.value)} disabled={specs.length === 0}>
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
      <Viewers />
      <Effects />
      <Results />
    </div>
  );
}
