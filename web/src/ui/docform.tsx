// A form over one part of a larger settings document: the fields are
// described once (a key in the part, a label, a kind), the form keeps a
// draft of the part, checks what it can itself (a whole number, a range the
// field holds to) and shows that at the field, saves through the caller's
// `save` and shows the saved answer (the program's normalised value) again.
// A failure's text is shown at the field it names, else at the one field
// changed since the last save, else under the form.
//
// `DocPart` is such a form over the part at a path of a `DocSource` (the
// streaming configuration, the hub's settings): read again before each save,
// with only the form's own fields replaced in what was read.
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { Json, JsonObject } from "../commands";
import { errorText } from "../errors";
import { addStyle } from "./style";
import { FailureText } from "./failure_text";
import { useUnsaved } from "./unsaved";

export type Choice = string | readonly [value: string, label: string];

export type FieldKind =
  | { kind: "bool" }
  /**
   * A whole number. Outside `min`..`max` it is sent as typed for the program
   * to bring into range, unless `strict`: then it is refused at the field.
   */
  | { kind: "int"; min?: number; max?: number; strict?: boolean }
  /** `secret`: typed, never shown. */
  | { kind: "text"; lines?: number; max?: number; placeholder?: string; secret?: boolean }
  /** A text that is null when left empty. */
  | { kind: "optionalText"; placeholder?: string }
  /**
   * One of the options. With `read` and `write` the value held is not the
   * option itself (a record the choice stands for): `read` tells the option
   * it is, `write` the value an option makes.
   */
  | { kind: "choice"; options: readonly Choice[]; read?: (value: Json) => string; write?: (option: string) => Json }
  /** A set of the options, as an array in the options' order. */
  | { kind: "many"; options: readonly Choice[] }
  /** A list of texts, one a line. */
  | { kind: "lines"; rows?: number }
  /** A list of records, each edited by the same fields. */
  | { kind: "records"; fields: readonly Field[]; make: (draft: JsonObject) => JsonObject; add: string;
      title?: (item: JsonObject, index: number) => string };

export interface Field {
  /** The key in the part; dotted ("round.multiplier") for one in a record of it. */
  key: string;
  label: string;
  type: FieldKind;
  hint?: string;
  /** More to show beside the field (a preview): its value, the record holding it and the field's id. */
  aside?: (value: Json, part: JsonObject, id: string) => ComponentChildren;
  /** Shown only while this holds of the draft. */
  when?: (draft: JsonObject) => boolean;
}

export interface DocFormProps {
  /** The form's id: its fields are "<id>-<key>" (dots as dashes), its save "<id>-save". */
  id: string;
  /** The part as last saved (or loaded); null while it is not known. */
  value: JsonObject | null;
  fields: readonly Field[];
  /** Saves the draft; answers the part as the program stored it. */
  save: (draft: JsonObject) => Promise<JsonObject>;
  saveLabel?: string;
  /** Further controls beside the save button. */
  extra?: ComponentChildren;
  /** What the form edits, for the question asked when it is left with unsaved changes ("the rule “Ace!”"). */
  what?: string;
}

// Fields of the common kinds.
export const boolField = (key: string, label: string, hint?: string): Field => ({ key, label, hint, type: { kind: "bool" } });
export const textField = (key: string, label: string, max?: number, hint?: string): Field =>
  ({ key, label, hint, type: { kind: "text", max } });
/** A whole number the program brings into `min`..`max`. */
export const intField = (key: string, label: string, min?: number, max?: number, hint?: string): Field =>
  ({ key, label, hint, type: { kind: "int", min, max } });
/** A whole number refused at the field outside `min`..`max`. */
export const boundedField = (key: string, label: string, min: number, max: number): Field =>
  ({ key, label, type: { kind: "int", min, max, strict: true } });

const clone = <T extends Json>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const same = (a: Json | undefined, b: Json | undefined) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const valueOf = (c: Choice) => (typeof c === "string" ? c : c[0]);
const labelOf = (c: Choice) => (typeof c === "string" ? c : c[1]);
const keyPath = (key: string) => key.split(".");
const valueIn = (part: JsonObject | null, key: string): Json => partAt(part, keyPath(key));
const idOf = (prefix: string, key: string) => prefix + "-" + key.replace(/\./g, "-");

