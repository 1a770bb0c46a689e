// The guard on leaving a form with unsaved changes: every form with a draft
// that differs from what was saved says so here while it does, and a step
// that would take the user away from it (another entry of a list, another
// tab, another area) asks first, in the in-app dialog, whether to discard
// the changes or stay.
import { useEffect, useRef } from "preact/hooks";
import { askConfirm } from "./confirm";

interface Unsaved {
  /** What the form edits, for the question: "the rule “Triple kill!”". */
  what: string;
  /** Puts the form back to what was saved. */
  discard: () => void;
}

const open = new Map<symbol, Unsaved>();

/** Marks the calling form's changes as unsaved while `dirty` holds (and it is shown). */
export function useUnsaved(dirty: boolean, what: string, discard: () => void): void {
  const token = useRef<symbol | null>(null);
  token.current ??= Symbol("form");
  const key = token.current;
  const latest = useRef<Unsaved>({ what, discard });
  latest.current = { what, discard };
  // Marked as the form is drawn, not after: a step taken right after a
  // keystroke already finds the change.
  if (dirty) open.set(key, { what, discard: () => latest.current.discard() });
  else open.delete(key);
  useEffect(() => () => void open.delete(key), [key]);
}

/** Whether any form shown has unsaved changes. */
export const hasUnsaved = (): boolean => open.size > 0;

/**
 * Asks before leaving forms with unsaved changes: true when there are none
 * or the user chose to discard them (they are put back to what was saved),
 * false when they chose to stay.
 */
export async function mayLeave(): Promise<boolean> {
  if (open.size === 0) return true;
  const names = [...new Set([...open.values()].map((u) => u.what))];
  const about = names.length === 1 ? names[0]! : names.slice(0, -1).join(", ") + " and " + names[names.length - 1]!;
  const yes = await askConfirm({
    question: "Your changes to " + about + " are not saved. Discard them?",
    confirm: "Discard changes", cancel: "Stay and keep editing", danger: true,
  });
  if (!yes) return false;
  const held = [...open.values()];
  open.clear();
  for (const u of held) u.discard();
  return true;
}
