// The lens sources in OBS, for each target: the scenes they are in, the
// camera-spot takeover (its plan shown before it is applied, then applied
// and reverted), the placement over one capture device, the capture devices,
// the source refresh and the camera rebind; and the latency test.
import { signal } from "@preact/signals";
import { invoke } from "../../bridge";
import { action } from "../../ui/action";
import { plural } from "../../ui/format";
import { Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import * as conn from "../obs/connection";
import type { ObsSceneReport } from "../obs/ObsArea";
import { lenses, saveLenses, type Obj } from "./config";
import type { ApplyTakeoverResult, LensLatencyResult, TakeoverPlanScene, VideoDevice } from "../../commands";
export type { CameraCandidate, TakeoverPlanScene } from "../../commands";

type ScenesCmd = "lens_ws_scenes" | "lens_vcam_ws_scenes" | "lens_view_ws_scenes" | "lens_bridge_ws_scenes";
type ApplyScenesCmd = "lens_ws_apply_scenes" | "lens_vcam_ws_apply_scenes" | "lens_view_ws_apply_scenes" | "lens_bridge_ws_apply_scenes";
type PlanCmd = "lens_ws_takeover_plan" | "lens_vcam_ws_takeover_plan" | "lens_view_ws_takeover_plan" | "lens_bridge_ws_takeover_plan";
type ApplyCmd = "lens_ws_apply_takeover" | "lens_vcam_ws_apply_takeover" | "lens_view_ws_apply_takeover" | "lens_bridge_ws_apply_takeover";
type RevertCmd = "lens_ws_revert_takeover" | "lens_vcam_ws_revert_takeover" | "lens_view_ws_revert_takeover" | "lens_bridge_ws_revert_takeover";
type PlacementCmd = "lens_ws_apply_placement" | "lens_vcam_ws_apply_placement" | "lens_bridge_ws_apply_placement";
type DevicesCmd = "lens_ws_video_devices" | "lens_bridge_ws_video_devices";

interface Target {
  id: string;
  name: string;
  /** The takeover records' "method" in the lens settings. */
  method: string;
  scenes: ScenesCmd;
  applyScenes: ApplyScenesCmd;
  plan: PlanCmd;
  apply: ApplyCmd;
  revert: RevertCmd;
  placement?: PlacementCmd;
  devices?: DevicesCmd;
  refresh?: "lens_browser_ws_refresh";
  rebind?: "lens_vcam_ws_rebind";
  /** On the streaming PC's OBS, not this PC's. */
  streamingPc?: boolean;
}

export const TARGETS: Target[] = [
  { id: "browser", name: "Lens page in this PC's OBS", method: "browser", scenes: "lens_ws_scenes", applyScenes: "lens_ws_apply_scenes",
    plan: "lens_ws_takeover_plan", apply: "lens_ws_apply_takeover", revert: "lens_ws_revert_takeover",
    placement: "lens_ws_apply_placement", devices: "lens_ws_video_devices", refresh: "lens_browser_ws_refresh" },
  { id: "vcam", name: "Virtual camera in this PC's OBS", method: "vcam", scenes: "lens_vcam_ws_scenes", applyScenes: "lens_vcam_ws_apply_scenes",
    plan: "lens_vcam_ws_takeover_plan", apply: "lens_vcam_ws_apply_takeover", revert: "lens_vcam_ws_revert_takeover",
    placement: "lens_vcam_ws_apply_placement", devices: "lens_ws_video_devices", rebind: "lens_vcam_ws_rebind" },
  { id: "remote", name: "Remote view in the streaming PC's OBS", method: "remote", scenes: "lens_view_ws_scenes",
    applyScenes: "lens_view_ws_apply_scenes", plan: "lens_view_ws_takeover_plan", apply: "lens_view_ws_apply_takeover",
    revert: "lens_view_ws_revert_takeover", streamingPc: true },
  { id: "bridge", name: "Lens page in the streaming PC's OBS (bridge)", method: "bridge", scenes: "lens_bridge_ws_scenes",
    applyScenes: "lens_bridge_ws_apply_scenes", plan: "lens_bridge_ws_takeover_plan", apply: "lens_bridge_ws_apply_takeover",
    revert: "lens_bridge_ws_revert_takeover", placement: "lens_bridge_ws_apply_placement", devices: "lens_bridge_ws_video_devices", streamingPc: true },
];


const targetId = signal(TARGETS[0]!.id);
const report = signal<ObsSceneReport | null>(null);
const chosen = signal<Set<string>>(new Set());
const plan = signal<TakeoverPlanScene[] | null>(null);
const cameraInput = signal("");
const devices = signal<VideoDevice[] | null>(null);
const deviceId = signal("");
const applied = signal<ApplyTakeoverResult | null>(null);
const targetAction = action();

// The streaming PC's OBS, typed here for this run only (its password is never stored).
const remoteHost = signal("");
const remotePort = signal("4455");
const remotePassword = signal("");

/** The OBS the target acts on: the streaming PC's when typed, else the OBS area's. */
async function loginFor(t: Target): Promise<conn.ObsLogin> {
  if (!t.streamingPc || !remoteHost.value.trim()) return conn.login();
  const text = remotePort.value.trim();
  const n = Number(text);
  if (!/^[0-9]+$/.test(text) || n > 65535) throw new Error("The port must be a whole number from 0 to 65535.");
  return { host: remoteHost.value.trim(), port: n, password: remotePassword.value === "" ? null : remotePassword.value };
}

const target = (): Target => TARGETS.find((t) => t.id === targetId.value) ?? TARGETS[0]!;
const chosenScenes = (): string[] => (report.value ? report.value.scenes.map((s) => s.name).filter((n) => chosen.value.has(n)) : []);

/** The camera sources a plan found, each once, in the plan's order. */
export function planCameras(p: TakeoverPlanScene[]): string[] {
  const names: string[] = [];
  for (const s of p) for (const c of s.cameras) if (!names.includes(c.sourceName)) names.push(c.sourceName);
  return names;
}

/** Per scene of the plan: what the takeover would do with `camera`. */
export function planOutcome(s: TakeoverPlanScene, camera: string): { taken: boolean; staysVisible: string[] } {
  const taken = s.cameras.some((c) => c.sourceName === camera);
  const staysVisible = s.cameras.filter((c) => c.enabled && c.sourceName !== camera).map((c) => c.sourceName);
  return { taken, staysVisible };
}

// The stored takeovers of a method (records without one are the lens page's).
const methodOf = (t: Obj) => (typeof t["method"] === "string" && t["method"] ? t["method"] : "browser");
function storedTakeovers(method: string): Obj[] {
  const list = lenses()["takeovers"];
  return Array.isArray(list) ? list.filter((t: Obj) => methodOf(t) === method) : [];
}

async function remember(t: Target, r: ApplyTakeoverResult): Promise<void> {
  const scenes = r.scenes.map((s) => s.scene);
  await saveLenses((l) => {
    const kept = (Array.isArray(l["takeovers"]) ? l["takeovers"] : []).filter((x: Obj) => methodOf(x) !== t.method || !scenes.includes(x["scene"]));
    l["takeovers"] = [...kept, ...r.scenes.map((s) => ({
      scene: s.scene, cameraOwner: s.cameraOwner, cameraItemId: s.cameraItemId, cameraName: s.cameraName,
      lensItemId: s.lensItemId, createdInput: r.lensInputCreated, cameraPriorDeactivate: r.cameraPriorDeactivate, method: t.method,
    }))];
    const guards = (Array.isArray(l["deviceGuards"]) ? l["deviceGuards"] : []).filter((g: Obj) => g["method"] !== t.method);
    l["deviceGuards"] = [...guards, ...r.deviceGuards.map((g) => ({ method: t.method, inputName: g.input, priorDeactivate: g.priorDeactivate }))];
  });
}

function appliedText(r: ApplyTakeoverResult): string {
  const parts = ["The lens now covers “" + (r.cameraName || "the camera") + "” in " + plural(r.scenes.length, "scene") + "."];
  if (r.skippedScenes.length) parts.push("Skipped (no such camera): " + r.skippedScenes.join(", ") + ".");
  if (r.failedScenes.length) parts.push("Failed: " + r.failedScenes.join(", ") + ".");
  if (r.stillVisibleIn.length) parts.push("The camera still shows in " + r.stillVisibleIn.join(", ") + ".");
  if (r.deviceHolders.length) parts.push("Still holding the camera device: " + r.deviceHolders.map((h) => h.input + " in " + h.scene).join(", ") + ".");
  return parts.join(" ");
}

async function readScenes() {
  const t = target();
  const r = await invoke(t.scenes, { args: await loginFor(t) });
  report.value = r;
  chosen.value = new Set(r.scenes.filter((s) => s.hasSource).map((s) => s.name));
  plan.value = null;
  return r;
}

function PlanTable(props: { plan: TakeoverPlanScene[] }) {
  const camera = cameraInput.value;
  return (
    <table class="list" id="takeover-plan">
      <thead><tr><th>Scene</th><th>Camera items</th><th>Lens item</th><th>With “{camera || "–"}” taken over</th></tr></thead>
      <tbody>
        {props.plan.map((s) => {
          const o = planOutcome(s, camera);
          return (
            <tr key={s.scene} data-scene={s.scene}>
              <td>{s.scene}</td>
              <td>{s.cameras.length === 0 ? <span class="detail">none</span> : (
                <ul class="plain">{s.cameras.map((c) => (
                  <li key={c.sceneItemId}>{c.sourceName}{c.group ? " (in " + c.group + ")" : ""} · {c.enabled ? "shown" : "hidden"}
                    {c.width !== null && c.height !== null ? " · " + Math.round(c.width) + "×" + Math.round(c.height) : ""}
                    {c.deviceName ? " · " + c.deviceName : ""}</li>
                ))}</ul>
              )}</td>
              <td>{s.lensItem ? (s.lensItem.enabled ? "there, shown" : "there, hidden") : "none yet"}</td>
              <td class="plan-outcome">{o.taken ? "the lens covers it" : "skipped: no such camera"}
                {o.staysVisible.length ? "; stays visible: " + o.staysVisible.join(", ") : ""}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function TargetsCard() {
  const t = target();
  const r = report.value;
  const p = plan.value;
  const stored = storedTakeovers(t.method);
  const run = targetAction.run;
  return (
    <Section title="Lens source in OBS" id="lens-targets" wide>
      <p>Qivo talks to this PC's OBS with the connection of the OBS area. Choose where the lens picture goes, pick the scenes, and let it take the webcam's spot.</p>
      <label class="block">Target
        <select id="lens-target" value={targetId.value} onChange={(e) => {
          targetId.value = e.currentTarget.value;
          report.value = null;
          plan.value = null;
          devices.value = null;
          applied.value = null;
        }}>
          {TARGETS.map((x) => <option key={x.id} value={x.id}>{x.name}</option>)}
        </select>
      </label>
      {t.streamingPc ? (
        <div class="row" id="lens-remote-obs">
          <label class="block">Streaming PC's OBS host<input id="lens-remote-host" placeholder="empty: the OBS area's connection" value={remoteHost.value}
            onInput={(e) => (remoteHost.value = e.currentTarget.value)} /></label>
          <label class="block">Port<input id="lens-remote-port" inputMode="numeric" value={remotePort.value}
            onInput={(e) => (remotePort.value = e.currentTarget.value)} /></label>
          <label class="block">Password<input id="lens-remote-password" type="password" autoComplete="off" value={remotePassword.value}
            onInput={(e) => (remotePassword.value = e.currentTarget.value)} /></label>
        </div>
      ) : null}
      <p class="actions">
        <button type="button" id="lens-scenes" disabled={targetAction.busy.value} onClick={() => run(readScenes, (x) => plural(x.scenes.length, "scene") + " in OBS.")}>List the scenes</button>
        {t.refresh ? <button type="button" id="lens-refresh" disabled={targetAction.busy.value} onClick={() => run(
          async () => invoke(t.refresh!, { args: await loginFor(t) }), (found) => found ? "OBS reloaded the lens source." : "OBS has no lens source to reload: add it to a scene first.")}>Reload the lens source</button> : null}
        {t.rebind ? <button type="button" id="lens-rebind" disabled={targetAction.busy.value} onClick={() => run(
          async () => invoke(t.rebind!, { args: await loginFor(t) }), (done) => done ? "OBS opened the virtual camera again." : "OBS has no virtual camera source.")}>Reconnect the camera in OBS</button> : null}
      </p>
      {r ? (
        <>
          <div class="row" id="lens-scene-list">
            {r.scenes.map((s) => (
              <label class="check" key={s.name}><input type="checkbox" class="lens-scene" data-scene={s.name} checked={chosen.value.has(s.name)}
                onChange={(e) => {
                  const next = new Set(chosen.value);
                  if (e.currentTarget.checked) next.add(s.name);
                  else next.delete(s.name);
                  chosen.value = next;
                  plan.value = null;
                }} />{s.name}{s.hasSource ? " · has the lens source" : ""}</label>
            ))}
          </div>
          <p class="actions">
            <button type="button" id="lens-apply-scenes" disabled={targetAction.busy.value} onClick={() => run(async () => {
              const done = await invoke(t.applyScenes, { args: { ...await loginFor(t), scenes: chosenScenes() } });
              await readScenes();
              return done;
            }, (d) => "The lens source is in " + plural(d.sceneCount, "scene") + " now, over the whole canvas.")}>Put the lens source in the ticked scenes</button>
            <button type="button" id="takeover-plan-button" disabled={targetAction.busy.value || chosen.value.size === 0} onClick={() => run(async () => {
              const got = await invoke(t.plan, { args: { ...await loginFor(t), scenes: chosenScenes() } });
              plan.value = got;
              const names = planCameras(got);
              if (!names.includes(cameraInput.value)) cameraInput.value = names[0] ?? "";
              return got;
            }, (got) => planCameras(got).length ? "Check the plan, then take over the camera." : "No camera item in the ticked scenes.")}>Plan the camera takeover</button>
          </p>
        </>
      ) : null}
      {p ? (
        <div id="takeover">
          <label class="block">Camera to take over
            <select id="takeover-camera" value={cameraInput.value} onChange={(e) => (cameraInput.value = e.currentTarget.value)}>
              {planCameras(p).map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          <PlanTable plan={p} />
          <p class="actions">
            <button type="button" id="takeover-apply" disabled={targetAction.busy.value || !cameraInput.value} onClick={() => run(async () => {
              const got = await invoke(t.apply, { args: { ...await loginFor(t), scenes: p.map((s) => s.scene), cameraInput: cameraInput.value } });
              applied.value = got;
              await remember(t, got);
              return got;
            }, appliedText)}>Take over the camera</button>
          </p>
        </div>
      ) : null}
      {stored.length ? (
        <div id="takeover-stored">
          <h3>Taken over now</h3>
          <ul class="plain">{stored.map((s, i) => <li key={i}>{s["scene"]}: {s["cameraName"] || "camera"} covered by the lens</li>)}</ul>
          <p class="actions">
            <button type="button" id="takeover-revert" disabled={targetAction.busy.value} onClick={async () => {
              if (!(await askConfirm({ question: "Show the camera again and take the lens out of these scenes?", confirm: "Show the camera" }))) return;
              const guards = (Array.isArray(lenses()["deviceGuards"]) ? lenses()["deviceGuards"] : []).filter((g: Obj) => g["method"] === t.method);
              const camera = String(stored[0]!["cameraName"] ?? "");
              void run(async () => {
                const done = await invoke(t.revert, { args: {
                  ...await loginFor(t),
                  takeovers: stored.map((s) => ({ scene: s["scene"], cameraOwner: s["cameraOwner"] ?? null, cameraItemId: s["cameraItemId"] ?? 0,
                    lensItemId: s["lensItemId"] ?? 0, cameraName: s["cameraName"] ?? "", restoreDeactivate: s["cameraPriorDeactivate"] ?? false })),
                  cameraInput: camera,
                  restoreDeactivate: !!stored[0]!["cameraPriorDeactivate"],
                  deviceGuards: guards.map((g: Obj) => ({ inputName: g["inputName"] ?? "", priorDeactivate: !!g["priorDeactivate"] })),
                } });
                if (done.failedCameras.length === 0) await saveLenses((l) => {
                  l["takeovers"] = (Array.isArray(l["takeovers"]) ? l["takeovers"] : []).filter((x: Obj) => methodOf(x) !== t.method);
                  l["deviceGuards"] = (Array.isArray(l["deviceGuards"]) ? l["deviceGuards"] : []).filter((g: Obj) => g["method"] !== t.method);
                });
                applied.value = null;
                plan.value = null;
                return done;
              }, (d) => "Showed " + plural(d.camerasRestored, "camera") + " again" + (d.inputRemoved ? " and removed the lens source." : ".") +
                (d.failedCameras.length ? " Could not show it in " + d.failedCameras.map((f) => f.scene).join(", ") + ": try again." : ""));
            }}>Undo the takeover</button>
          </p>
        </div>
      ) : null}
      {t.placement && t.devices ? (
        <div id="lens-placement">
          <h3>Place over a capture device</h3>
          <p class="detail">Covers every item of one webcam in the ticked scenes, or puts the lens in a corner where a scene has none.</p>
          <p class="actions">
            <button type="button" id="lens-devices" disabled={targetAction.busy.value} onClick={() => run(async () => {
              const got = await invoke(t.devices!, { args: await loginFor(t) });
              devices.value = got;
              if (!got.some((d) => d.deviceId === deviceId.value)) deviceId.value = got[0]?.deviceId ?? "";
              return got;
            }, (got) => got.length ? "" : "OBS lists no capture device.")}>List the capture devices</button>
          </p>
          {devices.value && devices.value.length ? (
            <>
              <select id="lens-device" aria-label="Capture device" value={deviceId.value} onChange={(e) => (deviceId.value = e.currentTarget.value)}>
                {devices.value.map((d) => <option key={d.deviceId} value={d.deviceId}>{d.name}</option>)}
              </select>
              <p class="actions">
                <button type="button" id="lens-place" disabled={targetAction.busy.value || chosen.value.size === 0} onClick={() => run(async () => {
                  const d = devices.value!.find((x) => x.deviceId === deviceId.value);
                  const got = await invoke(t.placement!, { args: { ...await loginFor(t), scenes: chosenScenes(), deviceId: deviceId.value, deviceName: d?.name ?? "" } });
                  applied.value = got;
                  await remember(t, got);
                  return got;
                }, appliedText)}>Place the lens</button>
              </p>
            </>
          ) : null}
        </div>
      ) : null}
      <Outcome of={targetAction} id="lens-targets-outcome" />
    </Section>
  );
}

// --- the latency test ---------------------------------------------------------
const latency = signal<LensLatencyResult | null>(null);
const latencyAction = action();

function path(found: boolean, pipe: number | null, samples: number, cam: number | null): string {
  if (!found) return "not in OBS";
  const parts = [pipe === null ? "too few samples (" + samples + ")" : pipe + " ms through OBS (" + plural(samples, "sample") + ")"];
  if (cam !== null) parts.push(Math.round(cam) + " ms in the camera");
  return parts.join(", ");
}

export function LatencyCard() {
  const l = latency.value;
  return (
    <Section title="Latency test" id="lens-latency">
      <p>Measures how late the lens picture reaches OBS on each path. A lens page must be connected.</p>
      <p class="actions">
        <button type="button" id="latency-run" disabled={latencyAction.busy.value} onClick={() => latencyAction.run(async () => {
          latency.value = await invoke("lens_latency_test", { args: await conn.login() });
        }, () => "Measured.")}>{latencyAction.busy.value ? "Measuring…" : "Measure"}</button>
      </p>
      {l ? (
        <Facts rows={[
          ["Virtual camera", <span id="latency-vcam">{path(l.vcamFound, l.vcamPipeMs, l.vcamSamples, l.vcamCamMs)}</span>],
          ["Browser source", <span id="latency-browser">{path(l.browserFound, l.browserPipeMs, l.browserSamples, l.browserCamMs)}</span>],
          ["Remote view", <span id="latency-remote">{path(l.remoteFound, l.remotePipeMs, l.remoteSamples, l.remoteCamMs)}</span>],
        ]} />
      ) : null}
      <Outcome of={latencyAction} id="latency-outcome" />
    </Section>
  );
}
