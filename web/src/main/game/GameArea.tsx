// The Play area: the game link, the integration file, the game's folder and
// launch, its configuration and backups, the live round, highlights and the
// running processes.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { CfgBackup, CfgStatus, Cs2LaunchStatus, GsiManualInstallInfo } from "../../commands";
import { errorText } from "../../errors";
import type { HighlightSaved } from "../../events";
import { action } from "../../ui/action";
import { formatAge, formatUnixSeconds, plural } from "../../ui/format";
import { notifyError } from "../../ui/notify";
import { Badge, Facts, Outcome, Section, type BadgeTone } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { lastPostAge, LINK_TEXT, linkState, status, failure } from "./link";
import { CrosshairEditor } from "./CrosshairEditor";
import { live } from "./live";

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
      <p id="detail" class="detail">{failure.value ?? ""}</p>
    </Section>
  );
}

// --- the integration file ----------------------------------------------------
const present = signal<boolean | null>(null);
const manual = signal<GsiManualInstallInfo | null>(null);
const install = action();

async function readPresence() {
  try {
    present.value = await invoke("gsi_config_present");
  } catch (e) {
    notifyError("Integration file", e);
  }
}

function IntegrationFile() {
  const info = manual.value;
  return (
    <Section title="Integration file" id="gsi-file">
      <p>The game posts its state to Qivo once this file is in its cfg folder and the game has restarted.</p>
      <Facts rows={[["Installed", <span id="gsi-present">{present.value === null ? "–" : present.value ? "yes" : "no"}</span>]]} />
      <p class="actions">
        <button type="button" id="gsi-install" disabled={install.busy.value} onClick={() => install.run(
          () => invoke("install_gsi_config"),
          (r) => { manual.value = null; return "Installed at " + r.path + ". Restart CS2 for it to take effect."; },
        ).then(async (r) => {
          if (!r) manual.value = await invoke("gsi_manual_install_info").catch(() => null);
          void readPresence();
        })}>Install</button>
        <button type="button" id="gsi-uninstall" disabled={install.busy.value} onClick={() => install.run(
          () => invoke("uninstall_gsi_config"), () => "Removed.",
        ).then(() => void readPresence())}>Uninstall</button>
        <button type="button" id="gsi-manual" onClick={async () => {
          manual.value = await invoke("gsi_manual_install_info").catch((e) => { notifyError("Manual install", e); return null; });
        }}>Manual install…</button>
      </p>
      <Outcome of={install} id="gsi-outcome" />
      {info ? (
        <div class="manual" id="gsi-manual-steps">
          <h3>Install by hand</h3>
          <ol>
            <li>Open the game's cfg folder, usually <code>{info.suggestedPath}</code>.</li>
            <li>Save the text below there as <code>gamestate_integration_qivo.cfg</code>.</li>
            <li>Restart CS2.</li>
          </ol>
          <pre>{info.cfgText}</pre>
          <p class="actions"><button type="button" onClick={() => void navigator.clipboard?.writeText(info.cfgText)}>Copy the text</button></p>
        </div>
      ) : null}
    </Section>
  );
}

// --- the game, its folder and launch ----------------------------------------
const launch = signal<Cs2LaunchStatus | null>(null);
const cfg = signal<CfgStatus | null>(null);
const launching = action();

async function readGame() {
  try {
    launch.value = await invoke("cs2_launch_status");
    cfg.value = await invoke("cfg_status");
  } catch (e) {
    notifyError("Game state", e);
  }
}

function Game() {
  const l = launch.value;
  const c = cfg.value;
  return (
    <Section title="Counter-Strike 2" id="game">
      <Facts rows={[
        ["Steam", <span id="steam-found">{l ? (l.steamFound ? "found" : "not found") : "–"}</span>],
        ["Game folder", <code id="cfg-folder">{c ? c.path ?? "not found" : "–"}</code>],
        ["Running", <span id="game-running">{l ? (l.running ? "yes" : "no") : "–"}</span>],
        ["Launch options", <code id="launch-options">{l ? l.launchOptions || "none" : "–"}</code>],
        ["Console logging", <span>{l ? (l.consoleLogging ? "on" : "added at launch") : "–"}</span>],
      ]} />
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
        <button type="button" onClick={readGame}>Refresh</button>
      </p>
      <Outcome of={launching} id="launch-outcome" />
    </Section>
  );
}

// --- the game's configuration and its backups --------------------------------
const contents = signal("");
const cfgAction = action();
const backups = signal<CfgBackup[]>([]);
const backupAction = action();
const manualCfg = signal<string | null>(null);

async function readCfg() {
  try {
    contents.value = (await invoke("read_qivo_cfg")) ?? "";
  } catch (e) {
    cfgAction.failed.value = true;
    cfgAction.message.value = errorText(e);
  }
}
async function readBackups() {
  try {
    backups.value = await invoke("list_cfg_backups");
  } catch (e) {
    backupAction.failed.value = true;
    backupAction.message.value = errorText(e);
  }
}

