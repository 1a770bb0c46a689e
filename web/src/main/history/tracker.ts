// The match the program records from the game's posts. The program follows
// the posts itself (a match is kept whether or not a window is open); the
// page only shows what it is doing.
import { signal } from "@preact/signals";
import { listen } from "../../bridge";
import type { WaitingMatch } from "../../commands";
import type { RecordingState } from "../../events";
import { once } from "../../ui/once";

export type Tracked = RecordingState;
/** The match being recorded from the game's posts, or the one just finished. */
export const tracked = signal<Tracked | null>(null);
/** Finished matches the statistics file did not take yet, oldest first. */
export const waiting = signal<WaitingMatch[]>([]);
/** Why the waiting matches are not kept on disk either (they then live only while Qivo runs). */
export const waitingFileFailure = signal<string | null>(null);

export const startTracker = once(() => {
  listen("stats:recording", (state) => {
    tracked.value = state;
  });
  listen("stats:held", (held) => {
    waiting.value = held.matches;
    waitingFileFailure.value = held.fileFailure;
  });
});

/** What the recording says to the user: the match, its rounds, and what it lacks once finished. */
export function trackingText(t: Tracked): string[] {
  const rounds = t.rounds + (t.rounds === 1 ? " round" : " rounds");
  const from = t.fromRound != null ? ", recorded from round " + t.fromRound : "";
  const lines = [(t.finished ? "Finished " : "Recording ") + t.map + " from the game: " + rounds + from + "."];
  if (!t.finished) return lines;
  if (t.held) {
    lines.push(waiting.value.length > 0
      ? "It is not in your history yet: it waits to be stored (see Matches), and goes in as soon as your statistics file takes it."
      : "It could not be stored at first, and has since gone into your history.");
    return lines;
  }
  if (t.failure) {
    lines.push("The match could not be stored in your history (the program's reason is below).");
    return lines;
  }
  if (t.matchId == null) return lines;
  const met = t.playersMet ?? 0;
  const nameOnly = t.playersNameOnly ?? 0;
  if (!t.statusListed) {
    if (met === 0)
      lines.push("No players met were kept: the game's console gave no player listing (status) on this map. Install the scoreboard-key trigger under Scouting and hold the scoreboard key once during the match.");
  } else if (nameOnly > 0) {
    const listed = Math.max(t.playersListed ?? 0, met + nameOnly);
    lines.push("Players met: " + met + " of the " + listed + " the game's listing named " + (met === 1 ? "was" : "were") + " kept. " +
      (nameOnly === 1 ? "One was" : nameOnly + " were") + " named only by " + (nameOnly === 1 ? "a name" : "their names") +
      ", with no Steam ID to keep them by: Qivo learns a player's Steam ID from Steam's list of players you played with, your Steam friends, or a teammate you watched in the game.");
  } else if (met === 0) {
    lines.push("No players met were kept: the game's player listing named nobody with a Steam ID.");
  }
  // Premier is told from the rating the scoreboard shows, so a match the game posts as "competitive" may have been one.
  if (t.ratingRead === false && (t.mode === "premier" || t.mode === "competitive")) {
    lines.push(t.mode === "premier"
      ? "No Premier rating was read from the scoreboard during this match: keep Live scout on and hold the scoreboard key once while the match runs."
      : "No rating was read from the scoreboard during this match, so it is not known whether it was a Premier match or what it did to your rating: keep Live scout on and hold the scoreboard key once while the match runs.");
  }
  return lines;
}
