// A form over one part of the streaming configuration document: the fields
// it names are read from the document, checked here, and saved with the
// whole document; a failure is shown at the field it names, else under the
// form. Any view of the document can use it with its own list of fields.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Json, JsonObject } from "../../commands";
import { errorText } from "../../errors";
import { STREAMING_DOC, valueAt, withValue, type DocSource } from "./config_doc";

export interface SectionField {
  /** Dot-separated keys below the section. */
  key: string;
  label: string;
  /** "secret": text never shown; "list": the options ticked, kept as a list. */
  kind: "bool" | "number" | "text" | "secret" | "select" | "list";
  options?: readonly (readonly [string, string])[];
  min?: number;
  max?: number;
  hint?: string;
}

export interface SectionFormProps {
  /** The document; the streaming configuration when not given. */
  source?: DocSource;
  /** Dot-separated keys of the section in the document ("betting"); "" for all of it. */
  section: string;
  fields: readonly SectionField[];
  /** Prefix of the form's element ids. */
  id: string;
  saveLabel?: string;
}

type Draft = Record<string, string | boolean | string[]>;

const pathOf = (section: string, key: string) => (section ? section + "." + key : key);

function draftOf(doc: JsonObject | null, section: string, fields: readonly SectionField[]): Draft {
  const draft: Draft = {};
  for (const f of fields) {
    const v = doc ? valueAt(doc, pathOf(section, f.key)) : undefined;
    draft[f.key] = f.kind === "bool" ? v === true
      : f.kind === "list" ? (Array.isArray(v) ? v.map(String) : [])
        : v === undefined || v === null ? "" : String(v);
  }
  return draft;
}

/** The field a failure text names: the longest key path it mentions. */
export function fieldOfError(text: string, fields: readonly SectionField[]): string | null {
  let best: string | null = null;
  for (const f of fields) {
    const last = f.key.split(".").pop()!;
    if ((text.includes(f.key) || new RegExp("\\b" + last + "\\b").test(text)) && (!best || f.key.length > best.length)) {
      best = f.key;
    }
  }
  return best;
}

/** A field's own check: the text to show, or null when the value is fine. */
export function checkField(f: SectionField, value: string | boolean | string[]): string | null {
  if (f.kind !== "number") return null;
  const text = String(value).trim();
  if (!/^-?\d+$/.test(text)) return "Enter a whole number.";
  const n = Number(text);
  if (f.min !== undefined && n < f.min) return "At least " + f.min + ".";
  if (f.max !== undefined && n > f.max) return "At most " + f.max + ".";
  return null;
}

export function SectionForm(props: SectionFormProps) {
  const source = props.source || STREAMING_DOC;
  const [draft, setDraft] = useState<Draft>(() => draftOf(source.current(), props.section, props.fields));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [message, setMessage] = useState<{ failed: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [ready, setReady] = useState(false);
  // A fresh read replaces the values shown only while nothing was typed.
  const touched = useRef(false);
  useEffect(() => {
    source.read().then((d) => {
      if (!touched.current) setDraft(draftOf(d, props.section, props.fields));
      setReady(true);
    }).catch((e) => setMessage({ failed: true, text: errorText(e) }));
  }, []);

  async function save(ev: Event) {
    ev.preventDefault();
    const found: Record<string, string> = {};
    for (const f of props.fields) {
      const problem = checkField(f, draft[f.key]!);
      if (problem) found[f.key] = problem;
    }
    setErrors(found);
    setMessage(null);
    if (Object.keys(found).length) return;
    setBusy(true);
    try {
      const saved = await source.edit((fresh) => {
        let out = fresh;
        for (const f of props.fields) {
          const raw = draft[f.key]!;
          const value: Json = f.kind === "bool" ? raw === true : f.kind === "number" ? Number(String(raw).trim())
            : Array.isArray(raw) ? raw : String(raw);
          out = withValue(out, pathOf(props.section, f.key), value);
        }
        return out;
      });
      setDraft(draftOf(saved, props.section, props.fields));
      touched.current = false;
      setMessage({ failed: false, text: "Saved. The changes are in effect now." });
    } catch (e) {
      const text = errorText(e);
      const at = fieldOfError(text, props.fields);
      if (at) setErrors({ [at]: text });
      else setMessage({ failed: true, text });
    } finally {
      setBusy(false);
    }
  }

  const set = (key: string, value: string | boolean | string[]) => {
    touched.current = true;
    setDraft({ ...draft, [key]: value });
  };
  return (
    <form id={props.id} class="section-form slot-form" noValidate data-ready={ready ? "1" : undefined} onSubmit={save}>
      {props.fields.map((f) => {
        const fieldId = props.id + "-" + f.key.replace(/\./g, "-");
        const error = errors[f.key];
        const ticked = Array.isArray(draft[f.key]) ? (draft[f.key] as string[]) : [];
        const input = f.kind === "list"
          ? <span class="row" id={fieldId}>{(f.options || []).map(([v, name]) => (
              <label key={v} class="check"><input type="checkbox" data-value={v} checked={ticked.includes(v)}
                onChange={(e) => set(f.key, e.currentTarget.checked ? [...ticked, v] : ticked.filter((t) => t !== v))} /> {name}</label>
            ))}</span>
          : f.kind === "bool"
          ? <input id={fieldId} type="checkbox" checked={draft[f.key] === true}
              onChange={(e) => set(f.key, e.currentTarget.checked)} />
          : f.kind === "select"
            ? <select id={fieldId} value={String(draft[f.key])} onChange={(e) => set(f.key, e.currentTarget.value)}>
                {(f.options || []).map(([v, name]) => <option key={v} value={v}>{name}</option>)}
              </select>
            : <input id={fieldId} type={(f.kind === "number" ? "number" : f.kind === "secret" ? "password" : "text") as "text"}
                autocomplete="off" value={String(draft[f.key])}
                min={f.min} max={f.max} aria-invalid={error ? "true" : undefined}
                onInput={(e) => set(f.key, e.currentTarget.value)} />;
        return (
          <div key={f.key} class="field" data-key={f.key}>
            <label class={f.kind === "bool" ? "check" : ""}>
              {f.kind === "bool" ? input : null} {f.label} {f.kind === "bool" ? null : input}
            </label>
            {f.hint ? <span class="detail">{f.hint}</span> : null}
            {error ? <span class="field-error outcome failed" id={fieldId + "-error"} role="alert">{error}</span> : null}
          </div>
        );
      })}
      <div class="actions">
        <button type="submit" id={props.id + "-save"} disabled={busy}>{props.saveLabel || "Save"}</button>
      </div>
      {message ? <p id={props.id + "-outcome"} class={message.failed ? "outcome failed" : "outcome"} role="status">{message.text}</p> : null}
    </form>
  );
}