/** A failure's text and the field it is shown at ("<key>", "<list>.<index>.<key>"); null: under the form. */
export interface Problem { at: string | null; text: string }

/** A field's own check of its value: the text to show at it, or null when the value can be sent. */
export function checkField(f: Field, value: Json): string | null {
  const t = f.type;
  if (t.kind !== "int") return null;
  if (typeof value !== "number" || !Number.isInteger(value)) return "Enter a whole number.";
  if (t.strict && t.min !== undefined && value < t.min) return "At least " + t.min + ".";
  if (t.strict && t.max !== undefined && value > t.max) return "At most " + t.max + ".";
  return null;
}

/**
 * Every field's own check over a draft, the fields of its lists of records
 * too. With `saved`, only what differs from it is checked: a value the
 * program gave is its own to judge.
 */
export function checkFields(fields: readonly Field[], part: JsonObject, saved?: JsonObject | null, prefix = ""): Problem[] {
  const found: Problem[] = [];
  for (const f of fields) {
    if (f.when && !f.when(part)) continue;
    const value = valueIn(part, f.key);
    const before = saved === undefined ? undefined : valueIn(saved, f.key);
    if (before !== undefined && same(value, before)) continue;
    if (f.type.kind === "records") {
      const inner = f.type.fields;
      const old = Array.isArray(before) ? before : [];
      (Array.isArray(value) ? value : []).forEach((item, i) => {
        const record = asObject(item);
        if (record) found.push(...checkFields(inner, record, saved === undefined ? undefined : asObject(old[i] ?? null), prefix + f.key + "." + i + "."));
      });
      continue;
    }
    const text = checkField(f, value);
    if (text) found.push({ at: prefix + f.key, text });
  }
  return found;
}

/**
 * Where a failed save's text is shown: the field it names in quotes or
 * backticks, or by its dotted key ("betting.round.multiplier"), within a
 * list of records "<record key>.<key>"; else the one field changed since the
 * last save; else null (under the form).
 */
export function errorField(text: string, fields: readonly Field[], draft: JsonObject, saved: JsonObject | null): string | null {
  return namedKey(text, fields) ?? onlyChanged(fields, draft, saved);
}

/** The keys of the fields (nested ones too) that a failure text names. */
function namedKey(text: string, fields: readonly Field[], prefix = ""): string | null {
  for (const f of fields) {
    if (f.type.kind === "records") {
      const inner = namedKey(text, f.type.fields, prefix + f.key + ".");
      if (inner) return inner;
    }
  }
  for (const f of fields) if (["`", "\"", "'"].some((q) => text.includes(q + f.key + q))) return prefix + f.key;
  // A dotted key as a path within the text, the longest first.
  const dotted = fields.filter((f) => f.key.includes(".")).sort((a, b) => b.key.length - a.key.length);
  for (const f of dotted) if (new RegExp("(^|[^\\w])" + f.key.replace(/\./g, "\\.") + "(?![\\w])").test(text)) return prefix + f.key;
  return null;
}

/** The one top-level field whose value differs, or null. */
function onlyChanged(fields: readonly Field[], draft: JsonObject, saved: JsonObject | null): string | null {
  const changed = fields.filter((f) => !same(valueIn(draft, f.key), valueIn(saved, f.key)));
  return changed.length === 1 ? changed[0]!.key : null;
}

/** Whether the fields hold the same values in both parts. */
const sameFields = (fields: readonly Field[], a: JsonObject, b: JsonObject) =>
  fields.every((f) => same(valueIn(a, f.key), valueIn(b, f.key)));

/**
 * The draft once a new value of the part arrives: the new value, with the
 * fields the user changed from `prev` (the value the draft started from)
 * keeping what they typed.
 */
