// The Play area: the game link, the integration file, the game's folder and
// launch, its configuration and backups, the live round, highlights and the
// running processes.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { CfgBackup, CfgStatus, Cs2LaunchStatus, GsiManualInstallInfo } from "../../commands";
import type { HighlightSaved } from "../../events";
import { action } from "../../ui/action";
import { formatAge, formatDateTime, plural } from "../../ui/format";
import { Badge, Facts, Outcome, Section, type BadgeTone } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { FailureText } from "../../ui/failure_text";
import { Later } from "../../ui/later";
import { lastPostAge, LINK_TEXT, linkState, refresh, status, failure } from "./link";
import { CrosshairEditor } from "./CrosshairEditor";
import { live, liveFailure, liveScoreText, readLive } from "./live";

const TONE: Record<string, BadgeTone> = {
  connected: "good", waiting: "idle", checking: "idle", disconnected: "bad", unavailable: "bad",
};

function GameLink() {
  const s = status.value;
  return (
    <Section title="Game link" id="game-link">
      <Badge tone={TONE[linkState.value]!} id="link">{LINK_TEXT[linkState.value]}</Badge>
      <Facts rows={[
        ["Port", <span id="port">{s ? String(s.port) : "–"}</span>],
        ["Last post", <span id="last">{formatAge(lastPostAge.value)}</span>],
      ]} />
      {failure.value !== null ? <div id="detail"><FailureText error={failure.value} retry={() => void refresh()} /></div> : null}
    </Section>
  );
}

// --- the integration file ----------------------------------------------------
const present = resource<boolean>(() => invoke("gsi_config_present"), { eager: false });
const manual = signal<GsiManualInstallInfo | null>(null);
const install = action();
const manualRead = action();

function readPresence(): Promise<void> {
  return present.load();
}
// The steps to install the file by hand, shown below the buttons.
function readManual(): Promise<unknown> {
  return manualRead.run(() => invoke("gsi_manual_install_info"), (info) => { manual.value = info; });
}

function IntegrationFile() {
  const info = manual.value;
  return (
    <Section title="Integration file" id="gsi-file">
      <p>The game posts its state to Qivo once this file is in its cfg folder and the game has restarted.</p>
      <Facts rows={[["Installed", <Loaded of={present} what="whether the file is installed">{(yes) =>
        <span id="gsi-present">{yes ? "yes" : "no"}</span>}</Loaded>]]} />
      <p class="actions">
        <button type="button" id="gsi-install" disabled={install.busy.value} onClick={() => install.run(
          () => invoke("install_gsi_config"),
          (r) => { manual.value = null; return "Installed at " + r.path + ". Restart CS2 for it to take effect."; },
        ).then(async (r) => {
          if (!r) await readManual();
          void readPresence();
        })}>Install</button>
        <button type="button" id="gsi-uninstall" disabled={install.busy.value} onClick={() => install.run(
          () => invoke("uninstall_gsi_config"), () => "Removed.",
        ).then(() => void readPresence())}>Uninstall</button>
        <button type="button" id="gsi-manual" disabled={manualRead.busy.value} onClick={() => void readManual()}>Manual install…</button>
      </p>
      <Outcome of={install} id="gsi-outcome" />
      <Outcome of={manualRead} id="gsi-manual-outcome" />
      {info ? (
        <div class="manual" id="gsi-manual-steps">
          <h3>Install by hand</h3>
          <ol>
            <li>Open the game's cfg folder, <code id="gsi-manual-folder">{folderOf(info.suggestedPath)}</code>, and save the text below there
              as the file <code id="gsi-manual-file">{fileOf(info.suggestedPath)}</code>.</li>
            <li>Restart CS2.</li>
          </ol>
          <pre>{info.cfgText}</pre>
          <p class="actions"><button type="button" onClick={() => void navigator.clipboard?.writeText(info.cfgText)}>Copy the text</button></p>
        </div>
      ) : null}
    </Section>
  );
}

// The folder and the file name of a path, whichever separator it uses.
const cut = (path: string) => Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
const folderOf = (path: string) => (cut(path) > 0 ? path.slice(0, cut(path)) : path);
const fileOf = (path: string) => path.slice(cut(path) + 1);

// --- the game, its folder and launch ----------------------------------------
const launch = resource<Cs2LaunchStatus>(() => invoke("cs2_launch_status"), { eager: false });
const cfg = resource<CfgStatus>(() => invoke("cfg_status"), { eager: false });
const launching = action();

function readGame(): Promise<unknown> {
  return Promise.all([launch.load(), cfg.load()]);
}

