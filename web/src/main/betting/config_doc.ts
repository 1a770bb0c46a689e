// The streaming configuration document as the betting, GIF and hub views
// edit it: read fresh before each change, changed in one part, saved whole,
// and the saved (cleaned-up) document kept for the views to show.
import { signal } from "@preact/signals";
import { invoke } from "../../bridge";
import type { Json, JsonObject } from "../../commands";

/** The last document read or saved; null before the first read. */
export const configDoc = signal<JsonObject | null>(null);

export async function loadConfig(): Promise<JsonObject> {
  const doc = await invoke("streaming_get_config");
  configDoc.value = doc;
  return doc;
}

/** The value at `path` of `doc` (dot-separated keys), or undefined. */
export function valueAt(doc: unknown, path: string): Json | undefined {
  let at: unknown = doc;
  for (const key of path.split(".")) {
    if (!at || typeof at !== "object" || Array.isArray(at)) return undefined;
    at = (at as JsonObject)[key];
  }
  return at as Json | undefined;
}

/** `doc` with the value at `path` replaced (missing records made). */
export function withValue(doc: JsonObject, path: string, value: Json): JsonObject {
  const keys = path.split(".");
  const copy: JsonObject = { ...doc };
  let at = copy;
  keys.forEach((key, i) => {
    if (i === keys.length - 1) {
      at[key] = value;
      return;
    }
    const next = at[key];
    const record: JsonObject = next && typeof next === "object" && !Array.isArray(next) ? { ...next } : {};
    at[key] = record;
    at = record;
  });
  return copy;
}

/**
 * Reads the document, lets `change` edit it (a deep copy), saves it whole and
 * keeps what the program saved. A failure is the program's text.
 */
export async function editConfig(change: (doc: JsonObject) => JsonObject | void): Promise<JsonObject> {
  const fresh = structuredClone(await invoke("streaming_get_config"));
  const changed = change(fresh) || fresh;
  const saved = (await invoke("streaming_save_config", { args: { config: changed } })) as JsonObject;
  configDoc.value = saved && typeof saved === "object" ? saved : changed;
  return configDoc.value;
}

/** A document a section form edits: the last one known, a fresh read, an edit saved whole. */
export interface DocSource {
  current(): JsonObject | null;
  read(): Promise<JsonObject>;
  edit(change: (doc: JsonObject) => JsonObject | void): Promise<JsonObject>;
}

export const STREAMING_DOC: DocSource = { current: () => configDoc.value, read: loadConfig, edit: editConfig };
