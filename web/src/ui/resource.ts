// One read of the program's data, as every view shows it: loading, its
// value, or its failure (kept, so the view can say what went wrong and offer
// to try again). A read's failure is never dropped.
import { signal, type Signal } from "@preact/signals";
import { useEffect, useMemo } from "preact/hooks";

export type ResourceState = "idle" | "loading" | "ready" | "failed";

export interface Resource<T> {
  state: Signal<ResourceState>;
  /** The last value read; kept while a reload runs and after a reload fails. */
  value: Signal<T | undefined>;
  /** The last failure, or undefined once a read succeeded. */
  error: Signal<unknown>;
  /** Reads now; a read started earlier whose answer comes later is ignored. */
  load(): Promise<void>;
  /** The same as load, for a "Try again" button. */
  reload(): Promise<void>;
  /** Puts a value known from an event or an action's answer. */
  set(value: T): void;
}

export interface ResourceOptions {
  /** Read at once (default true). */
  eager?: boolean;
}

export function resource<T>(read: () => Promise<T>, options: ResourceOptions = {}): Resource<T> {
  const state = signal<ResourceState>("idle");
  const value = signal<T | undefined>(undefined);
  const error = signal<unknown>(undefined);
  let generation = 0;
  async function load(): Promise<void> {
    const mine = ++generation;
    state.value = "loading";
    try {
      const got = await read();
      if (mine !== generation) return;
      value.value = got;
      error.value = undefined;
      state.value = "ready";
    } catch (e) {
      if (mine !== generation) return;
      error.value = e;
      state.value = "failed";
    }
  }
  const r: Resource<T> = {
    state,
    value,
    error,
    load,
    reload: load,
    set(v: T) {
      generation++;
      value.value = v;
      error.value = undefined;
      state.value = "ready";
    },
  };
  if (options.eager !== false) void load();
  return r;
}

/** A read made by a component: created and read when it mounts or when deps change. */
export function useResource<T>(read: () => Promise<T>, deps: readonly unknown[] = []): Resource<T> {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const r = useMemo(() => resource(read, { eager: false }), deps);
  useEffect(() => {
    void r.load();
  }, [r]);
  return r;
}
