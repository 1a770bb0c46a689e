// The streaming configuration as every view of it shares it: one store,
// read through the program's command, saved whole with one part changed, and
// shown again as the program normalised it. Every area's view of it (the
// streaming settings, the alerts, the lenses, the GIF shortcuts) reads this
// store and saves through it. Every section of it is a `StreamingSection`:
// a DocPart over the part at a path of the document.
//
// Another area's section is its fields and its path, nothing more:
//   <StreamingSection id="bets" title="Bets" path={["betting"]} fields={[
//     { key: "enabled", label: "Take bets in chat", type: { kind: "bool" } }]} />
// and a list of entries (compact rows, each opening its own form, with add
// and delete) is a `SectionList` over the path of the array.
import { signal, useSignal, type Signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { Json, JsonObject, StreamingConfig } from "../../commands";
import { action } from "../../ui/action";
import { asObject, DocPart, type DocSource, type Field, partAt, withPart } from "../../ui/docform";
import { cooldownWords, EntryList, type EntryRow, PERMISSION_WORDS } from "../../ui/entry_list";
import { Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";

/** The document as the program last answered it; null until loaded. */
export const streamingConfig = signal<StreamingConfig | null>(null);

// The one place the document is read from the program.
const readConfig = () => invoke("streaming_get_config");

/** The read of the document: its state and failure for the views that show it. */
export const streamingRead = resource<StreamingConfig>(async () => (streamingConfig.value = await readConfig()), { eager: false });

// One read at a time: the views that show at once share it.
let reading: Promise<void> | null = null;

/** Reads the document, or joins the read under way. */
export function loadStreamingConfig(): Promise<void> {
  reading ??= streamingRead.load().finally(() => (reading = null));
  return reading;
}

/** Reads the document again (after the program changed it); a failure is thrown and kept for the views. */
export async function reloadStreamingConfig(): Promise<void> {
  reading = streamingRead.load().finally(() => (reading = null));
  await reading;
  if (streamingRead.state.value === "failed") throw streamingRead.error.value;
}

/**
 * A read in the background (the timed GIF triggers'): the document as the
 * program holds it now, taken into the store when it differs; a failure is
 * left to the next read and the views keep what they show.
 */
export async function refreshStreamingConfig(): Promise<StreamingConfig | null> {
  if (reading || !streamingConfig.value) {
    await loadStreamingConfig();
    return streamingConfig.value;
  }
  try {
    const now = await readConfig();
    if (!reading && JSON.stringify(now) !== JSON.stringify(streamingConfig.value)) {
      streamingConfig.value = now;
      streamingRead.set(now);
    }
  } catch {
    // Kept: the views show the document as last read.
  }
  return streamingConfig.value;
}

/** Saves the whole document and keeps the program's answer. */
export async function saveStreamingConfig(doc: JsonObject): Promise<JsonObject> {
  // The forms edit the record as a document; the program reads it with its
  // defaults and answers it as saved.
  const saved = await invoke("streaming_save_config", { args: { config: doc as StreamingConfig } });
  streamingConfig.value = saved;
  streamingRead.set(saved);
  return saved;
}

async function currentDocument(): Promise<JsonObject> {
  await loadStreamingConfig();
  if (streamingRead.state.value === "failed") throw streamingRead.error.value;
  const doc = streamingConfig.value;
  if (!doc) throw new Error("The streaming settings could not be read.");
  return doc;
}

/**
 * The streaming configuration as every area's forms edit it: read again
 * before a change (so that what another view or the program changed
 * meanwhile stays), saved whole, and kept as the program saved it.
 */
export const STREAMING_DOC: DocSource = {
  current: () => streamingConfig.value,
  read: currentDocument,
  async edit(change) {
    const fresh = structuredClone(await currentDocument());
    return saveStreamingConfig(change(fresh) || fresh);
  },
};

export interface StreamingSectionProps {
  /** The section's id (its form's fields are "<id>-<key>"). */
  id: string;
  title?: string;
  /** Where the part lies in the document: ["tickets", "raffle"], ["rules", 3]; [] the top level. */
  path: readonly (string | number)[];
  fields: readonly Field[];
  /** The part to edit when the document holds none yet at the path (a new list entry). */
  fresh?: JsonObject;
  children?: ComponentChildren;
  extra?: ComponentChildren;
  wide?: boolean;
  /** What the form edits, for the question when it is left unsaved. */
  what?: string;
}

/**
 * One section of the streaming settings: the fields over the part at `path`,
 * its save, and the error at its field; in a titled card when `title` is given.
 */
export function StreamingSection(props: StreamingSectionProps) {
  const form = <DocPart id={props.id} source={STREAMING_DOC} path={props.path} fields={props.fields} fresh={props.fresh}
    extra={props.extra} what={props.what ?? (props.title ? "“" + props.title + "”" : undefined)} />;
  if (!props.title) return form;
  return (
    <Section title={props.title} id={props.id + "-section"} wide={props.wide}>
      {props.children}
      <Loaded of={streamingRead} what="the streaming settings">{() => form}</Loaded>
    </Section>
  );
}

export interface SectionListProps {
  /** The list's id: its add button is "<id>-add", a new entry's form "<id>-new", an entry's form "<id>-<key>". */
  id: string;
  title: string;
  /** What an entry is, for the labels: "rule". */
  noun: string;
  /** Where the list lies in the document. */
  path: readonly (string | number)[];
  fields: readonly Field[];
  /** The entries this list shows (others of the same array are left alone). */
  shows?: (item: JsonObject) => boolean;
  /** A new entry; none: entries cannot be added or removed. */
  make?: () => JsonObject;
  add?: string;
  /** The entry's name in its row. */
  titleOf: (item: JsonObject) => string;
  /** More of its row than its name, switch, who may use it and cooldowns (which come from its record). */
  rowOf?: (item: JsonObject) => Partial<EntryRow>;
  keyOf: (item: JsonObject, index: number) => string;
  children?: ComponentChildren;
  empty?: string;
}

/** What a row shows of a record: its switch, who may use it and its cooldowns, where it has them. */
export function rowOfRecord(key: string, name: string, item: JsonObject): EntryRow {
  const row: EntryRow = { key, name };
  if (typeof item["enabled"] === "boolean") row.on = item["enabled"];
  const who = item["permission"];
  if (typeof who === "string") row.who = PERMISSION_WORDS[who] ?? who;
  const all = item["cooldownSeconds"], each = item["userCooldownSeconds"];
  if (typeof all === "number" || typeof each === "number") {
    row.cooldowns = cooldownWords(all, each);
    row.cooldownSeconds = Math.max(typeof all === "number" ? all : 0, typeof each === "number" ? each : 0);
  }
  const aliases = item["aliases"];
  if (Array.isArray(aliases)) row.aliases = aliases.filter((a): a is string => typeof a === "string");
  return row;
}

// The deletes of every list, each outcome about its list.
const remove = action();

/**
 * A new entry of a list of the document, kept in the window until its form
 * saves it (nothing is stored by "Add" alone): `adding` while it is not in
 * the list yet, at the index it will have; once saved, its own row opens.
 */
export function useNewEntry(items: readonly unknown[], opened: Signal<string | null>,
  keyOf: (item: JsonObject, index: number) => string) {
  const [adding, setAdding] = useState<{ at: number; item: JsonObject } | null>(null);
  const stillAdding = adding !== null && items.length <= adding.at;
  // The render in which the new entry is first listed opens it, keeping its form.
  const saved = adding !== null && !stillAdding ? asObject((items[adding.at] ?? null) as Json) : null;
  if (saved && adding) {
    const key = keyOf(saved, adding.at);
    if (opened.peek() !== key) opened.value = key;
  }
  // Once saved, the new entry is one of the list's: its own form opens.
  useEffect(() => {
    if (adding !== null && items.length > adding.at) setAdding(null);
  }, [items.length]);
  return {
    adding: stillAdding ? adding : null,
    start: (item: JsonObject) => {
      opened.value = null;
      setAdding({ at: items.length, item });
    },
    discard: () => setAdding(null),
  };
}

/**
 * The entries of one list of the document as rows; the one opened shows its
 * section form, with its delete.
 */
export function SectionList(props: SectionListProps) {
  const opened = useSignal<string | null>(null);
  const doc = streamingConfig.value;
  const list = doc ? partAt(doc, props.path) : null;
  const items = Array.isArray(list) ? list : [];
  const shown = items.map((v, i) => [asObject(v), i] as const)
    .filter((e): e is readonly [JsonObject, number] => e[0] !== null && (!props.shows || props.shows(e[0])));
  const { adding, start, discard } = useNewEntry(items, opened, props.keyOf);
  // The entry is found again by its key in the document as it is now.
  const edit = (key: string, change: (item: JsonObject) => JsonObject | null) => STREAMING_DOC.edit((now) => {
    const current = partAt(now, props.path);
    if (!Array.isArray(current)) return now;
    const next = current.map((v, i) => {
      const item = asObject(v);
      return item && props.keyOf(item, i) === key ? change(item) : v;
    }).filter((v) => v !== null);
    return withPart(now, props.path, next);
  });
  const byKey = new Map(shown.map(([item, i]) => [props.keyOf(item, i), [item, i] as const]));
  const rows = shown.map(([item, i]) => {
    const key = props.keyOf(item, i);
    return { ...rowOfRecord(key, props.titleOf(item), item), ...props.rowOf?.(item) };
  });
  const form = (key: string) => {
    const found = byKey.get(key);
    if (!found) return null;
    const [item, i] = found;
    const name = props.titleOf(item);
    return (
      <StreamingSection id={props.id + "-" + key} path={[...props.path, i]} fields={props.fields} what={"the " + props.noun + " “" + name + "”"}
        extra={props.make ? <button type="button" class="danger" id={props.id + "-" + key + "-delete"} disabled={remove.busy.value}
          onClick={async () => {
            if (!(await askConfirm({ question: "Delete the " + props.noun + " " + name + "?", confirm: "Delete", danger: true }))) return;
            void remove.run(() => edit(key, () => null), () => "Deleted.", props.id);
          }}>Delete</button> : null} />
    );
  };
  return (
    <Section title={props.title} id={props.id} wide>
      {props.children}
      <EntryList id={props.id} noun={props.noun} rows={rows} opened={opened} form={form}
        unread={!doc ? <Loaded of={streamingRead} what="the streaming settings">{() => null}</Loaded> : undefined}
        toggle={(key, on) => edit(key, (item) => ({ ...item, enabled: on }))}
        empty={props.empty ?? "None yet."}
        add={props.make && !adding ? { label: props.add ?? "Add", run: () => {
          start(props.make!());
          return null;
        } } : undefined}
        draft={adding ? { key: props.keyOf(adding.item, adding.at), title: "New " + props.noun, form: (
          <StreamingSection id={props.id + "-new"} path={[...props.path, adding.at]} fields={props.fields} fresh={adding.item}
            what={"the new " + props.noun} extra={<button type="button" id={props.id + "-new-discard"} onClick={discard}>Discard</button>} />
        ) } : undefined} />
      <Outcome of={remove} about={props.id} id={props.id + "-outcome"} />
    </Section>
  );
}

/** A new entry's id: its kind, the time and a random part. */
export const newId = (kind: string) => kind + "-" + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