export function rebase(fields: readonly Field[], draft: JsonObject | null, prev: JsonObject | null,
  next: JsonObject | null): JsonObject | null {
  const fresh = next ? clone(next) : null;
  if (!draft || !fresh) return !draft || sameFields(fields, draft, prev ?? {}) ? fresh : draft;
  return fields.reduce((part, f) => {
    const typed = valueIn(draft, f.key);
    return same(typed, valueIn(prev, f.key)) ? part : withValue(part, f.key, typed);
  }, fresh);
}

export function DocForm(props: DocFormProps) {
  addDocFormStyle();
  const [draft, setDraft] = useState<JsonObject | null>(props.value ? clone(props.value) : null);
  const [busy, setBusy] = useState(false);
  const [problems, setProblems] = useState<Problem[]>([]);
  const [saved, setSaved] = useState("");
  // A new saved value (a read that arrives late, another form's save)
  // replaces the draft, but the fields the user has changed keep what they typed.
  // The base is also held in a ref: a save's answer and a new value may
  // arrive in either order, and each must see the other's.
  const [base, setBaseState] = useState<JsonObject | null>(props.value);
  const baseRef = useRef<JsonObject | null>(props.value);
  const setBase = (v: JsonObject | null) => {
    baseRef.current = v;
    setBaseState(v);
  };
  useEffect(() => {
    const prev = baseRef.current;
    if (same(props.value, prev)) return;
    const next = props.value;
    setDraft((d) => rebase(props.fields, d, prev, next));
    setBase(next);
  }, [props.value]);

  const dirty = !!draft && !sameFields(props.fields, draft, base ?? {});
  const revert = () => {
    setDraft(baseRef.current ? clone(baseRef.current) : null);
    setProblems([]);
  };
  useUnsaved(dirty, props.what ?? "these settings", revert);
  if (!draft) return <p class="detail">Loading the settings…</p>;

  async function submit(e: Event) {
    e.preventDefault();
    if (!draft) return;
    setSaved("");
    const found = checkFields(props.fields, draft, base);
    setProblems(found);
    if (found.length) return;
    setBusy(true);
    try {
      const answer = await props.save(clone(draft));
      setBase(answer);
      setDraft(clone(answer));
      setSaved(sameFields(props.fields, answer, draft) ? "Saved." : "Saved. Values out of range were brought into range, as shown.");
    } catch (err) {
      const text = errorText(err);
      setProblems([{ at: errorField(text, props.fields, draft, base), text }]);
    } finally {
      setBusy(false);
    }
  }

  const general = problems.find((p) => p.at === null);
  return (
    <form class="doc-form" id={props.id} onSubmit={submit} noValidate data-ready="1">
      <Fields fields={props.fields} part={draft} whole={draft} idPrefix={props.id} pathPrefix="" loosePrefix=""
        problems={problems} onChange={(next) => { setDraft(next); setSaved(""); }} />
      <p class="actions">
        <button type="submit" id={props.id + "-save"} disabled={busy || !dirty}>{busy ? "Saving…" : props.saveLabel ?? "Save"}</button>
        {dirty ? <button type="button" id={props.id + "-revert"} onClick={revert}>
          Undo changes</button> : null}
        {props.extra}
      </p>
      {general ? <div class="outcome failed" id={props.id + "-error"}><FailureText error={general.text} /></div> : null}
      <p class="outcome" id={props.id + "-outcome"} role="status" aria-live="polite">{dirty ? "" : saved}</p>
    </form>
  );
}

interface FieldsProps {
  fields: readonly Field[];
  part: JsonObject;
  whole: JsonObject;
  idPrefix: string;
  /** The fields' place in the draft: with the record's index, and without it (as a program's text names a field). */
  pathPrefix: string;
  loosePrefix: string;
  problems: readonly Problem[];
  onChange: (next: JsonObject) => void;
}