function GameConfig() {
  const c = cfg.value;
  return (
    <Section title="Game configuration" id="game-cfg" wide>
      <p>Qivo keeps your own commands in <code>qivo.cfg</code>; a managed block in <code>autoexec.cfg</code> runs it when the game starts.</p>
      <Facts rows={[
        ["autoexec.cfg", <span id="autoexec-exists">{c ? (c.autoexecExists ? "present" : "absent") : "–"}</span>],
        ["qivo.cfg", <span id="qivo-cfg-installed">{c ? (c.qivoInstalled ? "present" : "absent") : "–"}</span>],
      ]} />
      <label class="block">Commands
        <textarea id="qivo-cfg" rows={6} spellcheck={false} value={contents.value}
          onInput={(e) => (contents.value = e.currentTarget.value)} />
      </label>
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
        <button type="button" onClick={async () => {
          const info = await invoke("cfg_manual_info").catch(() => null);
          manualCfg.value = info ? "Put the commands in " + info.path + " and add the line “" + info.autoexecLine +
            "” to autoexec.cfg." : null;
        }}>By hand…</button>
      </p>
      <Outcome of={cfgAction} id="cfg-outcome" />
      {manualCfg.value ? <p class="detail">{manualCfg.value}</p> : null}
      <h3>Backups of the cfg folder</h3>
      <p class="actions">
        <button type="button" id="backup-now" disabled={backupAction.busy.value} onClick={() => backupAction.run(
          () => invoke("backup_cfg_folder"), (b) => "Backed up " + plural(b.fileCount, "file") + ".",
        ).then(readBackups)}>Back up now</button>
      </p>
      <table class="list" id="backups">
        <thead><tr><th>Made</th><th>Files</th><th>Folder</th><th></th></tr></thead>
        <tbody>
          {backups.value.length === 0 ? <tr><td colSpan={4} class="detail">No backup yet.</td></tr> : backups.value.map((b) => (
            <tr key={b.dir}>
              <td>{formatUnixSeconds(b.createdAt)}</td>
              <td>{b.fileCount}</td>
              <td><code>{b.dir}</code></td>
              <td><button type="button" class="restore" data-dir={b.dir} disabled={backupAction.busy.value} onClick={async () => {
                if (!(await askConfirm({ question: "Restore the cfg folder as it was on " + formatUnixSeconds(b.createdAt) + "? Its current state is backed up first.", confirm: "Restore" }))) return;
                void backupAction.run(() => invoke("restore_cfg_backup", { dir: b.dir }), () => "Restored.")
                  .then(() => Promise.all([readBackups(), readCfg(), readGame()]));
              }}>Restore</button></td>
            </tr>
          ))}
        </tbody>
      </table>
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
      <div class="scoreline">
        <span class="map" id="live-map">{r.map ?? "No match"}</span>
        <span class="score" id="live-score">{r.scoreCt === null || r.scoreT === null ? "–" : r.scoreCt + " : " + r.scoreT}</span>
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
const folder = signal<string | null>(null);
const saved = signal<(HighlightSaved & { at: number })[]>([]);
const highlightAction = action();
const processes = signal<string[] | null>(null);

export function startHighlights(): void {
  listen("highlight:saved", (h) => (saved.value = [{ ...h, at: Date.now() / 1000 }, ...saved.value].slice(0, 50)));
}

function Highlights() {
  return (
    <Section title="Highlights" id="highlights">
      <Facts rows={[["Folder", <code id="highlight-folder">{folder.value ?? "–"}</code>]]} />
      <p class="actions">
        <button type="button" id="highlight-save" disabled={highlightAction.busy.value}
          onClick={() => highlightAction.run(() => invoke("highlight_log_manual"))}>Save a highlight</button>
        <button type="button" disabled={!folder.value} onClick={() => folder.value &&
          highlightAction.run(() => invoke("open_folder", { path: folder.value! }))}>Open the folder</button>
      </p>
      <Outcome of={highlightAction} />
      <ul class="plain" id="highlight-list">
        {saved.value.length === 0 ? <li class="detail">None saved since Qivo started.</li> : saved.value.map((h, i) => (
          <li key={i}>{formatUnixSeconds(h.at)} · {h.situation} · {h.map} · {plural(h.killCount, "kill")}</li>
        ))}
      </ul>
    </Section>
  );
}

function Processes() {
  const list = processes.value;
  return (
    <Section title="Running programs" id="processes">
      <p class="actions">
        <button type="button" id="list-processes" onClick={async () => {
          processes.value = await invoke("list_processes").catch((e) => { notifyError("Running programs", e); return null; });
        }}>List</button>
      </p>
      {list ? <p class="detail">{plural(list.length, "program")}</p> : null}
      {list ? <ul class="plain columns" id="process-list">{list.map((p) => <li key={p}>{p}</li>)}</ul> : null}
    </Section>
  );
}

export function GameArea() {
  useEffect(() => {
    void readPresence();
    void readGame();
    void readCfg();
    void readBackups();
    invoke("highlight_get_folder").then((f) => (folder.value = f), () => {});
  }, []);
  return (
    <div class="cards">
      <GameLink />
      <LiveRoundCard />
      <IntegrationFile />
      <Game />
      <GameConfig />
      <Highlights />
      <Processes />
      <CrosshairEditor />
    </div>
  );
}
