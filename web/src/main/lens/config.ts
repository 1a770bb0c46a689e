// The "lenses" part of the streaming configuration: read with the whole
// document, changed in place and saved with it.
import { signal } from "@preact/signals";
import { invoke } from "../../bridge";
import type { JsonObject, StreamingConfig } from "../../commands";
import { resource } from "../../ui/resource";
export type { LensCategory, LensCommand, LensManualTrigger, LensOverride, LensPick } from "../../commands";

export type Obj = Record<string, any>;


/** The whole streaming configuration as last read. */
export const document = signal<JsonObject | null>(null);

export function lenses(): Obj {
  const d = document.value as Obj | null;
  return d && d["lenses"] && typeof d["lenses"] === "object" ? d["lenses"] : {};
}

/** The read of the document: its failure for the views, with a retry. */
export const documentRead = resource<JsonObject>(async () => (document.value = await invoke("streaming_get_config")),
  { eager: false });

/** Reads the document; a failure is thrown to the caller and kept for the views. */
export async function readDocument(): Promise<void> {
  await documentRead.load();
  if (documentRead.state.value === "failed") throw documentRead.error.value;
}

/**
 * Reads the document again, lets `change` edit its "lenses" part and saves
 * the whole document; the saved document is kept.
 */
export async function saveLenses(change: (lenses: Obj) => void): Promise<void> {
  const next: Obj = structuredClone(await invoke("streaming_get_config"));
  if (!next["lenses"] || typeof next["lenses"] !== "object") next["lenses"] = {};
  change(next["lenses"]);
  await invoke("streaming_save_config", { args: { config: next as StreamingConfig } });
  await readDocument();
}