function Fields(props: FieldsProps) {
  return (
    <>
      {props.fields.filter((f) => !f.when || f.when(props.part)).map((f) => (
        <FieldView key={f.key} field={f} value={valueIn(props.part, f.key)} part={props.part} whole={props.whole}
          id={idOf(props.idPrefix, f.key)} path={props.pathPrefix + f.key} loose={props.loosePrefix + f.key} problems={props.problems}
          onChange={(v) => props.onChange(withPart(props.part, keyPath(f.key), v))} />
      ))}
    </>
  );
}

function FieldView(props: { field: Field; value: Json; part: JsonObject; whole: JsonObject; id: string; path: string;
  loose: string; problems: readonly Problem[]; onChange: (v: Json) => void }) {
  const { field: f, value, id } = props;
  const t = f.type;
  const hint = f.hint ? <span class="detail">{f.hint}</span> : null;
  const problem = props.problems.find((p) => p.at === props.path || p.at === props.loose);
  const err = problem ? <span class="field-error" id={id + "-error"} role="alert">{problem.text}</span> : null;
  const aside = f.aside ? f.aside(value, props.part, id) : null;
  const invalid = problem ? "true" : undefined;
  switch (t.kind) {
    case "bool":
      return (
        <div class="field">
          <label class="check"><input type="checkbox" id={id} checked={value === true} aria-invalid={invalid}
            onChange={(e) => props.onChange(e.currentTarget.checked)} /> {f.label}</label>
          {hint}{err}{aside}
        </div>
      );
    case "int":
      return (
        <div class="field">
          <label class="block">{f.label}
            <input type="number" id={id} value={typeof value === "number" ? String(value) : typeof value === "string" ? value : ""}
              min={t.min} max={t.max} step={1} aria-invalid={invalid} onInput={(e) => {
                // Anything but a whole number stays as typed, for the field's check to name.
                const typed = e.currentTarget.value.trim();
                props.onChange(/^-?\d+$/.test(typed) ? Number(typed) : typed);
              }} />
          </label>
          {hint}{err}{aside}
        </div>
      );
    case "text":
    case "optionalText": {
      const text = typeof value === "string" ? value : "";
      const set = (s: string) => props.onChange(t.kind === "optionalText" && s === "" ? null : s);
      const lines = t.kind === "text" ? t.lines ?? 1 : 1;
      return (
        <div class="field">
          <label class="block">{f.label}
            {lines > 1
              ? <textarea id={id} rows={lines} value={text} spellcheck={false} aria-invalid={invalid}
                  placeholder={t.placeholder} onInput={(e) => set(e.currentTarget.value)} />
              : <input id={id} type={(t.kind === "text" && t.secret ? "password" : "text") as "text"} autocomplete="off" value={text}
                  spellcheck={false} aria-invalid={invalid} placeholder={t.placeholder} onInput={(e) => set(e.currentTarget.value)} />}
          </label>
          {t.kind === "text" && t.max ? <span class={[...text].length > t.max ? "detail over" : "detail"} id={id + "-count"}>
            {[...text].length} / {t.max} characters{[...text].length > t.max ? ": the rest is cut when saved" : ""}</span> : null}
          {hint}{err}{aside}
        </div>
      );
    }
    case "choice":
      return (
        <div class="field">
          <label class="block">{f.label}
            <select id={id} value={t.read ? t.read(value) : typeof value === "string" ? value : ""} aria-invalid={invalid}
              onChange={(e) => props.onChange(t.write ? t.write(e.currentTarget.value) : e.currentTarget.value)}>
              {t.options.map((o) => <option key={valueOf(o)} value={valueOf(o)}>{labelOf(o)}</option>)}
            </select>
          </label>
          {hint}{err}{aside}
        </div>
      );
    case "many": {
      const chosen = new Set(Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);
      return (
        <fieldset class="field many" id={id} aria-invalid={invalid}>
          <legend>{f.label}</legend>
          {t.options.map((o) => (
            <label class="check" key={valueOf(o)}>
              <input type="checkbox" data-value={valueOf(o)} checked={chosen.has(valueOf(o))} onChange={(e) => {
                const want = e.currentTarget.checked;
                props.onChange(t.options.map(valueOf).filter((v) => (v === valueOf(o) ? want : chosen.has(v))));
              }} /> {labelOf(o)}
            </label>
          ))}
          {hint}{err}{aside}
        </fieldset>
      );
    }
    case "lines": {
      const list = Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
      return (
        <div class="field">
          <label class="block">{f.label}
            <textarea id={id} rows={t.rows ?? 3} value={list.join("\n")} spellcheck={false} aria-invalid={invalid}
              onInput={(e) => props.onChange(e.currentTarget.value.split("\n").map((s) => s.trim()).filter((s) => s !== ""))} />
          </label>
          {hint}{err}{aside}
        </div>
      );
    }
    case "records": {
      const items = Array.isArray(value) ? value.filter((v): v is JsonObject => !!v && typeof v === "object" && !Array.isArray(v)) : [];
      const set = (next: JsonObject[]) => props.onChange(next);
      return (
        <fieldset class="field records" id={id}>
          <legend>{f.label}</legend>
          {hint}{err}
          {items.map((item, i) => (
            <div class="record" key={i} data-index={i}>
              <div class="record-head">
                <span>{t.title ? t.title(item, i) : "#" + (i + 1)}</span>
                <button type="button" class="remove" id={id + "-" + i + "-remove"} aria-label={"Remove " + (t.title ? t.title(item, i) : "#" + (i + 1))}
                  onClick={() => set(items.filter((_, j) => j !== i))}>Remove</button>
              </div>
              <Fields fields={t.fields} part={item} whole={props.whole} idPrefix={id + "-" + i} pathPrefix={props.path + "." + i + "."}
                loosePrefix={props.loose + "."} problems={props.problems}
                onChange={(next) => set(items.map((x, j) => (j === i ? next : x)))} />
            </div>
          ))}
          <p class="actions"><button type="button" id={id + "-add"} onClick={() => set([...items, t.make(props.whole)])}>{t.add}</button></p>
          {aside}
        </fieldset>
      );
    }
  }
}

