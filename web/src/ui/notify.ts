// The main window's one notification area: the program's notices, errors and
// the failures of commands that no view shows where the user acted.
import { signal } from "@preact/signals";
import { describeFailure } from "./failure";

export interface Note {
  id: number;
  kind: "info" | "error";
  text: string;
}

const MAX_NOTES = 5;
const SHOWN_MS = 10000;

export const notes = signal<Note[]>([]);
let next = 1;

export function dismiss(id: number): void {
  notes.value = notes.value.filter((n) => n.id !== id);
}

export function notify(text: string, kind: Note["kind"] = "info"): void {
  const note = { id: next++, kind, text };
  notes.value = [...notes.value, note].slice(-MAX_NOTES);
  setTimeout(() => dismiss(note.id), SHOWN_MS);
}

/** A failure of work the user did not start from a control: what failed, and the failure in the user's words. */
export function notifyError(what: string, error: unknown): void {
  notify(what + ": " + describeFailure(error).sentence, "error");
}
