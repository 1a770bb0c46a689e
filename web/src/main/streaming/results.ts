// The program's later reports of what an action did ("streaming:action_result"):
// Twitch's and Kick's answers to a chat post, a poll, a prediction or a clip,
// and the overlay's answer to a test GIF. A control that asked for one waits
// here for its report, so its outcome says what really happened.
import { signal } from "@preact/signals";
import { listen } from "../../bridge";
import type { ActionResult } from "../../commands";
import { nothing, type Nothing } from "../../ui/action";
import { eventName } from "./templates";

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
/** The chats that took a post: "Twitch chat and Kick chat". */
export const chatsOf = (done: ActionResult[]) => done.map((r) => platformName(r.platform) + " chat").join(" and ");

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

const FEATURE: Record<string, string> = {
  chat: "Posting in chat", clip: "Clips", prediction: "Predictions", poll: "Polls", marker: "Stream markers",
  channel: "Changing the stream title",
};
/** What an action of this kind is, as a feature the user knows. */
export const featureName = (kind: string) => FEATURE[kind] ?? kind;

/** A feature the platform refused for want of a permission: the refusal as the platform gave it. */
export interface Refusal { kind: string; feature: string; detail: string }

// A refusal that means the sign-in may not do this (and not a passing
// failure): Forbidden, a scope or permission the token lacks.
const LACKS_PERMISSION = /\b403\b|forbidden|missing (required )?scopes?|missing the \S+ permission|permission missing|insufficient scope/i;

/** Per platform, the features it last refused for want of a permission; a later success of the kind clears it. */
export const refusals = signal<Record<string, Refusal[]>>({});

/** Keeps or clears a platform's refusal by a report of what it did. */
export function noteReport(r: ActionResult): void {
  const kept = (refusals.value[r.platform] ?? []).filter((x) => x.kind !== r.kind);
  if (!r.ok && r.detail && LACKS_PERMISSION.test(r.detail)) kept.push({ kind: r.kind, feature: featureName(r.kind), detail: r.detail });
  else if (kept.length === (refusals.value[r.platform] ?? []).length) return;
  refusals.value = { ...refusals.value, [r.platform]: kept };
}

const THING: Record<string, string> = {
  chat: "Chat message", clip: "Clip", prediction: "Prediction", poll: "Poll", marker: "Stream marker", channel: "Stream title",
  gif: "Test GIF",
};
const OCCASION: Record<string, string> = {
  // Betting's announcements (a market opened, settled, voided) go out as
  // command messages too.
  command: "a chat command's answer or a bet's message", clip_link: "the clip's link", hub_announce: "the hub announcement",
};

/** One report as a line of Activity › Chat actions: what was done where, for which moment, and its short result. */
export function actionLine(r: ActionResult): { text: string } {
  const thing = THING[r.kind] ?? r.kind.charAt(0).toUpperCase() + r.kind.slice(1).replace(/_/g, " ");
  const occasion = r.event ? OCCASION[r.event] ?? eventName(r.event).replace(/_/g, " ") : "";
  const head = thing + " on " + platformName(r.platform) + (occasion ? " (" + occasion + ")" : "");
  if (!r.ok) return { text: head + " was not done:" };
  return { text: head + (r.detail ? ": " + r.detail : " done.") };
}

/**
 * A chat post the program queues under the message kind `event` (an
 * announcement asked for by hand): asks, then waits for the first
 * platform's answer, so the outcome says whether the chat took it.
 */
export async function postAndWait(event: string, ask: () => Promise<unknown>, posted: string): Promise<string | Nothing> {
  const { reports } = await askAndWait((r) => r.kind === "chat" && r.event === event, () => 1, ask);
  return reportOutcome(reports, "the chat", (done) => posted + " in " + chatsOf(done) + ".");
}
