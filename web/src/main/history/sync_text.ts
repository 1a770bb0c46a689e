// What the match sync view says of a finished sync or back-fill, from the
// program's records: a line of counts, and each failure met, in words.
import type { ShareCodeWalkStatus } from "../../commands";

/** A failure of the run: what it stopped (`lead`, may be empty) and the program's text of it. */
export interface ToldFailure { lead: string; error: string }
export interface Told { failed: boolean; nothing: boolean; text: string; failures: ToldFailure[] }

export const failedRun = (error: string): Told => ({ failed: true, nothing: false, text: "", failures: [{ lead: "", error }] });

/** A finished sync by its counts; one that stored nothing says so as nothing done. */
export function syncDoneText(inserted: number, skipped: number): Told {
  if (inserted === 0 && skipped === 0)
    return { failed: false, nothing: true, text: "Sync complete: no new or changed matches.", failures: [] };
  return { failed: false, nothing: false, text: "Sync complete: " + inserted + " new, " + skipped + " updated.", failures: [] };
}

/**
 * A finished back-fill: its own failure, else its counts. A look-up of newer
 * matches that failed during the walk (which then goes on with the matches
 * it had) is said as well, so that a success does not hide, say, a rejected
 * Web API key.
 */
export function walkDoneText(s: ShareCodeWalkStatus, lookupError: string | null): Told {
  const failures: ToldFailure[] = s.lastError ? [{ lead: "", error: s.lastError }] : [];
  if (lookupError && lookupError !== s.lastError) failures.push({ lead: "Newer matches could not be looked up:", error: lookupError });
  const text = s.lastError ? "" : "Back-fill done: " + s.totalResolved + " resolved, " + s.totalPending + " pending, " + s.totalFailed + " failed.";
  return { failed: failures.length > 0, nothing: false, text, failures };
}
