// The program's later reports of what an action did ("streaming:action_result"):
// Twitch's and Kick's answers to a chat post, a poll, a prediction or a clip,
// and the overlay's answer to a test GIF. A control that asked for one waits
// here for its report, so its outcome says what really happened.
import { listen } from "../../bridge";
import type { ActionResult } from "../../commands";
import { nothing, type Nothing } from "../../ui/action";

export type { ActionResult } from "../../commands";

/** How long a control waits for a report before it says none came. */
export const REPORT_WAIT_MS = 30000;

/** A report's failure: its detail, the platform's answer in words. */
export class Refused extends Error {
  constructor(detail: string) {
    super(detail);
    this.name = "Refused";
  }
}

/**
 * Asks (`ask`, the command) with a watch on the reports already set, then
 * waits for `count` reports that `match` takes, or until `withinMs` passed;
 * the reports that came, in order.
 */
export async function askAndWait<T>(match: (r: ActionResult) => boolean, count: (answer: T) => number,
  ask: () => Promise<T>, withinMs = REPORT_WAIT_MS): Promise<{ answer: T; reports: ActionResult[] }> {
  const reports: ActionResult[] = [];
  let wake = () => {};
  const stop = listen("streaming:action_result", (report) => {
    if (match(report)) {
      reports.push(report);
      wake();
    }
  });
  try {
    const answer = await ask();
    const wanted = count(answer);
    if (wanted > 0 && reports.length < wanted) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, withinMs);
        wake = () => {
          if (reports.length >= wanted) {
            clearTimeout(timer);
            resolve();
          }
        };
      });
    }
    return { answer, reports };
  } finally {
    stop();
  }
}

const PLATFORM: Record<string, string> = { twitch: "Twitch", kick: "Kick", obs: "The overlay" };
export const platformName = (p: string) => PLATFORM[p] ?? p;

/**
 * The outcome of reports: a failure when any report failed (its words, with
 * the platform named when several answered), nothing done when none came,
 * else `ok` of the successful reports.
 */
export function reportOutcome(reports: ActionResult[], waitedFor: string, ok: (done: ActionResult[]) => string): string | Nothing {
  const failed = reports.filter((r) => !r.ok);
  if (failed.length > 0) {
    const several = reports.length > 1;
    throw new Refused(failed.map((r) => (several ? platformName(r.platform) + ": " : "") + (r.detail || "it was refused.")).join(" "));
  }
  if (reports.length === 0) return nothing("No answer came from " + waitedFor + " yet: its outcome shows under Streaming › Activity › Chat actions when it comes.");
  return ok(reports);
}
