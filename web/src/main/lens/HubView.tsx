// The lens hub: its addresses, token, consent and connected pages, the
// remote relay, the set-up page for the streaming PC with the bridge
// information, the pop-out preview, and the virtual camera.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import { action } from "../../ui/action";
import { plural } from "../../ui/format";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { Badge, Facts, Outcome, Section, type BadgeTone } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { describeFailure } from "../../ui/failure";
import { FailureText } from "../../ui/failure_text";
import { lenses, saveLenses } from "./config";
import { loadStreamingConfig } from "../streaming/config";
import type { LensBridgeInfo, LensClientInfo, LensHubStatus, LensPageStatus, RelayStatus, VcamStatus } from "../../commands";
export type { LensClientInfo, LensPageStatus, VcamStatus } from "../../commands";
import type { LensClientCounts, LensRelayCounts } from "../../events";
import { SetupPanel } from "./SetupView";
import { once } from "../../ui/once";


export const hub = signal<LensHubStatus | null>(null);
const counts = signal<LensClientCounts>({ clients: 0, previews: 0, remoteClients: 0 });
const relayCounts = signal<LensRelayCounts>({ relaySources: 0, viewers: 0 });
const pages = signal<LensClientInfo[]>([]);
const pageStatus = signal<LensPageStatus | null>(null);
const relay = signal<RelayStatus | null>(null);
const bridge = signal<LensBridgeInfo | null>(null);
const popout = signal(false);
export const vcam = signal<VcamStatus | null>(null);
const hubAction = action();
const bridgeAction = action();
const vcamAction = action();

// The hub's state with the relay, the pop-out and the camera, read together.
const hubRead = resource<LensHubStatus>(async () => {
  const h = await invoke("lens_get_config");
  hub.value = h;
  counts.value = { clients: h.clients, previews: h.previews, remoteClients: h.remoteClients };
  relayCounts.value = { relaySources: h.relaySources, viewers: h.viewers };
  pages.value = h.pages;
  pageStatus.value = h.status;
  relay.value = await invoke("relay_status");
  popout.value = await invoke("lens_popout_state");
  vcam.value = await invoke("vcam_status");
  return h;
}, { eager: false });

export function readHub(): Promise<void> {
  return hubRead.load();
}

export const startHubEvents = once(() => {
  listen("lens:clients", (p) => (counts.value = p));
  listen("lens:relay", (p) => (relayCounts.value = p));
  listen("lens:pages", (p) => (pages.value = p));
  listen("lens:status", (p) => (pageStatus.value = p));
  listen("lens:popout", (p) => (popout.value = p));
  listen("vcam:status", (p) => (vcam.value = p));
});

/**
 * While the camera runs, its frame rate is read again every two seconds:
 * the camera's event tells state changes only. Returns the way to stop.
 */
export function followVcamFps(): () => void {
  const timer = setInterval(() => {
    if (vcam.value?.state !== "running") return;
    // The rate shown is the last one read; a reading that fails is followed by the next in 2 s.
    invoke("vcam_status").then((v) => (vcam.value = v), () => {});
  }, 2000);
  return () => clearInterval(timer);
}

const STATE_TONE: Record<string, BadgeTone> = { ready: "good", applied: "good", error: "bad" };
// A lens page's state in words.
const STATE_WORDS: Record<string, string> = { ready: "ready", applied: "lens on", error: "failed", loading: "loading" };
const stateWords = (state: string) => STATE_WORDS[state] ?? state;

function PageRow(props: { page: LensClientInfo }) {
  const p = props.page;
  const s = p.status;
  return (
    <li>
      <span class="name">{p.role || "page"}{p.isRemote ? " (another PC)" : ""}</span>
      <span class="state">{s ? stateWords(s.state) + (s.cameraOk ? ", camera on" : ", no camera") + (s.consentOk ? ", consent given" : ", consent not given") +
        (s.activeLensId ? ", lens " + s.activeLensId : "") + (s.error ? " — " + describeFailure(s.error).sentence : "") : "no status yet"}</span>
      {p.cameras.length ? <span class="id">{p.cameras.join(", ")}</span> : null}
    </li>
  );
}

