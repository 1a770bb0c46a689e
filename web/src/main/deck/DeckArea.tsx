// The Deck area: the companion's switch, address and devices, and the
// layout editor whose buttons run actions picked from a list.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { resource } from "../../ui/resource";
import { login as obsLogin } from "../obs/connection";
import { askConfirm } from "../../ui/confirm";
import { recordHotkey } from "../../gif/gif_front";
import { ReadFailure } from "../../ui/loaded";
import { Outcome, Section } from "../../ui/parts";
import { actionKind, argsOf, DECK_ACTIONS, fieldValue, type DeckActionKind } from "./actions";
import * as deck from "./service";

type Obj = Record<string, any>;

// Who can open the deck: LAN mode alone is not enough, the computer needs an
// address on the local network too.
function reach(lanMode: boolean, lanIp: string | null | undefined): string {
  if (!lanMode) return "this computer only";
  return lanIp ? "the local network (LAN mode) at " + lanIp
    : "this computer only for now: LAN mode is on, but this computer has no address on a local network";
}

function Companion() {
  const c = deck.companion.value;
  const connections = deck.companionRead.value.value?.connections;
  const busy = deck.companionStep.busy.value;
  const rows = deck.online.value.map((d) => ({ id: d.id, name: d.name, online: true }));
  for (const d of deck.devices.value) if (!rows.some((r) => r.id === d.id)) rows.push({ id: d.id, name: d.name, online: false });
  return (
    <Section title="Deck companion" id="deck-companion">
      <ReadFailure of={deck.companionRead} what="the deck companion's state" id="deck-companion-read" />
      <label class="check">
        <input type="checkbox" id="deck-on" checked={!!c && c.enabled}
          onChange={(e) => deck.setCompanionEnabled(e.currentTarget.checked)} />
        Phones and tablets may open the deck
      </label>
      <dl>
        <dt>Address</dt><dd><code id="deck-url">{c ? c.url : "–"}</code></dd>
        <dt>Reached through</dt><dd id="deck-reach">{c ? reach(c.lanMode, c.lanIp) : "–"}</dd>
        <dt>Open connections</dt><dd id="deck-clients">{connections ?? (c ? c.clients : "–")}</dd>
      </dl>
      <p class="actions"><button type="button" id="deck-new-token" disabled={busy} onClick={deck.regenerateToken}>New token</button></p>
      <h3>Devices</h3>
      <ReadFailure of={deck.devicesRead} what="the approved devices" id="deck-devices-read" />
      <ul id="deck-devices" class="devices">
        {rows.length === 0 ? <span class="state">No device has connected yet.</span> : rows.map((r) => {
          const approved = deck.devices.value.some((d) => d.id === r.id);
          return (
            <li key={r.id}>
              <span class="name">{r.name || "Device"}</span>
              <span class="id">{r.id}</span>
              <span class="state">{(r.online ? "online" : "offline") + (approved ? ", approved" : ", waiting for approval")}</span>
              <button type="button" data-device={r.id}
                onClick={() => (approved ? deck.removeDevice(r.id) : deck.approveDevice(r.id, r.name))}>
                {approved ? "Remove" : "Approve"}
              </button>
            </li>
          );
        })}
      </ul>
      <Outcome of={deck.companionStep} id="deck-detail" />
    </Section>
  );
}

const LIVE_KEYS: [string, string][] = [["game", "Game link"], ["map", "Map"], ["round", "Round"],
  ["score", "Score (CT:T)"], ["health", "Health"], ["kills", "Kills"]];

