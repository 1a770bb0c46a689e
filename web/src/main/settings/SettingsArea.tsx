// The Settings area: network and proxy, usage reports, the store's backup,
// the data folder, LAN mode of the local server, the remote configuration's
// state and the windows shown over the game.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { failureKindText } from "../../ui/failure";
import { invoke, listen } from "../../bridge";
import type { ConnectionTestReport, MonitorInfo, ObsLanStatus } from "../../commands";
import { action, nothing } from "../../ui/action";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { formatDateTime } from "../../ui/format";
import { Facts, Outcome, Section } from "../../ui/parts";
import * as deck from "../deck/service";
import { Integrations } from "./IntegrationsView";

// --- network -------------------------------------------------------------------
const mode = signal("system");
const proxyUrl = signal("");
const networkSave = action();
const networkTest = action();
const report = signal<ConnectionTestReport | null>(null);

// Set once the user changed a field: a late answer does not undo the change.
let touched = false;
const network = resource(async () => {
  const n = await invoke("network_get_config");
  if (!touched) {
    mode.value = n.config.proxyMode;
    proxyUrl.value = n.config.proxyUrl;
  }
  return n;
}, { eager: false });

function Network() {
  return (
    <Section title="Network" id="network">
      <Loaded of={network} what="the network settings" id="network-read">{(n) => <>
      <form onSubmit={(e) => {
        e.preventDefault();
        void networkSave.run(() => invoke("network_set_config", { config: { proxyMode: mode.value, proxyUrl: proxyUrl.value } }),
          () => "Saved.");
      }}>
        <label class="block">Proxy
          <select id="proxy-mode" value={mode.value} onChange={(e) => { touched = true; mode.value = e.currentTarget.value; }}>
            <option value="system">The system's proxy, when one is set</option>
            <option value="off">No proxy</option>
            <option value="manual">This proxy:</option>
          </select>
        </label>
        <label class="block">Proxy address
          <input id="proxy-url" value={proxyUrl.value} placeholder="http://host:port or socks5://host:port" spellcheck={false}
            disabled={mode.value !== "manual"} onInput={(e) => { touched = true; proxyUrl.value = e.currentTarget.value; }} />
        </label>
        <p class="detail">The system announces {n.detectedSystemProxy ? <code>{n.detectedSystemProxy}</code> : "no proxy"}.</p>
        <p class="actions">
          <button type="submit" id="network-save" disabled={networkSave.busy.value}>Save</button>
          <button type="button" id="network-test" disabled={networkTest.busy.value}
            onClick={() => networkTest.run(() => invoke("network_test_connections"), (r) => { report.value = r; return "Route: " + r.route + "."; })}>
            {networkTest.busy.value ? "Testing…" : "Test connections"}</button>
        </p>
        <Outcome of={networkSave} id="network-outcome" />
        <Outcome of={networkTest} />
      </form>
      </>}</Loaded>
      {report.value ? (
        <table class="list" id="network-results">
          <thead><tr><th>Service</th><th>Result</th></tr></thead>
          <tbody>{report.value.results.map((r) => (
            <tr key={r.key}><td>{r.service}</td><td class={r.ok ? "ok" : "failed"}>{r.ok ? "✓ Reachable" : "✗ " + failureKindText(r.detail)}</td></tr>
          ))}</tbody>
        </table>
      ) : null}
    </Section>
  );
}

// --- the program ---------------------------------------------------------------
// Usage reports are on unless the settings record says they are off.
const telemetry = resource(async () => {
  const s = await invoke("store_get", { key: "settings" });
  const value = s !== null && typeof s === "object" ? (s as Record<string, unknown>)["telemetryEnabled"] : undefined;
  return value !== false;
}, { eager: false });
const general = action();
const dataFolder = resource(() => invoke("highlight_get_folder"), { eager: false });
const remote = signal<{ at: number; keys: number } | null>(null);

export function startSettings(): void {
  listen("config:remote", (block) => (remote.value = { at: Date.now() / 1000, keys: Object.keys(block ?? {}).length }));
}