export function HubCard() {
  const h = hub.value;
  const c = counts.value;
  const s = pageStatus.value;
  return (
    <Section title="Lens hub" id="lens-hub" wide>
      <p>The lens page runs the lenses on your camera picture; OBS shows it as a browser source or through the virtual camera.</p>
      {h ? (
        <Facts rows={[
          ["Lens page", <code id="lens-url">{h.url}</code>],
          ["Preview", <code id="lens-preview-url">{h.previewUrl}</code>],
          ["Remote view", <code id="lens-view-url">{h.viewUrl}</code>],
          ["Pages", <span id="lens-clients">{plural(c.clients, "page")}, {plural(c.previews, "preview")}, {c.remoteClients} from another PC</span>],
          ["Lens status", <span id="lens-status">{s ? <Badge tone={STATE_TONE[s.state] ?? "idle"}>{stateWords(s.state)}</Badge> : "no page has reported"}
            {s && s.error ? <FailureText error={s.error} id="lens-status-failure" /> : null}</span>],
          ["Camera consent", <span id="lens-consent">{s ? (s.consentOk ? "given on the lens page" : "not given yet") : "–"}</span>],
          ["Camera Kit", <span id="lens-kit">{h.hasToken ? "token set" + (h.tokenEnv ? " (" + h.tokenEnv + ")" : "") : "no token: lenses cannot load"}</span>],
        ]} />
      ) : <Loaded of={hubRead} what="the lens hub" id="lens-hub-read">{() => null}</Loaded>}
      {h ? <ReadFailure of={hubRead} what="the lens hub" /> : null}
      {h && h.remoteConfigNote ? <p class="detail">{h.remoteConfigNote}</p> : null}
      <ul class="devices" id="lens-pages">
        {pages.value.length === 0 ? <li class="state">No lens page is connected.</li> : pages.value.map((p) => <PageRow key={p.id} page={p} />)}
      </ul>
      {h ? (
        <label class="check"><input type="checkbox" id="lens-configured" checked={h.configured} onChange={(e) => {
          const on = e.currentTarget.checked;
          void hubAction.run(() => invoke("lens_set_configured", { configured: on }), () => on ? "Marked as set up." : "Marked as not set up.").then(readHub);
        }} />The lens camera is set up</label>
      ) : null}
      <p class="actions">
        <button type="button" id="lens-new-token" disabled={hubAction.busy.value} onClick={async () => {
          if (!(await askConfirm({ question: "Make a new lens token? OBS sources and pages with the old address stop working until they get the new one.", confirm: "Make a new token", danger: true }))) return;
          void hubAction.run(() => invoke("lens_regenerate_token"), () => "New token made: apply the lens source in OBS again.").then(readHub);
        }}>New token</button>
        <button type="button" id="lens-reset-consent" disabled={hubAction.busy.value} onClick={() => hubAction.run(
          () => invoke("lens_reset_consent"), () => "Consent reset: the lens page asks again.")}>Ask for camera consent again</button>
        <button type="button" id="lens-popout" disabled={hubAction.busy.value} onClick={() => hubAction.run(
          () => (popout.value ? invoke("lens_popout_close") : invoke("lens_popout_open")),
          () => (popout.value ? "The preview window is closed." : "The preview window is open."))}>
          {popout.value ? "Close the preview window" : "Open the preview window"}</button>
        <button type="button" onClick={readHub}>Refresh</button>
      </p>
      <Outcome of={hubAction} id="lens-hub-outcome" />
    </Section>
  );
}

export function RemoteCard() {
  const r = relay.value;
  const rc = relayCounts.value;
  const b = bridge.value;
  return (
    <Section title="Streaming PC and remote view" id="lens-remote">
      <p>With a second PC that streams, the lens picture travels there as the remote view, or the streaming PC's OBS reaches the lens page through the bridge.</p>
      <Facts rows={[
        ["Relay", <span id="relay-state">{r ? (r.enabled ? (r.relaying ? "sending the picture" : "on, no picture yet") : "off") : "–"}</span>],
        ["Relay sources", <span id="relay-sources">{rc.relaySources}</span>],
        ["Viewers", <span id="relay-viewers">{rc.viewers}</span>],
      ]} />
      <SetupPanel onOpened={() => void bridgeAction.run(() => invoke("lens_bridge_info"), (b) => { bridge.value = b; })} />
      <p class="actions">
        <button type="button" id="lens-bridge-info" disabled={bridgeAction.busy.value} onClick={() => bridgeAction.run(async () => {
          bridge.value = await invoke("lens_bridge_info");
        })}>Show the bridge information</button>
      </p>
      {b ? (
        <div id="lens-bridge">
          {!b.lanMode ? <p class="detail">Turn on LAN mode under Settings so that the streaming PC can reach this PC.</p> : null}
          <Facts rows={[
            ["This PC", b.lanIp ? b.lanIp + ":" + b.port : "no local network address found"],
            ["Set-up page", b.setupUrl ? <code>{b.setupUrl}</code> : "–"],
            ["Address in the streaming PC's OBS", <code>{b.obsUrl}</code>],
          ]} />
          {b.pasteCommand ? <><h3>On the streaming PC, paste into a command prompt</h3><pre>{b.pasteCommand}</pre></> : null}
          {b.manualAdd ? <><h3>Or add the forwarding by hand</h3><pre>{b.manualAdd}</pre></> : null}
          <h3>To remove it later</h3><pre>{b.manualRemove}</pre>
        </div>
      ) : null}
      <Outcome of={bridgeAction} id="lens-bridge-outcome" />
    </Section>
  );
}