function SlotForm(props: { slot: Obj; onSave: (slot: Obj | null) => void }) {
  const action: Obj = deck.isObject(props.slot["action"]) ? props.slot["action"] : {};
  const storedCommand = typeof action["command"] === "string" ? action["command"] : "";
  const [command, setCommand] = useState(storedCommand);
  const [hotkey, setHotkey] = useState(typeof props.slot["hotkey"] === "string" ? props.slot["hotkey"] : "");
  const [recording, setRecording] = useState(false);
  const kind: DeckActionKind | undefined = actionKind(command);
  const liveKey = typeof props.slot["liveKey"] === "string" ? props.slot["liveKey"] : "";
  const args: Obj = deck.isObject(action["args"]) && command === storedCommand ? action["args"] : {};

  function submit(e: Event) {
    e.preventDefault();
    const form = e.currentTarget as HTMLFormElement;
    const value = (name: string) => {
      const el = form.elements.namedItem(name);
      if (el instanceof HTMLInputElement) return el.type === "checkbox" ? el.checked : el.value;
      if (el instanceof HTMLSelectElement) return el.value;
      return undefined;
    };
    const slot: Obj = { label: String(value("label") ?? "").trim() };
    const live = String(value("liveKey") ?? "");
    if (live) slot["liveKey"] = live;
    if (hotkey) slot["hotkey"] = hotkey;
    const chosen = String(value("command") ?? "");
    const chosenKind = actionKind(chosen);
    if (chosenKind) {
      const values: Record<string, unknown> = {};
      for (const f of chosenKind.fields) values[f.key] = value("arg:" + f.key);
      slot["action"] = { command: chosen, args: argsOf(chosenKind, values) };
    } else if (chosen && chosen === storedCommand) {
      slot["action"] = action; // an action made elsewhere is kept as it was
    }
    props.onSave(slot);
  }

  const groups = Array.from(new Set(DECK_ACTIONS.map((a) => a.group)));
  return (
    <form id="deck-slot" class="slot-form" onSubmit={submit}>
      <label>Label <input id="deck-slot-label" name="label" maxLength={64} defaultValue={String(props.slot["label"] ?? "")} /></label>
      <label>Live value
        <select id="deck-slot-live" name="liveKey" defaultValue={liveKey}>
          <option value="">none</option>
          {LIVE_KEYS.map(([key, name]) => <option key={key} value={key}>{name}</option>)}
          {liveKey && !LIVE_KEYS.some(([k]) => k === liveKey) ? <option value={liveKey}>{liveKey}</option> : null}
        </select>
      </label>
      <div class="hotkey">Hotkey
        <button type="button" id="deck-slot-hotkey" onClick={() => setRecording(true)} onBlur={() => setRecording(false)}
          onKeyDown={(ev) => {
            if (!recording) return;
            ev.preventDefault();
            const step = recordHotkey(ev);
            if (step.action === "ignore") return;
            if (step.action === "set") setHotkey(step.text);
            setRecording(false);
          }}>{recording ? "press the keys…" : hotkey || "none"}</button>
        <button type="button" id="deck-slot-hotkey-clear" aria-label="No hotkey"
          onClick={() => { setHotkey(""); setRecording(false); }}>×</button>
      </div>
      <label>Action
        <select id="deck-slot-action" name="command" value={command} onChange={(e) => setCommand(e.currentTarget.value)}>
          <option value="">none (a label only)</option>
          {groups.map((g) => (
            <optgroup key={g} label={g}>
              {DECK_ACTIONS.filter((a) => a.group === g).map((a) => <option key={a.command} value={a.command}>{a.label}</option>)}
            </optgroup>
          ))}
          {storedCommand && !actionKind(storedCommand) ? <option value={storedCommand}>{"Other: " + storedCommand}</option> : null}
        </select>
      </label>
      {kind ? kind.fields.map((f) => f.type === "boolean" ? (
        <label key={command + f.key} class="check">
          <input type="checkbox" name={"arg:" + f.key} data-arg={f.key} defaultChecked={fieldValue(args, f.key) === true} /> {f.label}
        </label>
      ) : (
        f.type === "scene" ? <SceneField key={command + f.key} name={"arg:" + f.key} label={f.label} value={String(fieldValue(args, f.key) ?? "")} /> :
        <label key={command + f.key}>{f.label}
          {f.type === "number"
            ? <input name={"arg:" + f.key} data-arg={f.key} type="number" defaultValue={String(fieldValue(args, f.key) ?? "")} />
            : <input name={"arg:" + f.key} data-arg={f.key} type="text" defaultValue={String(fieldValue(args, f.key) ?? "")}
              spellcheck={false} />}
        </label>
      )) : null}
      <p class="actions">
        <button type="submit">Save button</button>
        <button type="button" id="deck-slot-remove" onClick={() => props.onSave(null)}>Remove button</button>
      </p>
    </form>
  );
}

// OBS's scenes, read through the OBS area's connection when a scene is to be picked.
const obsScenes = resource<string[]>(async () => (await invoke("obs_ws_scenes", { args: await obsLogin() })).scenes.map((x) => x.name),
  { eager: false });

/** A scene picked from OBS's scenes; the one stored is kept and offered even while OBS does not list it. */
function SceneField(props: { name: string; label: string; value: string }) {
  useEffect(() => {
    if (obsScenes.state.peek() === "idle") void obsScenes.load();
  }, []);
  const scenes = obsScenes.value.value ?? [];
  const [chosen, setChosen] = useState(props.value);
  const listed = scenes.includes(chosen);
  return (
    <div class="field">
      <label>{props.label}
        <select name={props.name} data-arg="scene" id="deck-slot-scene" value={chosen} onChange={(e) => setChosen(e.currentTarget.value)}>
          <option value="">{obsScenes.state.value === "loading" ? "Reading OBS's scenes…" : "Pick a scene"}</option>
          {scenes.map((n) => <option key={n} value={n}>{n}</option>)}
          {chosen !== "" && !listed ? <option value={chosen}>{chosen + (obsScenes.state.value === "ready" ? " (not in OBS now)" : "")}</option> : null}
        </select>
      </label>
      <button type="button" class="link" id="deck-slot-scenes-read" disabled={obsScenes.state.value === "loading"}
        onClick={() => void obsScenes.load()}>Read the scenes again</button>
      {obsScenes.state.value === "ready" && scenes.length === 0 ? <p class="detail">OBS lists no scene.</p> : null}
      <ReadFailure of={obsScenes} what="OBS's scenes (check the connection in the OBS area)" id="deck-slot-scenes-failed" />
    </div>
  );
}