function Game() {
  return (
    <Section title="Counter-Strike 2" id="game">
      <Loaded of={launch} what="the game's state" id="game-read">{(l) => <Loaded of={cfg} what="the game's folder">{(c) => (
      <Facts rows={[
        ["Steam", <span id="steam-found">{l.steamFound ? "found" : "not found"}</span>],
        ["Game folder", <code id="cfg-folder">{c.path ?? "not found"}</code>],
        ["Running", <span id="game-running">{l.running ? "yes" : "no"}</span>],
        ["Launch options", <code id="launch-options">{l.launchOptions || "none"}</code>],
        ["Console logging", <span>{l.consoleLogging ? "on" : "added at launch"}</span>],
      ]} />)}</Loaded>}</Loaded>
      <p class="actions">
        <button type="button" id="launch" disabled={launching.busy.value} onClick={() => launching.run(
          () => invoke("launch_cs2"),
          (r) => (r.alreadyRunning ? "CS2 is already running." : "Started through Steam with " + (r.applied || "no options") + "."),
        ).then(readGame)}>Launch CS2</button>
        <button type="button" id="force-close" disabled={launching.busy.value} onClick={async () => {
          if (!(await askConfirm({ question: "Force CS2 to close? Unsaved progress in the game is lost.", confirm: "Force close", danger: true }))) return;
          void launching.run(() => invoke("force_close_cs2"), (n) => "Closed " + plural(n, "process", "processes") + ".")
            .then(readGame);
        }}>Force close</button>
        <button type="button" onClick={() => void readGame()}>Refresh</button>
      </p>
      <Outcome of={launching} id="launch-outcome" />
    </Section>
  );
}

// --- the game's configuration and its backups --------------------------------
// The commands as the user edits them; read from qivo.cfg.
const contents = signal("");
const cfgAction = action();
const backupAction = action();
const manualCfg = signal<string | null>(null);
const cfgText = resource<string>(async () => (contents.value = (await invoke("read_qivo_cfg")) ?? ""), { eager: false });
const backups = resource<CfgBackup[]>(() => invoke("list_cfg_backups"), { eager: false });

function readCfg(): Promise<void> {
  return cfgText.load();
}
function readBackups(): Promise<void> {
  return backups.load();
}

function GameConfig() {
  const c = cfg.value.value;
  return (
    <Section title="Game configuration" id="game-cfg" wide>
      <p>Qivo keeps your own commands in <code>qivo.cfg</code>; a managed block in <code>autoexec.cfg</code> runs it when the game starts.</p>
      {c ? <Facts rows={[
        ["autoexec.cfg", <span id="autoexec-exists">{c.autoexecExists ? "present" : "absent"}</span>],
        ["qivo.cfg", <span id="qivo-cfg-installed">{c.qivoInstalled ? "present" : "absent"}</span>],
      ]} /> : null}
      <Loaded of={cfgText} what="qivo.cfg" id="qivo-cfg-read">{() => (
      <label class="block">Commands
        <textarea id="qivo-cfg" rows={6} spellcheck={false} value={contents.value}
          onInput={(e) => (contents.value = e.currentTarget.value)} />
      </label>)}</Loaded>
      <p class="actions">
        <button type="button" id="cfg-save" disabled={cfgAction.busy.value} onClick={() => cfgAction.run(
          () => invoke("write_qivo_cfg", { contents: contents.value }),
          (r) => "Saved to " + r.path + ". Restart CS2 for it to take effect.",
        ).then(() => Promise.all([readGame(), readBackups()]))}>Save</button>
        <button type="button" id="cfg-clear" disabled={cfgAction.busy.value} onClick={async () => {
          if (!(await askConfirm({ question: "Remove qivo.cfg and its block in autoexec.cfg?", confirm: "Remove the cfg", danger: true }))) return;
          void cfgAction.run(() => invoke("clear_qivo_cfg"), () => "Cleared.")
            .then(() => Promise.all([readGame(), readBackups(), readCfg()]));
        }}>Clear</button>
        <button type="button" disabled={cfgAction.busy.value} onClick={() => void cfgAction.run(() => invoke("cfg_manual_info"), (info) => {
          manualCfg.value = "Put the commands in " + info.path + " and add the line “" + info.autoexecLine + "” to autoexec.cfg.";
        })}>By hand…</button>
      </p>
      <Outcome of={cfgAction} id="cfg-outcome" />
      {manualCfg.value ? <p class="detail">{manualCfg.value}</p> : null}
      <h3>Backups of the cfg folder</h3>
      <p class="actions">
        <button type="button" id="backup-now" disabled={backupAction.busy.value} onClick={() => backupAction.run(
          () => invoke("backup_cfg_folder"), (b) => "Backed up " + plural(b.fileCount, "file") + ".",
        ).then(readBackups)}>Back up now</button>
      </p>
      <Loaded of={backups} what="the backups" id="backups-read">{(list) => (
      <table class="list" id="backups">
        <thead><tr><th>Made</th><th>Files</th><th>Folder</th><th></th></tr></thead>
        <tbody>
          {list.length === 0 ? <tr><td colSpan={4} class="detail">No backup yet.</td></tr> : list.map((b) => (
            <tr key={b.dir}>
              <td>{formatDateTime(b.createdAt)}</td>
              <td>{b.fileCount}</td>
              <td><code>{b.dir}</code></td>
              <td><button type="button" class="restore" data-dir={b.dir} disabled={backupAction.busy.value} onClick={async () => {
                if (!(await askConfirm({ question: "Restore the cfg folder as it was on " + formatDateTime(b.createdAt) + "? Its current state is backed up first.", confirm: "Restore" }))) return;
                void backupAction.run(() => invoke("restore_cfg_backup", { dir: b.dir }), () => "Restored.")
                  .then(() => Promise.all([readBackups(), readCfg(), readGame()]));
              }}>Restore</button></td>
            </tr>
          ))}
        </tbody>
      </table>)}</Loaded>
      <Outcome of={backupAction} id="backup-outcome" />
    </Section>
  );
}

