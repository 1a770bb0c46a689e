// The "lenses" part of the streaming configuration, through the one store of
// the streaming settings: read with the whole document, changed in place and
// saved with it.
import { reloadStreamingConfig, STREAMING_DOC, streamingConfig, streamingRead } from "../streaming/config";
export type { LensCategory, LensCommand, LensManualTrigger, LensOverride, LensPick } from "../../commands";

export type Obj = Record<string, any>;


export function lenses(): Obj {
  const d = streamingConfig.value as Obj | null;
  return d && d["lenses"] && typeof d["lenses"] === "object" ? d["lenses"] : {};
}

/** The read of the document: its failure for the views, with a retry. */
export const documentRead = streamingRead;

/** Reads the document again (the program changed it); a failure is thrown to the caller and kept for the views. */
export const readDocument = reloadStreamingConfig;

/**
 * Reads the document again, lets `change` edit its "lenses" part and saves
 * the whole document; the saved document is kept.
 */
export async function saveLenses(change: (lenses: Obj) => void): Promise<void> {
  await STREAMING_DOC.edit((doc) => {
    const next = doc as Obj;
    if (!next["lenses"] || typeof next["lenses"] !== "object") next["lenses"] = {};
    change(next["lenses"]);
    return doc;
  });
}