function Editor() {
  const [pageAt, setPageAt] = useState(0);
  const [slotAt, setSlotAt] = useState<number | null>(null);
  const l = deck.draft();
  const pages = deck.deckPages(l);
  const columns = deck.deckSize(l["columns"], 4);
  const rows = deck.deckSize(l["rows"], 3);
  const at = Math.max(0, Math.min(pageAt, pages.length - 1));
  const page = pages[at];
  const slots: unknown[] = page && Array.isArray(page["slots"]) ? page["slots"] : [];
  const edit = (change: (l: Obj) => void) => deck.edit(change);
  const chosen = slotAt === null ? null : (deck.isObject(slots[slotAt]) ? slots[slotAt] as Obj : {});

  const cells = [];
  for (let i = 0; i < columns * rows; ++i) {
    const slot = slots[i];
    const filled = deck.isObject(slot);
    const text = filled ? (typeof slot["label"] === "string" && slot["label"] !== "" ? slot["label"] : "(no label)") : "+";
    cells.push(
      <button type="button" key={i} class={(filled ? "" : "empty") + (i === slotAt ? " chosen" : "")}
        aria-label={filled ? undefined : "Add a button"} onClick={() => setSlotAt(i)}>{text}</button>,
    );
  }
  return (
    <Section title="Deck layout" id="deck-editor" wide>
      <ReadFailure of={deck.layoutRead} what="the stored deck layout" id="deck-layout-read" />
      <p class="row">
        <label class="check"><input type="checkbox" id="deck-layout-on" checked={l["enabled"] === true}
          onChange={(e) => edit((d) => (d["enabled"] = e.currentTarget.checked))} /> Deck on</label>
        <label>Columns <input type="number" id="deck-columns" min={1} max={12} value={columns}
          onChange={(e) => edit((d) => (d["columns"] = deck.deckSize(e.currentTarget.value, d["columns"])))} /></label>
        <label>Rows <input type="number" id="deck-rows" min={1} max={12} value={rows}
          onChange={(e) => edit((d) => (d["rows"] = deck.deckSize(e.currentTarget.value, d["rows"])))} /></label>
      </p>
      <p class="row">
        <select id="deck-page" aria-label="Page" value={String(at)}
          onChange={(e) => { setPageAt(Number(e.currentTarget.value) || 0); setSlotAt(null); }}>
          {pages.map((p, i) => <option key={String(p["id"])} value={String(i)}>
            {typeof p["name"] === "string" && p["name"] !== "" ? p["name"] : "Page " + (i + 1)}</option>)}
        </select>
        <input id="deck-page-name" aria-label="Page name" maxLength={64} key={"name" + at}
          defaultValue={page && typeof page["name"] === "string" ? page["name"] : ""}
          onChange={(e) => edit((d) => (d["pages"][at].name = e.currentTarget.value.trim()))} />
        <button type="button" id="deck-page-add" onClick={() => {
          setSlotAt(null);
          edit((d) => d["pages"].push(deck.newPage("Page " + (d["pages"].length + 1))));
          setPageAt(pages.length);
        }}>Add page</button>
        <button type="button" id="deck-page-remove" disabled={pages.length < 2} onClick={async () => {
          if (!page || !(await askConfirm({ question: "Remove the page “" + (page["name"] || "") + "” and its buttons?", confirm: "Remove the page", danger: true }))) return;
          setSlotAt(null);
          edit((d) => { if (d["pages"].length > 1) d["pages"].splice(at, 1); });
        }}>Remove page</button>
      </p>
      <div id="deck-slots" class="deck-grid" style={{ gridTemplateColumns: "repeat(" + columns + ", minmax(0, 1fr))" }}>
        {cells}
      </div>
      {chosen !== null && slotAt !== null ? (
        <SlotForm key={at + ":" + slotAt} slot={chosen} onSave={(slot) => {
          const i = slotAt;
          edit((d) => {
            const p = d["pages"][at];
            while (p.slots.length <= i) p.slots.push(null);
            p.slots[i] = slot;
          });
          if (slot === null) setSlotAt(null);
        }} />
      ) : null}
      <Outcome of={deck.layoutStep} id="deck-layout-detail" />
    </Section>
  );
}

export function DeckArea() {
  return (
    <div class="cards">
      <Companion />
      <Editor />
    </div>
  );
}