// The choice is kept in the settings record (the program reads it at start
// and never writes it) and handed to the running program.
async function setUsageReports(on: boolean): Promise<void> {
  const stored = await invoke("store_get", { key: "settings" });
  const settings = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  await invoke("store_set", { key: "settings", value: { ...settings, telemetryEnabled: on } });
  await invoke("store_save");
  await invoke("telemetry_set_enabled", { enabled: on });
}

function Program() {
  return (
    <Section title="Qivo" id="program">
      <Loaded of={telemetry} what="whether usage reports are sent">{(on) => (
      <label class="check">
        <input type="checkbox" id="telemetry" checked={on} onChange={(e) => {
          const want = e.currentTarget.checked;
          void general.run(() => setUsageReports(want), () => {
            telemetry.set(want);
            return want ? "Usage reports are on." : "Usage reports are off.";
          });
        }} />
        Send anonymous usage reports
      </label>)}</Loaded>
      <Facts rows={[
        ["Data folder", <Loaded of={dataFolder} what="the data folder's place">{(f) => <code id="data-folder">{f}</code>}</Loaded>],
        ["Remote configuration", <span id="remote-config">{remote.value
          ? "received " + formatDateTime(remote.value.at) + " (" + remote.value.keys + " keys)"
          : "built-in defaults or the last one kept"}</span>],
      ]} />
      <p class="actions">
        <button type="button" id="store-backup" disabled={general.busy.value}
          onClick={() => general.run(() => invoke("store_backup_now"), () => "The settings are backed up.")}>Back up the settings</button>
        <button type="button" id="open-data" disabled={!dataFolder.value.value}
          onClick={() => general.run(() => invoke("open_folder", { path: dataFolder.value.value! }))}>Open the data folder</button>
        <button type="button" onClick={() => general.run(() => invoke("open_url", { url: "https://developer.valvesoftware.com/wiki/Counter-Strike:_Global_Offensive_Game_State_Integration" }))}>
          About the game's integration</button>
      </p>
      <Outcome of={general} id="program-outcome" />
    </Section>
  );
}

// --- LAN mode ------------------------------------------------------------------
const lan = signal<ObsLanStatus | null>(null);
const lanAction = action();

function Lan() {
  const c = deck.companion.value;
  const on = lan.value ? lan.value.lanMode : !!c && c.lanMode;
  const ip = lan.value ? lan.value.lanIp : c ? c.lanIp : null;
  return (
    <Section title="Local network" id="lan">
      <label class="check">
        <input type="checkbox" id="lan-mode" checked={on} disabled={lanAction.busy.value} onChange={(e) => {
          const want = e.currentTarget.checked;
          // The outcome comes with the deck address read again, so the two
          // always say the same network.
          void lanAction.run(async () => {
            const r = await invoke("obs_set_lan_mode", { on: want });
            await deck.showCompanion();
            return r;
          }, (r) => {
            lan.value = r;
            if (want && !r.lanMode) return nothing("LAN mode stays off: the firewall step " + r.firewall + ".");
            if (!r.lanMode) return "Only this computer can reach Qivo.";
            return r.lanIp ? "Phones and other computers on your network can reach Qivo at " + r.lanIp + "."
              : nothing("LAN mode is on, but this computer has no address on a local network, so phones cannot reach Qivo yet: connect it to your network (Wi-Fi or cable) and look again.");
          });
        }} />
        Reach the deck and OBS pages from the local network
      </label>
      <p class="detail" id="lan-opens">With this on, other devices on your network can reach the deck, the OBS overlay
        pages and the lens pages, and the set-up page for a streaming PC while you have it open under Lenses. Each of
        them needs its own token, which only the addresses Qivo shows you carry; the game's link stays on this
        computer.</p>
      <Facts rows={[
        ["LAN address", <code id="lan-ip">{on ? ip ?? "not found" : "–"}</code>],
        ["Deck address", <code id="lan-deck-url">{c ? c.url : "–"}</code>],
      ]} />
      <Outcome of={lanAction} id="lan-outcome" />
    </Section>
  );
}

