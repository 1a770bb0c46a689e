// The game link's state: read with gsi_status at load and whenever the
// program's gsi: events say it changed. The age of the last post runs on from
// the program's own reading between answers, so it ticks every second.
import { computed, signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { GsiStatus } from "../../commands";
import { errorText } from "../../errors";
import { now } from "../clock";

export const status = signal<GsiStatus | null>(null);
export const failure = signal<string | null>(null);
/** performance.now() when the last answer came. */
const answeredAt = signal(0);

export type LinkState = "checking" | "connected" | "waiting" | "disconnected" | "unavailable";

export const linkState = computed<LinkState>(() => {
  if (failure.value !== null) return "unavailable";
  const s = status.value;
  if (!s) return "checking";
  if (s.connected) return "connected";
  return s.lastSeenMs === null ? "waiting" : "disconnected";
});

export const LINK_TEXT: Record<LinkState, string> = {
  checking: "Checking…",
  connected: "Connected",
  waiting: "Waiting for the game",
  disconnected: "Disconnected",
  unavailable: "Not running",
};

/** Milliseconds since the last accepted post, on the program's clock. */
export const lastPostAge = computed<number | null>(() => {
  const s = status.value;
  if (!s || s.lastSeenMs === null) return null;
  return s.lastSeenMs + Math.max(0, now.value - answeredAt.value);
});

let asking = false;
let again = false;
export async function refresh(): Promise<void> {
  if (asking) {
    again = true;
    return;
  }
  asking = true;
  try {
    const answer = await invoke("gsi_status");
    answeredAt.value = performance.now();
    now.value = answeredAt.value;
    status.value = answer;
    failure.value = null;
  } catch (e) {
    failure.value = errorText(e);
  } finally {
    asking = false;
    if (again) {
      again = false;
      void refresh();
    }
  }
}

export function startLink(): void {
  listen("gsi:connection", () => void refresh());
  listen("gsi:state", () => void refresh());
  void refresh();
}
