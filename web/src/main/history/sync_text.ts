// What the match sync view says of a finished sync or back-fill, from the
// program's records.
import type { ShareCodeWalkStatus } from "../../commands";

export interface Told { failed: boolean; text: string }

export const syncDoneText = (inserted: number, skipped: number): string =>
  "Sync complete: " + inserted + " new, " + skipped + " updated.";

/**
 * A finished back-fill: its own failure, else its counts. A look-up of newer
 * matches that failed during the walk (which then goes on with the matches
 * it had) is said as well, so that a success does not hide, say, a rejected
 * Web API key.
 */
export function walkDoneText(s: ShareCodeWalkStatus, lookupError: string | null): Told {
  const outcome = s.lastError
    ? s.lastError
    : "Back-fill done: " + s.totalResolved + " resolved, " + s.totalPending + " pending, " + s.totalFailed + " failed.";
  const lookup = lookupError && lookupError !== s.lastError ? " Newer matches could not be looked up: " + lookupError : "";
  return { failed: !!s.lastError || lookup !== "", text: outcome + lookup };
}