// --- the windows over the game ---------------------------------------------------
const monitors = resource<MonitorInfo[]>(() => invoke("list_monitors"), { eager: false });
const windowsAction = action();
const visible = resource(async () => {
  const [overlay, board, deck, shareable, deckPos] = await Promise.all([
    invoke("is_overlay_visible"), invoke("is_board_visible"), invoke("is_deck_visible"), invoke("get_overlay_shareable"),
    invoke("get_deck_position"),
  ]);
  return { overlay, board, deck, shareable, deckPos };
}, { eager: false });

function readWindows(): Promise<void> {
  return visible.load();
}

/**
 * The toggle answers only whether the overlay is shown now: hidden when it
 * was shown, else shown; when it showed nothing, switching it on says why
 * (a desktop that draws no see-through windows), or its window is not open.
 */
async function toggleOverlay() {
  const before = await invoke("is_overlay_visible");
  if (await invoke("toggle_overlay_cmd")) return "The crosshair overlay is shown.";
  if (before) return "The crosshair overlay is hidden.";
  await invoke("set_overlay_visible", { visible: true });
  return await invoke("is_overlay_visible") ? "The crosshair overlay is shown."
    : nothing("The crosshair overlay was not shown: its window is not open yet. It shows as soon as Qivo has opened it.");
}

function Windows() {
  const run = (work: () => Promise<unknown>) => void windowsAction.run(work).then(readWindows);
  return (
    <Section title="Windows over the game" id="windows">
      <Loaded of={visible} what="which windows are shown" id="windows-read">{(v) => <>
      <label class="check"><input type="checkbox" id="overlay-visible" checked={v.overlay}
        onChange={(e) => run(() => invoke("set_overlay_visible", { visible: e.currentTarget.checked }))} /> Crosshair overlay</label>
      <label class="check"><input type="checkbox" id="board-visible" checked={v.board}
        onChange={(e) => run(() => invoke("set_board_visible", { visible: e.currentTarget.checked }))} /> Board</label>
      <label class="check"><input type="checkbox" id="deck-visible" checked={v.deck}
        onChange={(e) => run(() => invoke("set_deck_visible", { visible: e.currentTarget.checked }))} /> Deck window</label>
      <label class="check"><input type="checkbox" id="overlay-shareable" checked={v.shareable}
        onChange={(e) => run(() => invoke("set_overlay_shareable", { on: e.currentTarget.checked }))} /> Let screen capture see the overlay</label>
      <label class="block">Overlay monitor
        <Loaded of={monitors} what="the monitors">{(list) => (
        <select id="overlay-monitor" onChange={(e) => run(() => invoke("set_overlay_monitor", { index: Number(e.currentTarget.value) }))}>
          {list.map((m) => <option key={m.index} value={String(m.index)}>
            {m.name + " — " + m.width + "×" + m.height + (m.is_primary ? " (primary)" : "")}</option>)}
        </select>)}</Loaded>
      </label>
      <Facts rows={[["Deck window at", <span id="deck-position">{v.deckPos[0] !== null && v.deckPos[1] !== null
        ? Math.round(v.deckPos[0]) + ", " + Math.round(v.deckPos[1]) : "where it opens first"}</span>]]} />
      </>}</Loaded>
      <p class="actions">
        <button type="button" id="toggle-overlay" onClick={() => void windowsAction.run(toggleOverlay, (said) => said).then(readWindows)}>Toggle overlay</button>
        <button type="button" id="toggle-deck" onClick={() => run(() => invoke("toggle_deck_cmd"))}>Toggle deck</button>
        <button type="button" onClick={() => run(() => invoke("dismiss_deck"))}>Dismiss deck</button>
      </p>
      <Outcome of={windowsAction} />
    </Section>
  );
}

export function SettingsArea() {
  useEffect(() => {
    void network.load();
    void readWindows();
    void monitors.load();
    void dataFolder.load();
    void telemetry.load();
    void deck.showCompanion();
  }, []);
  return (
    <div class="cards">
      <Network />
      <Program />
      <Lan />
      <Integrations />
      <Windows />
    </div>
  );
}
