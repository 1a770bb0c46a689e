// The live roster as every scouting page sees it: filled by `roster_get_live`
// and kept current by "roster:updated" and "roster:status". The main window,
// the strip and the dossier each start it once.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { RosterLiveSnapshot, RosterPlayer, RosterStatus } from "../../commands";
import { resource } from "../../ui/resource";
import { once } from "../../ui/once";

/** The live roster; `fetchedAt` (Unix seconds) once an event brought one. */
export const roster = signal<(RosterLiveSnapshot & { fetchedAt?: number }) | null>(null);
export const rosterStatus = signal<RosterStatus | null>(null);
/**
 * The last failure of the reading of the players Steam says you were matched
 * with (the scanner's "error"), kept through its next try ("scanning") until
 * a try ends otherwise or the game is gone.
 */
export const coplayError = signal<string | null>(null);
let coplayTrying = false;
function noteStatus(status: RosterStatus): void {
  rosterStatus.value = status;
  if (status.status === "error") {
    coplayError.value = status.message ?? "";
    coplayTrying = false;
  } else if (status.status === "scanning") {
    coplayTrying = true;
  } else if (status.status === "idle" || coplayTrying) {
    coplayError.value = null;
    coplayTrying = false;
  }
}
/** The read of the roster at load: its failure, and the retry, for the views. */
export const rosterRead = resource<RosterLiveSnapshot>(async () => {
  const live = await invoke("roster_get_live");
  // An event may have brought a newer roster while the call ran.
  if (!roster.value || roster.value.fetchedAt === undefined) roster.value = live;
  return live;
}, { eager: false });

export function loadRoster(): Promise<void> {
  return rosterRead.load();
}

export const startRoster = once(() => {
  listen("roster:updated", (snapshot) => {
    roster.value = snapshot;
    rosterRead.set(snapshot);
  });
  listen("roster:status", noteStatus);
  void loadRoster();
});

export function playerById(id: string | null | undefined): RosterPlayer | undefined {
  if (!id) return undefined;
  return roster.value?.players.find((p) => p.steamId64 === id);
}
