// A form over one part of a larger settings document: the fields are
// described once (a key in the part, a label, a kind), the form keeps a
// draft of the part, saves it through the caller's `save` and shows the
// saved answer (the program's normalised value) again. A failure's text is
// shown at the field it names, else at the one field changed since the last
// save, else under the form.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import type { Json, JsonObject } from "../commands";
import { errorText } from "../errors";
import { addStyle } from "./style";

export type Choice = string | readonly [value: string, label: string];

export type FieldKind =
  | { kind: "bool" }
  | { kind: "int"; min?: number; max?: number }
  | { kind: "text"; lines?: number; max?: number; placeholder?: string }
  /** A text that is null when left empty. */
  | { kind: "optionalText"; placeholder?: string }
  | { kind: "choice"; options: readonly Choice[] }
  /** A set of the options, as an array in the options' order. */
  | { kind: "many"; options: readonly Choice[] }
  /** A list of texts, one a line. */
  | { kind: "lines"; rows?: number }
  /** A list of records, each edited by the same fields. */
  | { kind: "records"; fields: readonly Field[]; make: (draft: JsonObject) => JsonObject; add: string;
      title?: (item: JsonObject, index: number) => string };

export interface Field {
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
  /** The form's id: its fields are "<id>-<key>", its save "<id>-save". */
  id: string;
  /** The part as last saved (or loaded); null while it is not known. */
  value: JsonObject | null;
  fields: readonly Field[];
  /** Saves the draft; answers the part as the program stored it. */
  save: (draft: JsonObject) => Promise<JsonObject>;
  saveLabel?: string;
  /** Further controls beside the save button. */
  extra?: ComponentChildren;
}

const clone = <T extends Json>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const same = (a: Json | undefined, b: Json | undefined) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const valueOf = (c: Choice) => (typeof c === "string" ? c : c[0]);
const labelOf = (c: Choice) => (typeof c === "string" ? c : c[1]);

/**
 * Where a failed save's text is shown: the field it names in quotes or
 * backticks ("<record key>.<key>" within a list of records), else the one
 * field changed since the last save, else null (under the form).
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
  return null;
}

/** The one top-level field whose value differs, or null. */
function onlyChanged(fields: readonly Field[], draft: JsonObject, saved: JsonObject | null): string | null {
  const changed = fields.filter((f) => !same(draft[f.key], saved ? saved[f.key] : undefined));
  return changed.length === 1 ? changed[0]!.key : null;
}

export function DocForm(props: DocFormProps) {
  addDocFormStyle();
  const [draft, setDraft] = useState<JsonObject | null>(props.value ? clone(props.value) : null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ at: string | null; text: string } | null>(null);
  const [saved, setSaved] = useState("");
  // A new saved value replaces the draft unless the user has changed it.
  const [base, setBase] = useState<JsonObject | null>(props.value);
  useEffect(() => {
    if (same(props.value, base)) return;
    if (!draft || same(draft, base)) setDraft(props.value ? clone(props.value) : null);
    setBase(props.value);
  }, [props.value]);

  if (!draft) return <p class="detail">Loading the settings…</p>;
  const dirty = !same(draft, base);

  async function submit(e: Event) {
    e.preventDefault();
    if (!draft) return;
    setBusy(true);
    setError(null);
    setSaved("");
    try {
      const answer = await props.save(clone(draft));
      setBase(answer);
      setDraft(clone(answer));
      setSaved(same(answer, draft) ? "Saved." : "Saved. Values out of range were brought into range, as shown.");
    } catch (err) {
      const text = errorText(err);
      setError({ at: errorField(text, props.fields, draft, base), text });
    } finally {
      setBusy(false);
    }
  }

  return (
    <form class="doc-form" id={props.id} onSubmit={submit} noValidate>
      <Fields fields={props.fields} part={draft} whole={draft} idPrefix={props.id} pathPrefix=""
        error={error} onChange={(next) => { setDraft(next); setSaved(""); }} />
      <p class="actions">
        <button type="submit" id={props.id + "-save"} disabled={busy || !dirty}>{busy ? "Saving…" : props.saveLabel ?? "Save"}</button>
        {dirty ? <button type="button" id={props.id + "-revert"} onClick={() => { setDraft(base ? clone(base) : null); setError(null); }}>
          Undo changes</button> : null}
        {props.extra}
      </p>
      {error && error.at === null ? <p class="outcome failed" id={props.id + "-error"} role="alert">{error.text}</p> : null}
      <p class="outcome" id={props.id + "-outcome"} role="status" aria-live="polite">{dirty ? "" : saved}</p>
    </form>
  );
}

interface FieldsProps {
  fields: readonly Field[];
  part: JsonObject;
  whole: JsonObject;
  idPrefix: string;
  pathPrefix: string;
  error: { at: string | null; text: string } | null;
  onChange: (next: JsonObject) => void;
}

function Fields(props: FieldsProps) {
  return (
    <>
      {props.fields.filter((f) => !f.when || f.when(props.part)).map((f) => (
        <FieldView key={f.key} field={f} value={props.part[f.key] ?? null} part={props.part} whole={props.whole}
          id={props.idPrefix + "-" + f.key} path={props.pathPrefix + f.key} error={props.error}
          onChange={(v) => props.onChange({ ...props.part, [f.key]: v })} />
      ))}
    </>
  );
}

function FieldError(props: { id: string; path: string; error: FieldsProps["error"] }) {
  if (!props.error || props.error.at !== props.path) return null;
  return <span class="field-error" id={props.id + "-error"} role="alert">{props.error.text}</span>;
}

function FieldView(props: { field: Field; value: Json; part: JsonObject; whole: JsonObject; id: string; path: string;
  error: FieldsProps["error"]; onChange: (v: Json) => void }) {
  const { field: f, value, id } = props;
  const t = f.type;
  const hint = f.hint ? <span class="detail">{f.hint}</span> : null;
  const err = <FieldError id={id} path={props.path} error={props.error} />;
  const aside = f.aside ? f.aside(value, props.part, id) : null;
  const invalid = props.error && props.error.at === props.path ? "true" : undefined;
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
            <input type="number" id={id} value={typeof value === "number" ? String(value) : ""} min={t.min} max={t.max}
              step={1} aria-invalid={invalid} onInput={(e) => {
                const n = Number(e.currentTarget.value);
                props.onChange(e.currentTarget.value.trim() === "" || !Number.isFinite(n) ? 0 : Math.trunc(n));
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
              : <input id={id} value={text} spellcheck={false} aria-invalid={invalid} placeholder={t.placeholder}
                  onInput={(e) => set(e.currentTarget.value)} />}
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
            <select id={id} value={typeof value === "string" ? value : ""} aria-invalid={invalid}
              onChange={(e) => props.onChange(e.currentTarget.value)}>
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
              <Fields fields={t.fields} part={item} whole={props.whole} idPrefix={id + "-" + i} pathPrefix={props.path + "."}
                error={props.error} onChange={(next) => set(items.map((x, j) => (j === i ? next : x)))} />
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
  const inner = (copy as Record<string | number, Json>)[key as string] ?? {};
  (copy as Record<string | number, Json>)[key as string] = rest.length === 0 ? part
    : withPart(inner as JsonObject, rest, part);
  return copy as JsonObject;
}

/** A JSON object or null. */
export function asObject(v: Json): JsonObject | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? v : null;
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
`;
function addDocFormStyle(): void {
  addStyle("doc-form", CSS);
}
