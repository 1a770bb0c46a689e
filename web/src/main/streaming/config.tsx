// The streaming configuration document as the views share it: loaded once,
// saved whole with one section's part changed, and shown again as the
// program normalised it. Every section of it, here or in another area, is a
// `StreamingSection`: a DocPart over the part at a path of the document.
//
// Another area's section is its fields and its path, nothing more:
//   <StreamingSection id="bets" title="Bets" path={["betting"]} fields={[
//     { key: "enabled", label: "Take bets in chat", type: { kind: "bool" } }]} />
// and a list of entries (each its own form, with add and delete) is a
// `SectionList` over the path of the array.
import { signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { JsonObject, StreamingConfig } from "../../commands";
import { action } from "../../ui/action";
import { asObject, DocPart, type DocSource, type Field, partAt, withPart } from "../../ui/docform";
import { Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";

/** The document as the program last answered it; null until loaded. */
export const streamingConfig = signal<StreamingConfig | null>(null);
/** The read of the document: its state and failure for the views that show it. */
export const streamingRead = resource<StreamingConfig>(async () => (streamingConfig.value = await invoke("streaming_get_config")),
  { eager: false });

// One read at a time: the views that show at once share it.
let reading: Promise<void> | null = null;

export function loadStreamingConfig(): Promise<void> {
  reading ??= streamingRead.load().finally(() => (reading = null));
  return reading;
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
}

/**
 * One section of the streaming settings: the fields over the part at `path`,
 * its save, and the error at its field; in a titled card when `title` is given.
 */
export function StreamingSection(props: StreamingSectionProps) {
  const form = <DocPart id={props.id} source={STREAMING_DOC} path={props.path} fields={props.fields} fresh={props.fresh}
    extra={props.extra} />;
  if (!props.title) return form;
  return (
    <Section title={props.title} id={props.id + "-section"} wide={props.wide}>
      {props.children}
      <Loaded of={streamingRead} what="the streaming settings">{() => form}</Loaded>
    </Section>
  );
}

export interface SectionListProps {
  /** The list's id: its add button is "<id>-add", a new entry's form "<id>-new". */
  id: string;
  title: string;
  /** Where the list lies in the document. */
  path: readonly (string | number)[];
  fields: readonly Field[];
  /** The entries this list shows (others of the same array are left alone). */
  shows?: (item: JsonObject) => boolean;
  /** A new entry; none: entries cannot be added or removed. */
  make?: () => JsonObject;
  add?: string;
  /** The entry's name in its heading, and its form's id within the list. */
  titleOf: (item: JsonObject) => string;
  keyOf: (item: JsonObject, index: number) => string;
  children?: ComponentChildren;
  empty?: string;
}

/** The entries of one list of the document, each its own section form. */
export function SectionList(props: SectionListProps) {
  const [adding, setAdding] = useState<{ at: number; item: JsonObject } | null>(null);
  const [remove] = useState(action);
  const doc = streamingConfig.value;
  const list = doc ? partAt(doc, props.path) : null;
  const items = Array.isArray(list) ? list : [];
  const shown = items.map((v, i) => [asObject(v), i] as const)
    .filter((e): e is readonly [JsonObject, number] => e[0] !== null && (!props.shows || props.shows(e[0])));
  const stillAdding = adding !== null && items.length <= adding.at;
  // Once saved, the new entry is one of the list's.
  useEffect(() => {
    if (adding !== null && items.length > adding.at) setAdding(null);
  }, [items.length]);
  // The entry is found again by its key in the document as it is now.
  async function drop(key: string) {
    await STREAMING_DOC.edit((now) => {
      const current = partAt(now, props.path);
      if (!Array.isArray(current)) return now;
      return withPart(now, props.path, current.filter((v, i) => {
        const item = asObject(v);
        return !item || props.keyOf(item, i) !== key;
      }));
    });
  }
  return (
    <Section title={props.title} id={props.id} wide>
      {props.children}
      {!doc ? <Loaded of={streamingRead} what="the streaming settings">{() => null}</Loaded> : null}
      {doc && shown.length === 0 && !stillAdding ? <p class="detail" id={props.id + "-empty"}>{props.empty ?? "None yet."}</p> : null}
      {[...shown.map(([item, i]) => {
        const key = props.keyOf(item, i);
        return (
          <ListEntry key={key} id={props.id + "-" + key} title={props.titleOf(item)} path={[...props.path, i]} fields={props.fields}
            extra={props.make ? <button type="button" class="danger" id={props.id + "-" + key + "-delete"}
              disabled={remove.busy.value}
              onClick={async () => (await askConfirm({ question: "Delete " + props.titleOf(item) + "?", confirm: "Delete", danger: true })) && remove.run(() => drop(key), () => "Deleted.")}>
              Delete</button> : null} />
        );
      }),
      // A new entry keeps its form (and its saved message) once it is saved
      // and listed: it has the key it will have in the list.
      stillAdding ? (
        <ListEntry key={props.keyOf(adding!.item, adding!.at)} id={props.id + "-new"} title="New" path={[...props.path, adding!.at]}
          fields={props.fields} fresh={adding!.item} extra={<button type="button" onClick={() => setAdding(null)}>Discard</button>} />
      ) : null]}
      <Outcome of={remove} id={props.id + "-outcome"} />
      {props.make && doc && !stillAdding ? (
        <p class="actions"><button type="button" id={props.id + "-add"}
          onClick={() => setAdding({ at: items.length, item: props.make!() })}>{props.add ?? "Add"}</button></p>
      ) : null}
    </Section>
  );
}

function ListEntry(props: { id: string; title: string; path: readonly (string | number)[]; fields: readonly Field[];
  fresh?: JsonObject; extra?: ComponentChildren }) {
  return (
    <div class={props.id.endsWith("-new") ? "entry new" : "entry"}>
      <h3>{props.title}</h3>
      <StreamingSection id={props.id} path={props.path} fields={props.fields} fresh={props.fresh} extra={props.extra} />
    </div>
  );
}

/** A new entry's id: its kind, the time and a random part. */
export const newId = (kind: string) => kind + "-" + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
