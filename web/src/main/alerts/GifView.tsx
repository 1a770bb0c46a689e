// GIF alerts: the switches and API key, the chat commands, the game-event
// triggers and the manual triggers, each edited with its pick and its look
// (previewed as the overlay draws it), and the tests that play one now.
import { Later } from "../../ui/later";
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import { invoke } from "../../bridge";
import type { GiphyResolveArgs, Json, JsonObject } from "../../commands";
import { newGiphyCommand, newGiphyCs2Trigger, newGiphyManualTrigger } from "../../gif/gif_front";
import { look, place } from "../../gif/giphy_layer";
import { action, nothing } from "../../ui/action";
import { HotkeyField } from "../../ui/hotkey";
import { Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { boolField, boundedField, type Field, valueAt, withValue } from "../../ui/docform";
import { loadStreamingConfig, rowOfRecord, STREAMING_DOC, streamingConfig, streamingRead, StreamingSection } from "../streaming/config";
import { ReadFailure } from "../../ui/loaded";
import { currencyName, eventName, named, templateField } from "../streaming/templates";
import { formatMoney } from "../../ui/format";
import { EntryList, type EntryRow, PERMISSION_WORDS } from "../../ui/entry_list";
import { useUnsaved } from "../../ui/unsaved";

type GiphyMedia = NonNullable<GiphyResolveArgs["media"]>;
import { postAndWait } from "../streaming/results";

type Obj = Record<string, any>;
export type ListKey = "commands" | "cs2Triggers" | "manualTriggers";

export const CS2_EVENTS = [
  "triple_kill", "quad_kill", "ace", "match_start", "match_win", "match_loss", "round_win", "round_loss", "mvp", "death",
  "bomb_planted", "bomb_defused", "comeback", "match_point", "overtime", "pistol_win", "pistol_loss", "flawless",
  "rank_up", "rank_down", "win_streak", "loss_streak", "personal_best",
] as const;
const ANCHORS = ["top-left", "top-center", "top-right", "mid-left", "above-crosshair", "below-crosshair", "mid-right",
  "bottom-left", "bottom-center", "bottom-right"] as const;
const LISTS: { key: ListKey; title: string; add: string; noun: string }[] = [
  { key: "commands", title: "GIF chat commands", add: "Add command", noun: "GIF command" },
  { key: "cs2Triggers", title: "GIFs on game events", add: "Add event trigger", noun: "event trigger" },
  { key: "manualTriggers", title: "Manual GIF triggers", add: "Add manual trigger", noun: "manual trigger" },
];

// What a list's entries do while GIF alerts are off.
const OFF_WORDS: Record<ListKey, string> = {
  commands: "Chat ignores these commands while",
  cs2Triggers: "These play no GIF while",
  manualTriggers: "These play no GIF while",
};

const GENERAL: Field[] = [
  boolField("enabled", "GIF alerts on"),
  { key: "apiKey", label: "GIF search API key (empty: the built-in search)", type: { kind: "text", secret: true } },
  boundedField("globalCooldownSeconds", "Seconds between any two chat GIFs", 0, 3600),
  boundedField("globalUserCooldownSeconds", "Seconds between two GIFs of one viewer", 0, 3600),
  boolField("announce.enabled", "Announce the GIF commands in chat"),
  boundedField("announce.intervalMinutes", "Announce every (minutes)", 1, 1440),
  templateField("announce.messageTemplate", "Announcement",
    { event: null, moment: "the GIF commands announced", named: () => named("gif-commands") }, 500, 1),
];

/** The record whose editor is open (its id: ids are unique across the three lists). */
const chosen = signal<string | null>(null);
const lists = action();
const tests = action();
const obsToggle = action();

function listOf(doc: JsonObject | null, key: ListKey): Obj[] {
  const v = valueAt(doc, "giphy." + key);
  return Array.isArray(v) ? (v as Obj[]) : [];
}

/** Adds a record made as the editors make new ones and saves the document. */
/** A record of the list with its defaults, not stored yet. */
function newRecord(list: ListKey, event = "round_win"): Obj {
  return list === "commands" ? newGiphyCommand() : list === "cs2Triggers" ? newGiphyCs2Trigger(event) : newGiphyManualTrigger();
}
/**
 * The record "Add" made, one at a time across the lists: its form is open
 * and nothing is stored until it is saved; left untouched, it goes when
 * another entry is opened or added.
 */
const adding = signal<{ list: ListKey; record: Obj } | null>(null);

function recordName(list: ListKey, r: Obj): string {
  if (list === "commands") return r.trigger ? "!" + r.trigger : "(no word yet)";
  if (list === "cs2Triggers") return eventName(String(r.event || ""));
  return r.name || "(unnamed)";
}

/** The play payload the preview draws: the record's look. */
function Preview(props: { visual: Obj; url?: string }) {
  const W = 480, H = 270;
  const payload = { ...props.visual, placement: { ...(props.visual.placement || {}), random: false } };
  const l = look(payload);
  // The box is a 1920-pixel screen drawn W pixels wide.
  const w = l.width * W / 1920;
  const h = w * 0.75;
  const at = place(payload, W, H, w, h, () => 0.5);
  return (
    <div class="gif-preview" id="gif-preview" style={{ maxWidth: W + "px", aspectRatio: "16 / 9" }}>
      <div class="crosshair" />
      <div class="media" style={{ left: (at.left / W * 100) + "%", top: (at.top / H * 100) + "%", width: (w / W * 100) + "%",
        height: (h / H * 100) + "%", opacity: l.opacity, borderRadius: l.borderRadius, boxShadow: l.boxShadow, filter: l.filter }}>
        {props.url ? <img src={props.url} alt="" /> : null}
      </div>
    </div>
  );
}

// A field of the editor: its label above its input, in its own cell.
function Field(props: { label: string; children: ComponentChildren; wide?: boolean }) {
  return <label class={props.wide ? "block gif-cell wide" : "block gif-cell"}><span>{props.label}</span>{props.children}</label>;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

function Editor(props: { list: ListKey; record: Obj; fresh?: boolean }) {
  const [draft, setDraft] = useState<Obj>(() => structuredClone(props.record));
  // The record as the draft started from it: a change saved meanwhile (the
  // row's switch) is taken into the draft where the user changed nothing.
  const [base, setBase] = useState<Obj>(props.record);
  useEffect(() => {
    if (same(base, props.record)) return;
    setDraft((d) => {
      const next: Obj = structuredClone(props.record);
      for (const k of Object.keys(d)) if (!same(d[k], base[k])) next[k] = d[k];
      return next;
    });
    setBase(props.record);
  }, [props.record]);
  const changed = !same(draft, base);
  // A new record is saved as it is, or with what was typed into it.
  const dirty = changed || !!props.fresh;
  useUnsaved(changed, "the " + (props.fresh ? "new " : "") + "GIF " + (props.list === "commands" ? "command" : "trigger") + " “" + recordName(props.list, base) + "”",
    () => (props.fresh ? (adding.value = null) : setDraft(structuredClone(base))));
  const [term, setTerm] = useState("");
  const [hits, setHits] = useState<Obj[]>([]);
  const [mediaUrl, setMediaUrl] = useState("");
  const [lookId, setLookId] = useState("");
  const [lookMedia, setLookMedia] = useState<GiphyMedia>("gif");
  const [save] = useState(action);
  const set = (path: string, value: Json) => setDraft(withValue(draft as JsonObject, path, value) as Obj);
  const num = (path: string, v: string) => set(path, Number(v) || 0);
  const groups = (valueAt(streamingConfig.value, "giphy.groups") as Obj[] | undefined) || [];
  const kinds = props.list === "commands" ? ["search", "collection", "term_pool"] : ["collection", "term_pool"];
  const pick = draft.pick || {};
  const visual = draft.visual || {};
  const filters = visual.filters || {};

  async function saveDraft(ev: Event) {
    ev.preventDefault();
    const mine = structuredClone(draft);
    await save.run(async () => {
      await STREAMING_DOC.edit((doc) => {
        const list = listOf(doc, props.list);
        // A new record joins the list; a stored one is replaced where it is.
        return withValue(doc, "giphy." + props.list,
          (list.some((r) => r.id === mine.id) ? list.map((r) => (r.id === mine.id ? mine : r)) : [...list, mine]) as Json);
      });
      // Saved: what the program keeps is the draft's base now.
      const kept = listOf(streamingConfig.value, props.list).find((r) => r.id === mine.id);
      if (kept) {
        setBase(kept);
        setDraft(structuredClone(kept));
      }
    }, () => "Saved.");
  }

  return (
    <form id="gif-editor" class="slot-form" noValidate data-id={draft.id} onSubmit={saveDraft}>
      <Preview visual={visual} url={mediaUrl} />
      <div class="gif-fields">
      <label class="check gif-cell wide"><input type="checkbox" id="gif-enabled" checked={!!draft.enabled} onChange={(e) => set("enabled", e.currentTarget.checked)} /> On</label>
      {props.list === "commands" ? (
        <>
          <Field label="Command word, without the !"><input id="gif-trigger" value={draft.trigger || ""} onInput={(e) => set("trigger", e.currentTarget.value)} /></Field>
          <Field label="Who may use it">
            <select id="gif-permission" value={draft.permission} onChange={(e) => set("permission", e.currentTarget.value)}>
              {Object.entries(PERMISSION_WORDS).map(([p, words]) => <option key={p} value={p}>{words}</option>)}
            </select>
          </Field>
          <Field label={"Price in " + currencyName.value}><input id="gif-price" type="number" min={0} value={draft.price} onInput={(e) => num("price", e.currentTarget.value)} /></Field>
          <Field label="Cooldown (seconds)"><input type="number" min={0} value={draft.cooldownSeconds} onInput={(e) => num("cooldownSeconds", e.currentTarget.value)} /></Field>
          <Field label="Cooldown per viewer (seconds)"><input type="number" min={0} value={draft.userCooldownSeconds} onInput={(e) => num("userCooldownSeconds", e.currentTarget.value)} /></Field>
        </>
      ) : null}
      {props.list === "cs2Triggers" ? (
        <>
          <Field label="Game event">
            <select id="gif-event" value={draft.event} onChange={(e) => set("event", e.currentTarget.value)}>
              {CS2_EVENTS.map((ev) => <option key={ev} value={ev}>{eventName(ev)}</option>)}
            </select>
          </Field>
          <Field label="Cooldown (seconds)"><input type="number" min={0} value={draft.cooldownSeconds} onInput={(e) => num("cooldownSeconds", e.currentTarget.value)} /></Field>
        </>
      ) : null}
      {props.list === "manualTriggers" ? (
        <>
          <Field label="Name"><input id="gif-name" value={draft.name || ""} onInput={(e) => set("name", e.currentTarget.value)} /></Field>
          <div class="gif-cell wide gif-hotkey"><span>Hotkey</span><HotkeyField id="gif-hotkey" value={draft.hotkey || ""} onChange={(t) => set("hotkey", t)} /></div>
          <Field label="Schedule">
            <select id="gif-schedule" value={draft.schedule?.mode || "off"} onChange={(e) => set("schedule.mode", e.currentTarget.value)}>
              <option value="off">off</option><option value="interval">every few minutes</option><option value="daily">daily</option>
            </select>
          </Field>
          <Field label="Every (minutes)"><input id="gif-interval" type="number" min={1} value={draft.schedule?.intervalMinutes ?? 10} onInput={(e) => num("schedule.intervalMinutes", e.currentTarget.value)} /></Field>
          <Field label="Cooldown (seconds)"><input type="number" min={0} value={draft.cooldownSeconds} onInput={(e) => num("cooldownSeconds", e.currentTarget.value)} /></Field>
        </>
      ) : null}
      </div>
      <h3>What plays</h3>
      <div class="gif-fields">
      <Field label="Source" wide>
        <select id="gif-pick-kind" value={pick.kind} onChange={(e) => set("pick.kind", e.currentTarget.value)}>
          {kinds.map((k) => <option key={k} value={k}>{k === "search" ? "search for the viewer's words" : k === "collection" ? "a group of my library" : "search one of my terms"}</option>)}
        </select>
      </Field>
      {pick.kind === "collection" ? (
        <Field label="Library group">
          <select id="gif-pick-group" value={pick.groupId} onChange={(e) => set("pick.groupId", e.currentTarget.value)}>
            <option value="">the whole library</option>
            {groups.map((g) => <option key={g.id} value={g.id}>{g.name}</option>)}
          </select>
        </Field>
      ) : null}
      {pick.kind === "term_pool" ? (
        <Field label="Terms, separated by commas"><input id="gif-pick-terms" value={(pick.terms || []).join(", ")}
          onInput={(e) => set("pick.terms", e.currentTarget.value.split(",").map((t) => t.trim()).filter((t) => t))} /></Field>
      ) : null}
      <Field label="Rating at most">
        <select value={pick.ratingCap} onChange={(e) => set("pick.ratingCap", e.currentTarget.value)}>
          {["g", "pg", "pg-13", "r"].map((r) => <option key={r} value={r}>{r.toUpperCase()}</option>)}
        </select>
      </Field>
      <Field label="Pick among the top results"><input type="number" min={1} max={50} value={pick.topN} onInput={(e) => num("pick.topN", e.currentTarget.value)} /></Field>
      <Field label="Banned words, separated by commas"><input value={(pick.bannedTerms || []).join(", ")}
        onInput={(e) => set("pick.bannedTerms", e.currentTarget.value.split(",").map((t) => t.trim()).filter((t) => t))} /></Field>
      </div>
      <h3>How it looks</h3>
      <div class="gif-fields">
      <Field label="Place">
        <select id="gif-anchor" value={visual.placement?.anchor} onChange={(e) => set("visual.placement.anchor", e.currentTarget.value)}>
          {ANCHORS.map((a) => <option key={a} value={a}>{a.replace(/-/g, " ")}</option>)}
        </select>
      </Field>
      <label class="check gif-cell"><input type="checkbox" checked={!!visual.placement?.random} onChange={(e) => set("visual.placement.random", e.currentTarget.checked)} /> A random place each time</label>
      <Field label="Shift right (px of 1920)"><input type="number" min={-1920} max={1920} value={visual.placement?.dx} onInput={(e) => num("visual.placement.dx", e.currentTarget.value)} /></Field>
      <Field label="Shift down (px of 1080)"><input type="number" min={-1080} max={1080} value={visual.placement?.dy} onInput={(e) => num("visual.placement.dy", e.currentTarget.value)} /></Field>
      <Field label="Size (%)"><input id="gif-size" type="number" min={10} max={400} value={visual.sizePct} onInput={(e) => num("visual.sizePct", e.currentTarget.value)} /></Field>
      <Field label="Opacity (%)"><input type="number" min={0} max={100} value={visual.opacity} onInput={(e) => num("visual.opacity", e.currentTarget.value)} /></Field>
      <Field label="Shown for (ms; 0: to its end)"><input type="number" min={0} value={visual.durationMs} onInput={(e) => num("visual.durationMs", e.currentTarget.value)} /></Field>
      <Field label="Rounded corners (px)"><input type="number" min={0} value={filters.rounded} onInput={(e) => num("visual.filters.rounded", e.currentTarget.value)} /></Field>
      <label class="check gif-cell"><input type="checkbox" checked={!!filters.borderGlow} onChange={(e) => set("visual.filters.borderGlow", e.currentTarget.checked)} /> Glow</label>
      <Field label="Glow colour"><input type="color" value={filters.glowColor} onInput={(e) => set("visual.filters.glowColor", e.currentTarget.value)} /></Field>
      <label class="check gif-cell"><input type="checkbox" checked={!!filters.grayscale} onChange={(e) => set("visual.filters.grayscale", e.currentTarget.checked)} /> Grey</label>
      <label class="check gif-cell"><input type="checkbox" checked={!!filters.invert} onChange={(e) => set("visual.filters.invert", e.currentTarget.checked)} /> Inverted</label>
      <Field label="Blur (px)"><input type="number" min={0} max={20} value={filters.blur} onInput={(e) => num("visual.filters.blur", e.currentTarget.value)} /></Field>
      <Field label="Hue turn (degrees)"><input type="number" min={-180} max={180} value={filters.hueRotate} onInput={(e) => num("visual.filters.hueRotate", e.currentTarget.value)} /></Field>
      <label class="check gif-cell"><input type="checkbox" checked={!!visual.sound?.enabled} onChange={(e) => set("visual.sound.enabled", e.currentTarget.checked)} /> Clip sound</label>
      <Field label="Volume (%)"><input type="number" min={0} max={100} value={visual.sound?.volume} onInput={(e) => num("visual.sound.volume", e.currentTarget.value)} /></Field>
      </div>
      <div class="actions">
        <button type="submit" id="gif-save" disabled={save.busy.value || !dirty}>{save.busy.value ? "Saving…" : "Save"}</button>
        {changed ? <button type="button" id="gif-revert" onClick={() => setDraft(structuredClone(base))}>Undo changes</button> : null}
        {props.fresh ? <button type="button" id="gif-discard" onClick={() => (adding.value = null)}>Discard</button> : null}
        {props.fresh ? null : <button type="button" class="danger" id="gif-delete" disabled={lists.busy.value} onClick={async () => {
          if (!(await askConfirm({ question: "Delete " + recordName(props.list, base) + "?", confirm: "Delete", danger: true }))) return;
          void lists.run(async () => {
            await STREAMING_DOC.edit((doc) => withValue(doc, "giphy." + props.list, listOf(doc, props.list).filter((x) => x.id !== base.id) as Json));
            chosen.value = null;
          }, () => "Deleted.");
        }}>Delete</button>}
        {props.list === "commands" ? (
          <>
            <input id="gif-test-term" aria-label="Words a viewer types, to test the search" placeholder="words a viewer types" value={term} onInput={(e) => setTerm(e.currentTarget.value)} />
            <button type="button" id="gif-search" disabled={tests.busy.value} onClick={() => tests.run(async () => {
              const found = await invoke("streaming_giphy_search_preview", { args: { commandId: draft.id, term } });
              setHits(Array.isArray(found) ? found : []);
              return found;
            }, (f) => (Array.isArray(f) && f.length ? f.length + " results: pick one to see it in the preview." : "Nothing found for these words."))}>Search</button>
            <button type="button" id="gif-test-fire" disabled={tests.busy.value} onClick={() => tests.run(
              () => invoke("streaming_giphy_test_fire", { args: { commandId: draft.id, term: term || null } }), () => "Playing on the overlay.")}>Test on overlay</button>
          </>
        ) : (
          <button type="button" id="gif-test-pick" disabled={tests.busy.value} onClick={() => tests.run(
            () => invoke("streaming_giphy_test_pick", { args: { pick: draft.pick, visual: draft.visual } }), () => "Playing on the overlay.")}>Test on overlay</button>
        )}
        {props.list === "manualTriggers" ? (
          <button type="button" id="gif-fire" disabled={tests.busy.value} onClick={() => tests.run(
            () => invoke("streaming_giphy_fire_manual", { args: { id: draft.id } }), (fired) => fired ? "Fired (as its hotkey would)."
              : nothing("Nothing fired: the trigger fires only once it is saved and switched on, and not again within its cooldown."))}>Fire now</button>
        ) : null}
      </div>
      {hits.length ? (
        <ul class="plain columns" id="gif-hits">{hits.map((h, i) => (
          <li key={String(h.id) + i}><button type="button" title={String(h.id)} onClick={() => setMediaUrl(String(h.url || ""))}>
            <img src={String(h.url || "")} alt={String(h.id)} style={{ maxWidth: "120px", maxHeight: "80px" }} />
          </button></li>
        ))}</ul>
      ) : null}
      <div class="row">
        <input id="gif-resolve-id" aria-label="A GIF's id to look up" placeholder="a GIF's id" value={lookId} onInput={(e) => setLookId(e.currentTarget.value)} />
        <select id="gif-resolve-media" aria-label="What the id names" value={lookMedia} onChange={(e) => setLookMedia(e.currentTarget.value as GiphyMedia)}>
          <option value="gif">GIF</option><option value="sticker">sticker</option><option value="clip">clip</option>
        </select>
        <button type="button" id="gif-resolve" disabled={tests.busy.value || !lookId.trim()} onClick={() => tests.run(async () => {
          const item = await invoke("streaming_giphy_resolve_item", { args: { id: lookId.trim(), media: lookMedia } });
          const url = item.gifUrl ?? "";
          setMediaUrl(url);
          return url;
        }, (url) => (url ? "Found: shown in the preview." : "That id has no picture to show."))}>Look up</button>
      </div>
      {mediaUrl ? (
        <button type="button" id="gif-test-media" onClick={() => tests.run(() => invoke("streaming_giphy_test_media", {
          args: { url: mediaUrl, mediaType: /\.(mp4|webm|mov|m4v|ogv|ogg)(\?|$)/i.test(mediaUrl) ? "clip" : "gif", visual: draft.visual } }),
          () => "Playing on the overlay.")}>Play this one on the overlay</button>
      ) : null}
      <Outcome of={save} id="gif-save-outcome" />
      <Outcome of={tests} id="gif-test-outcome" />
    </form>
  );
}

// A record's row: its name, switch, who may use it, its cooldowns, its price or hotkey.
function rowOf(list: ListKey, r: Obj): EntryRow {
  const row = rowOfRecord(String(r.id), recordName(list, r), r as JsonObject);
  if (list === "commands" && Number(r.price) > 0) row.detail = formatMoney(Number(r.price), currencyName.value);
  if (list === "manualTriggers" && r.hotkey) row.detail = String(r.hotkey);
  return row;
}

function RecordList(props: { list: ListKey; title: string; add: string; noun: string }) {
  const records = listOf(streamingConfig.value, props.list);
  const [event, setEvent] = useState<string>("round_win");
  const made = adding.value && adding.value.list === props.list ? adding.value.record : null;
  const saved = made !== null && records.some((r) => r.id === made.id);
  // Saved, the new record is one of the list's: its own row opens in the
  // same render, so that its form (and what it said of the save) stays.
  if (made && saved && chosen.peek() !== String(made.id)) chosen.value = String(made.id);
  // (Only that record: another may have been added since this render.)
  useEffect(() => {
    if (made && saved && adding.peek()?.record.id === made.id) adding.value = null;
  }, [saved]);
  // Another entry opened: an untouched new record goes.
  useEffect(() => {
    if (chosen.value !== null && adding.value && String(adding.value.record.id) !== chosen.value) adding.value = null;
  }, [chosen.value]);
  return (
    <Section title={props.title} id={"gif-" + props.list} wide>
      {streamingConfig.value && valueAt(streamingConfig.value, "giphy.enabled") === false ? (
        <p class="field-warning" id={"gif-" + props.list + "-off"}>{OFF_WORDS[props.list]} “GIF alerts on” above is off.</p>
      ) : null}
      {props.list === "cs2Triggers" ? (
        <label class="block">Game event of a new trigger
          <select id="gif-new-event" value={event} onChange={(e) => setEvent(e.currentTarget.value)}>
            {CS2_EVENTS.map((ev) => <option key={ev} value={ev}>{eventName(ev)}</option>)}
          </select>
        </label>
      ) : null}
      <EntryList id={"gif-" + props.list} noun={props.noun} rows={records.map((r) => rowOf(props.list, r))}
        opened={chosen} empty={"No " + props.noun + " yet."}
        form={(key) => {
          const record = records.find((r) => r.id === key);
          return record ? <Editor key={record.id} list={props.list} record={record} /> : null;
        }}
        toggle={(key, on) => STREAMING_DOC.edit((doc) => withValue(doc, "giphy." + props.list,
          listOf(doc, props.list).map((r) => (r.id === key ? { ...r, enabled: on } : r)) as Json))}
        add={{ label: props.add, run: () => {
          chosen.value = null;
          adding.value = { list: props.list, record: newRecord(props.list, event) };
          return null;
        } }}
        draft={made && !saved ? { key: String(made.id), title: "New " + props.noun,
          form: <Editor key={String(made.id)} list={props.list} record={made} fresh /> } : undefined}
        unread={!streamingConfig.value ? <p class="detail">Reading the GIF alerts' settings…</p> : undefined} />
    </Section>
  );
}

export function GifView() {
  useEffect(() => {
    // Its failure shows at the top of the view.
    void loadStreamingConfig();
  }, []);
  return (
    <div class="cards">
      {streamingRead.state.value === "failed" ? <Section title="GIF alerts" id="gif-read" wide>
        <ReadFailure of={streamingRead} what="the GIF alerts' settings" /></Section> : null}
      <Section title="GIF alerts" id="gif-general">
        <StreamingSection path={["giphy"]} id="gif-settings" fields={GENERAL} />
        <div class="actions">
          <button type="button" id="gif-obs-on" onClick={() => obsToggle.run(() => invoke("obs_set_giphy_on_obs", { enabled: true }), () => "GIFs show on the OBS page.")}>Show on the OBS page</button>
          <button type="button" id="gif-obs-off" onClick={() => obsToggle.run(() => invoke("obs_set_giphy_on_obs", { enabled: false }), () => "GIFs no longer show on the OBS page.")}>Hide from the OBS page</button>
          <button type="button" id="gif-announce" onClick={() => obsToggle.run(() => postAndWait("giphy_announce", () => invoke("streaming_giphy_announce_now"), "The GIF commands were announced"), (said) => said)}>Announce commands now</button>
        </div>
        <Outcome of={obsToggle} id="gif-obs-outcome" />
      </Section>
      {/* The lists below the settings: drawn once the view is on the screen. */}
      <Later height={600}>
        {LISTS.map((l) => <RecordList key={l.key} list={l.key} title={l.title} add={l.add} noun={l.noun} />)}
        <Outcome of={lists} id="gif-lists-outcome" />
      </Later>
    </div>
  );
}
