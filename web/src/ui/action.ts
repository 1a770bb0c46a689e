// A control's call to the program and its outcome, shown where the user
// acted: busy while it runs, then done, nothing done (the answer says nothing
// happened) or failed. An outcome belongs to what it was about and is not
// shown once the view shows something else.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../errors";

export type OutcomeKind = "" | "done" | "nothing" | "failed";

/** What a done callback returns when the answer means nothing was done. */
export interface Nothing { readonly nothing: string }
export function nothing(why: string): Nothing {
  return { nothing: why };
}

export interface Action {
  busy: Signal<boolean>;
  /** The last outcome's text: the success message, why nothing was done, or the failure's raw text. */
  message: Signal<string>;
  failed: Signal<boolean>;
  kind: Signal<OutcomeKind>;
  /** The failure itself, for describeFailure; undefined unless failed. */
  error: Signal<unknown>;
  /** What the last outcome was about ("" when it is about the view as a whole). */
  about: Signal<string>;
  run<T>(work: () => Promise<T>, done?: (value: T) => string | Nothing | void, about?: string): Promise<T | undefined>;
  /** Shows a failure found before anything was asked of the program (a value the command would refuse). */
  fail(why: unknown, about?: string): void;
  /** Forgets the outcome (the view moved on). */
  clear(): void;
}

// Every action made (each view makes its actions once, at module level), so
// that a change of view can forget their outcomes.
const made = new Set<Action>();

/** Forgets every outcome shown: the window shows another area or tab. */
export function clearOutcomes(): void {
  for (const a of made) if (!a.busy.value) a.clear();
}

export function action(): Action {
  const busy = signal(false);
  const message = signal("");
  const failed = signal(false);
  const kind = signal<OutcomeKind>("");
  const error = signal<unknown>(undefined);
  const about = signal("");
  function set(k: OutcomeKind, text: string, e?: unknown) {
    kind.value = k;
    message.value = text;
    failed.value = k === "failed";
    error.value = e;
  }
  const made_: Action = {
    busy,
    message,
    failed,
    kind,
    error,
    about,
    async run<T>(work: () => Promise<T>, done?: (value: T) => string | Nothing | void, on: string = "") {
      busy.value = true;
      about.value = on;
      set("", "");
      try {
        const value = await work();
        const said = done ? done(value) : undefined;
        if (said && typeof said === "object") set("nothing", said.nothing);
        else set(said ? "done" : "", said || "");
        return value;
      } catch (e) {
        set("failed", errorText(e), e);
        return undefined;
      } finally {
        busy.value = false;
      }
    },
    fail(why: unknown, on: string = "") {
      about.value = on;
      set("failed", errorText(why), why);
    },
    clear() {
      about.value = "";
      set("", "");
    },
  };
  made.add(made_);
  return made_;
}