// --- the live round ------------------------------------------------------------
function LiveRoundCard() {
  const r = live.value;
  const dash = (v: string | number | null) => (v === null ? "–" : String(v));
  return (
    <Section title="Live round" id="live-round">
      {liveFailure.value !== undefined ? <div id="live-failed"><p class="muted">Qivo could not read the game's last state; the round shows from the game's next post.</p>
        <FailureText error={liveFailure.value} retry={() => void readLive()} /></div> : null}
      <div class="scoreline">
        <span class="map" id="live-map">{r.map ?? "No match"}</span>
        <span class="score" id="live-score">{liveScoreText(r)}</span>
      </div>
      <Facts rows={[
        ["Round", <span id="live-round-number">{dash(r.round)}</span>],
        ["Phase", <span id="live-phase">{dash(r.phase)}</span>],
        ["Mode", dash(r.mode)],
        ["Kills", <span id="live-kills">{dash(r.kills)}</span>],
        ["Kills this round", dash(r.roundKills)],
        ["Health", <span id="live-health">{dash(r.health)}</span>],
        ["Bomb", dash(r.bomb)],
      ]} />
    </Section>
  );
}

// --- highlights and processes -------------------------------------------------------
const folder = resource<string>(() => invoke("highlight_get_folder"), { eager: false });
const saved = signal<(HighlightSaved & { at: number })[]>([]);
const highlightAction = action();
const processes = resource<string[]>(() => invoke("list_processes"), { eager: false });

export function startHighlights(): void {
  listen("highlight:saved", (h) => (saved.value = [{ ...h, at: Date.now() / 1000 }, ...saved.value].slice(0, 50)));
}

function Highlights() {
  return (
    <Section title="Highlights" id="highlights">
      <Facts rows={[["Folder", <Loaded of={folder} what="the highlights folder">{(f) => <code id="highlight-folder">{f}</code>}</Loaded>]]} />
      <p class="actions">
        <button type="button" id="highlight-save" disabled={highlightAction.busy.value}
          onClick={() => highlightAction.run(() => invoke("highlight_log_manual"))}>Save a highlight</button>
        <button type="button" disabled={!folder.value.value} onClick={() => folder.value.value &&
          highlightAction.run(() => invoke("open_folder", { path: folder.value.value! }))}>Open the folder</button>
      </p>
      <Outcome of={highlightAction} />
      <ul class="plain" id="highlight-list">
        {saved.value.length === 0 ? <li class="detail">None saved since Qivo started.</li> : saved.value.map((h, i) => (
          <li key={i}>{formatDateTime(h.at)} · {h.situation} · {h.map} · {plural(h.killCount, "kill")}</li>
        ))}
      </ul>
    </Section>
  );
}

function Processes() {
  const asked = processes.state.value !== "idle";
  return (
    <Section title="Running programs" id="processes">
      <p class="actions">
        <button type="button" id="list-processes" disabled={processes.state.value === "loading"}
          onClick={() => void processes.load()}>List</button>
      </p>
      {asked ? <Loaded of={processes} what="the running programs" id="process-read">{(list) => <>
        <p class="detail">{plural(list.length, "program")}</p>
        <ul class="plain columns" id="process-list">{list.map((p) => <li key={p}>{p}</li>)}</ul>
      </>}</Loaded> : null}
    </Section>
  );
}

export function GameArea() {
  useEffect(() => {
    void readPresence();
    void readGame();
    void readCfg();
    void readBackups();
    void folder.load();
  }, []);
  return (
    <div class="cards">
      <GameLink />
      <LiveRoundCard />
      <IntegrationFile />
      <Game />
      {/* Below the first screen: drawn once the area is on it. */}
      <Later height={1200}>
        <GameConfig />
        <Highlights />
        <Processes />
        <CrosshairEditor />
      </Later>
    </div>
  );
}
