// Match sync: the source and its status, a test, fetching the recent
// matches and back-filling older ones, and the share-code walk, with the
// progress and outcome the program reports.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { ShareCodeProgress, ShareCodeWalkStatus, SyncStatus } from "../../commands";
import { action } from "../../ui/action";
import { errorText } from "../../errors";
import { formatDateTime } from "../../ui/format";
import { Facts, Outcome, Section } from "../../ui/parts";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { reloadAll } from "./model";
import { failedRun, syncDoneText, type Told, walkDoneText } from "./sync_text";
import { FailureText } from "../../ui/failure_text";
import { readSteamKeys, type SteamKeys, WHERE_STEAM } from "./steam";
import { once } from "../../ui/once";

export const RECENT_LIMIT = 8;
export const BACKFILL_LIMIT = 100;

const status = resource<SyncStatus>(() => invoke("sync_get_status"), { eager: false });
const blocked = resource<boolean>(() => invoke("gc_sync_blocked"), { eager: false });
// The source chosen, as stored.
const source = resource<string>(async () => ((await invoke("store_get", { key: "syncSource" })) === "gc" ? "gc" : "disconnected"),
  { eager: false });
const syncing = signal(false);
const syncProgress = signal<{ done: number; total: number } | null>(null);
const syncOutcome = signal<Told | null>(null);
const walk = resource<ShareCodeWalkStatus>(() => invoke("sharecode_walk_status"), { eager: false });
const walkProgress = signal<ShareCodeProgress | null>(null);
const walkOutcome = signal<Told | null>(null);
const keys = resource<SteamKeys>(readSteamKeys, { eager: false });
const sourceSet = action();
const test = action();
const walkStart = action();

function loadStatus(): Promise<unknown> {
  return Promise.all([status, blocked, walk, source, keys].map((r) => r.load()));
}


// The last failed look-up of newer matches of the back-fill running now.
let walkLookupError: string | null = null;

export const startSync = once(() => {
  listen("sync:progress", (p) => {
    syncing.value = true;
    syncProgress.value = { done: p.done, total: p.total };
  });
  listen("sync:complete", (r) => {
    syncing.value = false;
    syncProgress.value = null;
    syncOutcome.value = syncDoneText(r.inserted, r.skipped);
    status.set(r.status);
    void reloadAll();
  });
  listen("sync:error", (e) => {
    syncing.value = false;
    syncProgress.value = null;
    syncOutcome.value = failedRun(errorText(e.reason));
  });
  listen("sharecode:progress", (p) => (walkProgress.value = p));
  listen("sharecode:error", (e) => {
    walkLookupError = e;
    walkOutcome.value = failedRun(walkLookupError);
  });
  listen("sharecode:complete", (s) => {
    walkProgress.value = null;
    walk.set(s);
    walkOutcome.value = walkDoneText(s, walkLookupError);
    walkLookupError = null;
    void reloadAll();
  });
});

async function runSync(limit: number, backfill: boolean): Promise<void> {
  syncing.value = true;
  syncOutcome.value = null;
  syncProgress.value = { done: 0, total: 0 };
  try {
    const r = await (backfill ? invoke("sync_backfill_matches", { limit }) : invoke("sync_recent_matches", { limit }));
    status.set(r.status);
    syncOutcome.value = syncDoneText(r.inserted, r.skipped);
    void reloadAll();
  } catch (e) {
    syncOutcome.value = failedRun(errorText(e));
  } finally {
    syncing.value = false;
    syncProgress.value = null;
  }
}

function Progress(props: { id: string; done: number; total: number; label: string }) {
  return (
    <p class="row">
      {props.total > 0 ? <progress id={props.id} max={props.total} value={props.done} aria-label={props.label} />
        : <progress id={props.id} aria-label={props.label} />}
      <span class="detail" id={props.id + "-text"}>{props.label}{props.total > 0 ? ": " + props.done + " of " + props.total : props.done > 0 ? ": " + props.done : "…"}</span>
    </p>
  );
}

function Said(props: { id: string; of: Told | null }) {
  const t = props.of;
  return (
    <div id={props.id} class={"outcome" + (t?.failed ? " failed" : t?.nothing ? " nothing" : "")} role="status" aria-live="polite">
      {t?.text ? <p class="said">{t.text}</p> : null}
      {(t?.failures ?? []).map((f, i) => (
        <div class="said-failure" key={i}>
          {f.lead ? <p class="lead">{f.lead}</p> : null}
          <FailureText error={f.error} />
        </div>
      ))}
    </div>
  );
}

