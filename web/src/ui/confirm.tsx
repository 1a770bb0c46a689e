// The in-app confirmation: one dialog for the window, focus kept inside it,
// Escape cancels, the confirming button named after the action.
import { signal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";

export interface ConfirmRequest {
  /** The question, in full: "Delete the 3 backups? This cannot be undone." */
  question: string;
  /** The confirming button's text, the action's name: "Delete backups". */
  confirm: string;
  /** Drawn as a destructive step. */
  danger?: boolean;
  /** The other button's text (default "Cancel"): "Stay and keep editing". */
  cancel?: string;
}

interface Pending extends ConfirmRequest { answer: (yes: boolean) => void }

const pending = signal<Pending | null>(null);

/** Asks the user; true when they confirmed. A second question waits for the first to be answered. */
export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    const ask = () => {
      pending.value = {
        ...request,
        answer: (yes) => {
          pending.value = null;
          resolve(yes);
          const next = queue.shift();
          if (next) next();
        },
      };
    };
    if (pending.value) queue.push(ask);
    else ask();
  });
}
const queue: (() => void)[] = [];

/** The dialog's place in the page; the window's root shows it once. */
export function ConfirmHost() {
  const p = pending.value;
  const box = useRef<HTMLDivElement>(null);
  const before = useRef<Element | null>(null);
  useEffect(() => {
    if (!p) return;
    before.current = document.activeElement;
    box.current?.querySelector<HTMLButtonElement>("button.cancel")?.focus();
    return () => {
      const el = before.current as HTMLElement | null;
      if (el && typeof el.focus === "function") el.focus();
    };
  }, [p]);
  if (!p) return null;
  function onKey(e: KeyboardEvent) {
    if (e.key === "Escape") {
      e.preventDefault();
      p!.answer(false);
      return;
    }
    if (e.key !== "Tab") return;
    const items = Array.from(box.current?.querySelectorAll<HTMLElement>("button") ?? []);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const to = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
    e.preventDefault();
    items[to]!.focus();
  }
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && p.answer(false)}>
      <div class="dialog" role="alertdialog" aria-modal="true" aria-labelledby="confirm-question" ref={box}
        id="confirm-dialog" onKeyDown={onKey}>
        <p id="confirm-question">{p.question}</p>
        <div class="actions">
          <button type="button" class="cancel" onClick={() => p.answer(false)}>{p.cancel ?? "Cancel"}</button>
          <button type="button" class={p.danger ? "confirm danger" : "confirm primary"} onClick={() => p.answer(true)}>
            {p.confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
