// A control's call to the program, with its failure text shown where the
// user acted, as the program wrote it.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../errors";

export interface Action {
  busy: Signal<boolean>;
  /** The last failure's text, or the last success's message. */
  message: Signal<string>;
  failed: Signal<boolean>;
  run<T>(work: () => Promise<T>, done?: (value: T) => string | void): Promise<T | undefined>;
}

export function action(): Action {
  const busy = signal(false);
  const message = signal("");
  const failed = signal(false);
  return {
    busy,
    message,
    failed,
    async run<T>(work: () => Promise<T>, done?: (value: T) => string | void) {
      busy.value = true;
      message.value = "";
      failed.value = false;
      try {
        const value = await work();
        message.value = (done && done(value)) || "";
        return value;
      } catch (e) {
        failed.value = true;
        message.value = errorText(e);
        return undefined;
      } finally {
        busy.value = false;
      }
    },
  };
}