function Source() {
  return (
    <Section title="Match sync" id="sync">
      <Loaded of={source} what="the sync source" id="sync-source-read">{(chosen) => (
      <label class="block">Source
        <select id="sync-source" value={chosen} onChange={(e) => {
          const v = e.currentTarget.value;
          void sourceSet.run(() => invoke("sync_set_source", { source: v }), () => { source.set(v); void loadStatus(); return v === "gc" ? "Syncing from the Game Coordinator." : "Sync is off."; });
        }}>
          <option value="disconnected">Not connected</option>
          <option value="gc">The Game Coordinator, through the sync helper</option>
        </select>
      </label>)}</Loaded>
      <Outcome of={sourceSet} />
      <Loaded of={status} what="the sync's state" id="sync-status">{(s) => <>
      <Facts rows={[
        ["State", <span id="sync-state" class={s.gcProtocolOk ? "ok" : "failed"}>{s.message}</span>],
        ["Last synced match", formatDateTime(s.lastSyncTime)],
        ["Synced matches", String(s.matchesBackfilled)],
        ["Sync helper", s.helperVersion ?? "–"],
      ]} />
      {!s.gcProtocolOk && /helper/i.test(s.message)
        ? <p class="detail" id="sync-helper-missing">The sync helper is not installed beside the program; reinstall Qivo to get it back.</p> : null}
      {source.value.value === "disconnected" ? <p class="detail">Choose the Game Coordinator above to sync your matches.</p> : null}
      </>}</Loaded>
      <Loaded of={blocked} what="whether the Game Coordinator is free">{(b) => b
        ? <p class="detail" id="sync-blocked">A sync can't run now: the Game Coordinator is in use (CS2 is starting or a capture is running).</p> : null}</Loaded>
      <p class="actions">
        <button type="button" id="sync-test" disabled={test.busy.value}
          onClick={() => test.run(() => invoke("sync_test_connection"), (r) => {
            // The test answers with the source's state: anything but connected is its failure.
            if (r.state !== "connected") throw new Error(r.message);
            return r.message;
          })}>Test connection</button>
        <button type="button" id="sync-recent" disabled={syncing.value} onClick={() => runSync(RECENT_LIMIT, false)}>Sync recent matches</button>
        <button type="button" id="sync-backfill" disabled={syncing.value} onClick={() => runSync(BACKFILL_LIMIT, true)}>Back-fill older matches</button>
      </p>
      <Outcome of={test} id="test-outcome" />
      {syncing.value ? <Progress id="sync-progress" done={syncProgress.value?.done ?? 0} total={syncProgress.value?.total ?? 0} label="Syncing" /> : null}
      <Said id="sync-outcome" of={syncOutcome.value} />
    </Section>
  );
}

function Walk() {
  const w = walk.value.value;
  const k = keys.value.value;
  const missing = !k ? [] : [
    !k.apiKey ? "Steam Web API key" : "", !k.steamId ? "SteamID64" : "",
    !k.matchAuthCode ? "match-history authentication code" : "", !k.knownShareCode ? "starting share code" : "",
  ].filter((s) => s);
  const p = walkProgress.value;
  return (
    <Section title="Full history back-fill" id="walk">
      <p class="detail">Walks your match share codes through the Steam Web API and reads each match from the Game Coordinator.</p>
      {missing.length ? <p class="detail" id="walk-missing">Needs your {missing.join(", ")}: set {missing.length > 1 ? "them" : "it"} in {WHERE_STEAM}.</p> : null}
      <Loaded of={keys} what="your Steam settings">{() => null}</Loaded>
      <Loaded of={walk} what="the back-fill's state" id="walk-status">{(w) => <Facts rows={[
        ["Discovered", String(w.totalDiscovered)],
        ["Resolved · pending · failed", w.totalResolved + " · " + w.totalPending + " · " + w.totalFailed],
        ["State", w.running ? "running" : w.cs2Blocked ? "waiting for CS2 to close" : "idle"],
      ]} />}</Loaded>
      <p class="actions">
        <button type="button" id="walk-start" disabled={walkStart.busy.value || !!w?.running}
          onClick={() => { walkOutcome.value = null; walkLookupError = null; void walkStart.run(() => invoke("sharecode_start_walk"), () => "The back-fill has started."); }}>Back-fill my whole history</button>
      </p>
      <Outcome of={walkStart} id="walk-start-outcome" />
      {p ? <Progress id="walk-progress" done={p.done} total={p.total} label={p.phase === "discovering" ? "Discovering matches" : "Reading matches"} /> : null}
      <Said id="walk-outcome" of={walkOutcome.value} />
    </Section>
  );
}

export function SyncView() {
  useEffect(() => void loadStatus(), []);
  return (
    <div class="cards">
      <Source />
      <Walk />
    </div>
  );
}
