// The one place that turns a failure (the program's error text, an outside
// service's answer quoted in it, a network failure) into a sentence for the
// user: what went wrong and what to do. The raw text stays available as the
// details.
import { errorText } from "../errors";

export interface Failure {
  /** What went wrong and what to do, in the user's words. */
  sentence: string;
  /** The text as the program gave it. */
  details: string;
}

interface Rule {
  test: RegExp;
  say: (m: RegExpMatchArray, raw: string) => string;
}

const seconds = (raw: string): number | null => {
  const m = raw.match(/retry[_ -]?after["':\s=]*([0-9]+(?:\.[0-9]+)?)/i) || raw.match(/try again in ([0-9]+(?:\.[0-9]+)?)\s*s/i);
  return m ? Math.ceil(Number(m[1])) : null;
};

// First match wins: the specific services' answers before the general statuses.
const RULES: Rule[] = [
  // Discord's own answer (a status and its body), not the program's words about a Discord link.
  { test: /discord.*(\b[1-5][0-9][0-9]\b|\{)/i, say: (_m, raw) => discord(raw) },
  { test: /unknown webhook|"code":\s*10015/i, say: () => "Discord says this webhook no longer exists (it was deleted). Paste a new webhook link from the channel's settings." },
  { test: /\bdns\b|could not resolve host|name or service not known|getaddrinfo/i,
    say: () => "The address could not be found. Check the network connection, and the proxy under Settings › Network if you use one." },
  { test: /proxyconnect|proxy.*(refused|failed|auth)|407/i,
    say: () => "The proxy refused the connection. Check its address and sign-in under Settings › Network." },
  { test: /timed? ?out|timeout|deadline/i, say: () => "The service did not answer in time. Check the connection and try again." },
  { test: /connection refused|couldn't connect|could not connect|failed to connect|econnrefused/i,
    say: () => "The service could not be reached. Check that it is running and the address is right, then try again." },
  { test: /ssl|tls|certificate/i, say: () => "A secure connection could not be made. Check the system's date and the proxy, then try again." },
  { test: /\b429\b|too many requests|rate.?limit/i, say: (_m, raw) => {
      const s = seconds(raw);
      return s ? `The service asks to slow down. Try again in ${s} s.` : "The service asks to slow down. Try again in a minute.";
    } },
  { test: /\b401\b|unauthori[sz]ed|invalid (access )?token|token (is )?(expired|invalid)|expired token/i,
    say: () => "The service no longer accepts the sign-in. Sign in again (Streaming › Accounts) and retry." },
  { test: /\b403\b|forbidden|missing scope|not an? affiliate|not authori[sz]ed/i,
    say: (_m, raw) => /affiliate|partner/i.test(raw)
      ? "The service refused: this needs a Twitch Affiliate or Partner channel."
      : "The service refused: the account lacks the permission this needs. Sign in again granting it, or use an account that has it." },
  { test: /\b404\b|status code 404/i, say: () => "The service does not know what was asked for (not found). Check the address or name and try again." },
  { test: /\b5[0-9][0-9]\b|internal server error|bad gateway|service unavailable/i,
    say: () => "The service had a problem of its own. Try again in a few minutes." },
  { test: /no bridge to the program/i, say: () => "This page is not connected to Qivo. Open it from the program's window." },
];

function discord(raw: string): string {
  if (/unknown webhook|10015|\b404\b/i.test(raw)) {
    return "Discord says this webhook no longer exists (it was deleted). Paste a new webhook link from the channel's settings.";
  }
  if (/\b429\b/.test(raw)) {
    const s = seconds(raw);
    return s ? `Discord asks to slow down. Try again in ${s} s.` : "Discord asks to slow down. Try again in a minute.";
  }
  if (/\b401\b|\b403\b/.test(raw)) return "Discord refused the webhook. Check that the link is complete, or paste a new one.";
  return "Discord did not take the message. " + (/\b5[0-9][0-9]\b/.test(raw) ? "Try again in a few minutes." : "Check the webhook link and try again.");
}

/**
 * Whether a text already reads as words for the user (the program's own
 * messages): short, with no JSON, address, status code or error kind's name.
 */
function readsAsSentence(text: string): boolean {
  const t = text.trim();
  if (t === "" || t.length > 240) return false;
  if (/[{}[\]<>]|status code|\bHTTP\s*\d{3}\b|^[A-Za-z]+:\s|^[A-Z][a-z]+[A-Z]\w*$/.test(t)) return false;
  // An address is the service's own words unless the text also reads as a sentence around it.
  if (/^https?:\/\//.test(t)) return false;
  return /^[A-Z0-9"“(]/.test(t);
}

export function describeFailure(error: unknown): Failure {
  const details = errorText(error);
  for (const rule of RULES) {
    const m = details.match(rule.test);
    if (m) return { sentence: rule.say(m, details), details };
  }
  if (readsAsSentence(details)) return { sentence: details, details };
  return { sentence: "That did not work. Try again; if it keeps failing, the details below say what the program met.", details };
}
