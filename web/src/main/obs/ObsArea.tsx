// The OBS area: the obs-websocket connection and its test, the scenes and
// the HUD browser source, the overlay addresses and switches, the HUD
// layout, the test alerts, and starting OBS with camera access.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { action } from "../../ui/action";
import { plural } from "../../ui/format";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { Badge, Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { askAndWait, reportOutcome } from "../streaming/results";
import * as conn from "./connection";
import { HudLayoutCard } from "./HudLayout";
import { LauncherCard } from "./Launcher";
import type { ObsHubConfig, ObsSceneReport } from "../../commands";
import { once } from "../../ui/once";
export type { ObsSceneReport, SceneEntry } from "../../commands";


// --- the connection ---------------------------------------------------------
const connection = action();
const report = signal<ObsSceneReport | null>(null);
/** The scenes ticked for the HUD source, by name. */
const hudScenes = signal<Set<string>>(new Set());

function describe(r: ObsSceneReport): string {
  return "Connected to OBS (obs-websocket " + (r.wsVersion || "5") + "): " + plural(r.scenes.length, "scene") +
    " in “" + r.sceneCollection + "”, canvas " + r.canvasWidth + "×" + r.canvasHeight + ".";
}

async function readScenes(): Promise<ObsSceneReport> {
  const r = await invoke("obs_ws_scenes", { args: await conn.login() });
  report.value = r;
  hudScenes.value = new Set(r.scenes.filter((s) => s.hasSource).map((s) => s.name));
  return r;
}

function Connection() {
  return (
    <Section title="OBS connection" id="obs-connection">
      <p>Qivo reaches OBS through its WebSocket server: in OBS open Tools → WebSocket Server Settings, turn it on and copy the port and password here.</p>
      <label class="block">Host
        <input id="obs-host" value={conn.host.value} onInput={(e) => (conn.host.value = e.currentTarget.value)} />
      </label>
      <label class="block">Port
        <input id="obs-port" inputMode="numeric" value={conn.port.value} onInput={(e) => (conn.port.value = e.currentTarget.value)} />
      </label>
      <label class="block">Password
        <input id="obs-password" type="password" autoComplete="off" value={conn.typedPassword.value}
          placeholder={conn.hasStoredPassword.value ? "saved (type a new one to replace it)" : "none"}
          onInput={(e) => (conn.typedPassword.value = e.currentTarget.value)} />
      </label>
      <ReadFailure of={conn.storedRead} what="the saved connection (the defaults are shown)" id="obs-saved-failed" />
      <p class="detail" id="obs-saved">{conn.storedRead.state.value === "failed" ? "" :
        (conn.saved.value ? "Saved" + (conn.hasStoredPassword.value ? " with a password." : " without a password.") : "Not saved yet: the defaults are shown.")}</p>
      <p class="actions">
        <button type="button" id="obs-save" disabled={connection.busy.value} onClick={() => connection.run(
          () => conn.saveConnection(), () => "Saved. Test the connection to check that OBS answers.")}>Save</button>
        <button type="button" id="obs-test" disabled={connection.busy.value}
          onClick={() => connection.run(readScenes, describe)}>Test the connection</button>
        <button type="button" id="obs-clear-password" disabled={connection.busy.value || !conn.hasStoredPassword.value}
          onClick={() => connection.run(() => conn.saveConnection(true), () => "Saved without a password.")}>Remove the password</button>
      </p>
      <Outcome of={connection} id="obs-conn-outcome" />
    </Section>
  );
}

// --- scenes and the HUD source -------------------------------------------------
const scenesAction = action();

function Scenes() {
  const r = report.value;
  const chosen = hudScenes.value;
  const tick = (name: string, on: boolean) => {
    const next = new Set(hudScenes.value);
    if (on) next.add(name);
    else next.delete(name);
    hudScenes.value = next;
  };
  return (
    <Section title="Scenes and the HUD source" id="obs-scenes" wide>
      <p>Switch OBS to a scene, and tick the scenes the “Qivo HUD” browser source belongs in: Qivo adds it, stretched over the canvas, and takes it out of the others.</p>
      <p class="actions">
        <button type="button" id="scenes-refresh" disabled={scenesAction.busy.value}
          onClick={() => scenesAction.run(readScenes, () => "")}>{r ? "Refresh" : "List the scenes"}</button>
      </p>
      {r ? (
        <table class="list" id="scene-list">
          <thead><tr><th>Scene</th><th>HUD</th><th></th></tr></thead>
          <tbody>
            {/* OBS answers bottom to top; its Scenes dock lists them top to bottom. */}
            {[...r.scenes].reverse().map((s) => (
              <tr key={s.name}>
                <td>{s.name} {s.name === r.currentScene ? <Badge tone="good">on air</Badge> : null}</td>
                <td><label class="check"><input type="checkbox" class="hud-scene" data-scene={s.name} checked={chosen.has(s.name)}
                  onChange={(e) => tick(s.name, e.currentTarget.checked)} />{s.hasSource ? "has the HUD" : "no HUD"}</label></td>
                <td><button type="button" class="scene-switch" data-scene={s.name}
                  disabled={scenesAction.busy.value || s.name === r.currentScene}
                  onClick={() => scenesAction.run(async () => {
                    await invoke("obs_switch_scene", { scene: s.name });
                    await readScenes();
                  }, () => "OBS shows “" + s.name + "” now.")}>Switch to it</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : <p class="detail">Test the connection or list the scenes to see them.</p>}
      {r ? (
        <p class="actions">
          <button type="button" id="hud-apply" disabled={scenesAction.busy.value} onClick={async () => {
            const names = r.scenes.map((s) => s.name).filter((n) => chosen.has(n));
            if (names.length === 0 && !(await askConfirm({ question: "Take the HUD out of every scene? OBS then deletes the source.", confirm: "Take the HUD out", danger: true }))) return;
            void scenesAction.run(async () => {
              const done = await invoke("obs_ws_apply_scenes", { args: { ...await conn.login(), scenes: names } });
              await readScenes();
              // The HUD source is the overlay's page: placed in a scene, the overlay is set up.
              if (done.sceneCount > 0 && !hub.value.value?.configured) {
                await invoke("obs_set_configured", { configured: true });
                await readHub();
              }
              return done;
            }, (d) => "The HUD is in " + plural(d.sceneCount, "scene") + " now (added to " + d.scenesAdded + ", taken out of " +
              d.scenesRemoved + "), over the " + d.canvasWidth + "×" + d.canvasHeight + " canvas.");
          }}>Keep the HUD in the ticked scenes</button>
        </p>
      ) : null}
      <Outcome of={scenesAction} id="scenes-outcome" />
    </Section>
  );
}

// --- the overlay addresses, switches and counters ------------------------------
const sources = signal<number | null>(null);
const clients = signal<number | null>(null);
const hubAction = action();
// The test GIF alert: the GIF service's search, then the overlay's answer.
const testAlert = action();
const hub = resource<ObsHubConfig>(async () => {
  const h = await invoke("obs_get_config");
  sources.value = h.sources;
  clients.value = await invoke("obs_client_count");
  sources.value = await invoke("obs_source_count");
  return h;
}, { eager: false });

function readHub(): Promise<void> {
  return hub.load();
}

function Copyable(props: { id: string; text: string }) {
  return (
    <span class="copyable">
      <code id={props.id}>{props.text}</code>{" "}
      <button type="button" data-copy={props.id} onClick={() => hubAction.run(async () => {
        await navigator.clipboard.writeText(props.text);
      }, () => "Copied.")}>Copy</button>
    </span>
  );
}

function Overlay() {
  const h = hub.value.value;
  return (
    <Section title="Overlay in OBS" id="obs-overlay" wide>
      <p>Add a Browser source in OBS with this address, 1920×1080 — or let Qivo place it in the scenes you tick under “Scenes and the HUD source” below.</p>
      {h ? (
        <Facts rows={[
          ["Browser source", <Copyable id="obs-url" text={h.url} />],
          ["Preview on this PC", <Copyable id="obs-preview-url" text={h.previewUrl} />],
          ["WebSocket", <Copyable id="obs-ws-url" text={h.wsUrl} />],
          ["Reached through", h.lanMode ? "the local network" + (h.lanIp ? " at " + h.lanIp : " (no address found: this PC only)") : "this PC only"],
          ["Sources connected", <span id="obs-sources">{sources.value ?? "–"}</span>],
          ["Pages connected", <span id="obs-clients">{clients.value ?? "–"}</span>],
        ]} />
      ) : <Loaded of={hub} what="the overlay's settings" id="obs-overlay-read">{() => null}</Loaded>}
      {h ? <ReadFailure of={hub} what="the overlay's settings" /> : null}
      {h ? (
        <>
          <label class="check"><input type="checkbox" id="obs-effects" checked={h.effectsOnObs} onChange={(e) => {
            const on = e.currentTarget.checked;
            void hubAction.run(() => invoke("obs_set_effects_on_obs", { enabled: on }), () => on ? "Effects show on the overlay." : "Effects no longer show on the overlay.").then(readHub);
          }} />Show screen effects on the overlay</label>
          <label class="check"><input type="checkbox" id="obs-giphy" checked={h.giphyOnObs} onChange={(e) => {
            const on = e.currentTarget.checked;
            void hubAction.run(() => invoke("obs_set_giphy_on_obs", { enabled: on }), () => on ? "GIF alerts show on the overlay." : "GIF alerts no longer show on the overlay.").then(readHub);
          }} />Show GIF alerts on the overlay</label>
          <label class="check"><input type="checkbox" id="obs-configured" checked={h.configured} onChange={(e) => {
            const on = e.currentTarget.checked;
            void hubAction.run(() => invoke("obs_set_configured", { configured: on }), () => on ? "Marked as set up." : "Marked as not set up.").then(readHub);
          }} />The overlay is set up in OBS</label>
          <p class="actions">
            <button type="button" id="obs-new-token" disabled={hubAction.busy.value} onClick={async () => {
              if (!(await askConfirm({ question: "Make a new overlay token? Browser sources with the old address stop receiving until you paste the new one.", confirm: "Make a new token", danger: true }))) return;
              void hubAction.run(() => invoke("obs_regenerate_token"), () => "New token made: paste the new address into OBS.").then(readHub);
            }}>New token</button>
            <button type="button" id="obs-test-alert" disabled={testAlert.busy.value}
              onClick={() => testAlert.run(() => askAndWait((r) => r.kind === "gif" && r.platform === "obs", () => 1, () => invoke("obs_send_test")),
                ({ reports }) => reportOutcome(reports, "the GIF service", (done) => done[0]!.detail || "A test GIF is on the overlay now."))}>
              {testAlert.busy.value ? "Asking the GIF service for a test GIF…" : "Send a test GIF alert"}</button>
            <button type="button" id="obs-test-effect" disabled={hubAction.busy.value}
              onClick={() => hubAction.run(() => invoke("obs_send_test_effect"), (fired) => fired
                ? "A test effect went to the overlay."
                : "No test effect was sent: add a confetti or screen effect under Alerts, and check that effects are not paused.")}>Send a test effect</button>
          </p>
        </>
      ) : null}
      <Outcome of={testAlert} id="obs-test-alert-outcome" />
      <Outcome of={hubAction} id="obs-overlay-outcome" />
    </Section>
  );
}

const startObsArea = once(() => {
  listen("obs:source_count", (n) => (sources.value = n));
  listen("obs:client_count", (n) => (clients.value = n));
});

export function ObsArea() {
  useEffect(() => {
    startObsArea();
    void conn.loadConnection();
    void readHub();
  }, []);
  return (
    <div class="cards">
      <Connection />
      <Overlay />
      <Scenes />
      <HudLayoutCard />
      <LauncherCard />
    </div>
  );
}