/** The value at `path` of a document, or null. */
export function partAt(doc: Json | null, path: readonly (string | number)[]): Json {
  let at: Json = doc;
  for (const key of path) {
    if (at === null || typeof at !== "object") return null;
    at = Array.isArray(at) ? at[key as number] ?? null : at[key as string] ?? null;
  }
  return at;
}

/** A copy of the document with `part` at `path` (arrays grow by one at their end). */
export function withPart(doc: JsonObject, path: readonly (string | number)[], part: Json): JsonObject {
  if (path.length === 0) return part as JsonObject;
  const [key, ...rest] = path;
  const copy: JsonObject | Json[] = Array.isArray(doc) ? [...(doc as Json[])] : { ...doc };
  const held = (copy as Record<string | number, Json>)[key as string];
  const inner = held !== null && typeof held === "object" ? held : {};
  (copy as Record<string | number, Json>)[key as string] = rest.length === 0 ? part
    : withPart(inner as JsonObject, rest, part);
  return copy as JsonObject;
}

/** A JSON object or null. */
export function asObject(v: Json): JsonObject | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? v : null;
}

/** The value at a dotted path ("betting.round.maxStake") of a document, or null. */
export const valueAt = (doc: Json | null, path: string): Json => partAt(doc, keyPath(path));

/** A copy of the document with `value` at a dotted path (missing records made). */
export const withValue = (doc: JsonObject, path: string, value: Json): JsonObject => withPart(doc, keyPath(path), value);

/** A settings document a form edits. */
export interface DocSource {
  /** The document as last read or saved; null before the first read. */
  current(): JsonObject | null;
  /** Reads it from the program (and keeps it as the current one). */
  read(): Promise<JsonObject>;
  /** Reads it again, lets `change` edit a copy, saves it whole; answers it as the program saved it. */
  edit(change: (doc: JsonObject) => JsonObject | void): Promise<JsonObject>;
}