const VCAM_TEXT: Record<VcamStatus["state"], string> = {
  uninstalled: "not installed", needsInstall: "needs installing", registered: "installed, off", running: "running", error: "failed",
};
const VCAM_TONE: Record<VcamStatus["state"], BadgeTone> = {
  uninstalled: "idle", needsInstall: "warn", registered: "idle", running: "good", error: "bad",
};
const revealed = signal(false);

export function VcamCard() {
  const v = vcam.value;
  const wanted = !!(lenses()["virtualCam"] && lenses()["virtualCam"].enabled);
  return (
    <Section title="Virtual camera" id="vcam">
      <p>The “Qivo VirtualCam” camera shows the lens picture to OBS and every other camera application.</p>
      {v ? (
        <Facts rows={[
          ["State", <Badge tone={VCAM_TONE[v.state]} id="vcam-state">{VCAM_TEXT[v.state]}</Badge>],
          ["Frames a second", <span id="vcam-fps">{v.state === "running" ? String(v.fps) : "–"}</span>],
          ["Installed", <span id="vcam-registered">{v.registered ? "yes" : "no"}</span>],
          ["Lens page", <span id="vcam-page">{v.pageStatus ? stateWords(v.pageStatus) : "–"}
            {v.pageDetail ? " — " + (v.pageStatus === "error" ? describeFailure(v.pageDetail).sentence : v.pageDetail) : ""}</span>],
        ]} />
      ) : <p class="detail">Reading the camera…</p>}
      {v && v.error ? <FailureText error={v.error} id="vcam-error" /> : null}
      {v && v.registrationDangling ? <p class="detail">The camera is registered to a file that is gone{v.orphanedRegistrationPath ? " (" + v.orphanedRegistrationPath + ")" : ""}: install it again.</p> : null}
      {v && v.browserClientsWhileVcam ? <p class="detail">A lens browser source is open in OBS as well: use one of the two, or the camera is slow.</p> : null}
      <label class="check"><input type="checkbox" id="vcam-on" checked={wanted} disabled={vcamAction.busy.value} onChange={(e) => {
        const on = e.currentTarget.checked;
        void vcamAction.run(() => saveLenses((l) => {
          l["virtualCam"] = { ...(l["virtualCam"] ?? {}), enabled: on };
        }), () => on ? "The camera starts once it is installed." : "The camera is off.");
      }} />Camera on</label>
      <p class="actions">
        <button type="button" id="vcam-register" disabled={vcamAction.busy.value}
          onClick={() => vcamAction.run(() => invoke("vcam_register"), (r) => {
            vcam.value = r;
            // The answer carries the registration's failure.
            if (r.error) throw new Error(r.error);
            return "The camera is installed: it is " + VCAM_TEXT[r.state] + ".";
          })}>Install the camera</button>
        <button type="button" id="vcam-unregister" disabled={vcamAction.busy.value} onClick={async () => {
          if (!(await askConfirm({ question: "Remove the Qivo VirtualCam from this PC? Applications using it lose the picture.", confirm: "Remove the camera", danger: true }))) return;
          void vcamAction.run(() => invoke("vcam_unregister"), (r) => {
            vcam.value = r;
            if (r.error) throw new Error(r.error);
            return "The camera is removed.";
          });
        }}>Remove the camera</button>
        <button type="button" id="vcam-reveal" disabled={vcamAction.busy.value} onClick={() => {
          const show = !revealed.value;
          void vcamAction.run(() => invoke("vcam_reveal_window", { show }), () => {
            revealed.value = show;
            return show ? "The camera's page is shown in a window." : "The camera's page is hidden again.";
          });
        }}>{revealed.value ? "Hide the camera's page" : "Show the camera's page"}</button>
      </p>
      <Outcome of={vcamAction} id="vcam-outcome" />
    </Section>
  );
}

/** Reads the lens settings; the cards that show them say why when they cannot be read. */
export function readConfigQuietly(): Promise<void> {
  return loadStreamingConfig();
}