export interface DocPartProps {
  /** The form's id (see `DocFormProps`). */
  id: string;
  source: DocSource;
  /** Where the part lies in the document: ["tickets", "raffle"], ["rules", 3]; [] the top level. */
  path: readonly (string | number)[];
  fields: readonly Field[];
  /** The part to edit when the document holds none yet at the path (a new list entry). */
  fresh?: JsonObject;
  extra?: ComponentChildren;
  saveLabel?: string;
  /** What the form edits (see `DocFormProps`). */
  what?: string;
}

/**
 * A form over the part at `path` of a document. A save reads the document
 * again and replaces only this form's fields in it (all of a part that is
 * not there yet), so what another form or the program changed meanwhile
 * stays. The document is read when the form shows and none is known yet.
 */
export function DocPart(props: DocPartProps) {
  const doc = props.source.current();
  // Why the document could not be read; undefined while it is read or once it was.
  const [unread, setUnread] = useState<unknown>(undefined);
  const read = () => {
    setUnread(undefined);
    props.source.read().then(() => setUnread(undefined), (e) => setUnread(e ?? "The settings could not be read."));
  };
  useEffect(() => {
    if (!props.source.current()) read();
  }, [props.source]);
  if (!doc) {
    return unread === undefined ? <p class="detail" role="status">Loading the settings…</p> : (
      <div class="loaded failed" id={props.id + "-read"} data-state="failed">
        <p class="muted">Qivo could not read these settings.</p>
        <FailureText error={unread} retry={read} />
      </div>
    );
  }
  const top = props.path.length === 0;
  const partOf = (d: JsonObject) => (top ? d : asObject(partAt(d, props.path)));
  // A part the document does not hold yet is made by the first save.
  const value = partOf(doc) ?? props.fresh ?? {};
  const save = async (draft: JsonObject) => {
    const saved = await props.source.edit((fresh) => {
      const held = partOf(fresh);
      // A field left empty where the document holds nothing is not written.
      const next = held ? props.fields.reduce((part, f) => {
        const v = valueIn(draft, f.key);
        return v === null && valueIn(part, f.key) === null ? part : withValue(part, f.key, v);
      }, held) : draft;
      return top ? next : withPart(fresh, props.path, next);
    });
    return partOf(saved) ?? {};
  };
  return <DocForm id={props.id} value={value} fields={props.fields} save={save} extra={props.extra} saveLabel={props.saveLabel}
    what={props.what} />;
}

// The form's look, added to the page with the first form.
const CSS = `
.doc-form .field { margin-top: 6px; }
.doc-form fieldset { border: 1px solid var(--line); border-radius: 8px; margin: 10px 0 0; padding: 6px 12px 10px; }
.doc-form fieldset.many { display: flex; flex-wrap: wrap; gap: 4px 14px; }
.doc-form fieldset.many legend { color: var(--muted); }
.doc-form fieldset.many label.check { margin: 4px 0 0; }
.doc-form legend { color: var(--muted); padding: 0 4px; }
.doc-form .record { border-top: 1px solid var(--raised); padding: 6px 0; }
.doc-form .record-head { display: flex; align-items: center; gap: 10px; color: var(--heading); }
.doc-form .record-head button { margin-left: auto; }
.doc-form .field-error { display: block; color: #ff8b8e; font-size: 13px; margin-top: 4px; overflow-wrap: anywhere; }
.doc-form [aria-invalid="true"] { border-color: var(--bad); }
.doc-form .detail.over { color: #ffb86b; }
.doc-form .template-aside { display: grid; gap: 6px; margin-top: 6px; }
.doc-form .preview { padding: 8px 10px; border-radius: 8px; background: #101217; }
.doc-form .preview .chat-line { margin: 4px 0 0; overflow-wrap: anywhere; white-space: pre-wrap; }
.doc-form .placeholders summary { cursor: pointer; color: var(--muted); font-size: 13px; }
.doc-form .placeholders li.absent { color: var(--muted); }
.doc-form .field-warning { margin: 0; padding: 6px 10px; border-radius: 8px; background: rgba(240, 181, 74, 0.12);
  color: #f0b54a; font-size: 13px; overflow-wrap: anywhere; }
`;
function addDocFormStyle(): void {
  addStyle("doc-form", CSS);
}
