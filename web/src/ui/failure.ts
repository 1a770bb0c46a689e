// The one place that turns a failure (the program's error text, an outside
// service's answer quoted in it, a network failure) into a sentence for the
// user: what went wrong and what to do. The raw text stays available as the
// details.
//
// What arrives, and where it comes from:
// - a network failure before any answer: "<Kind>: <what the transfer met>",
//   the kinds being the program's ("Dns", "ProxyConnect", "ConnectionFailed",
//   "Io" for a time-out or a broken connection, …); the connection test shows
//   the kind alone;
// - a refusal of Discord: "Discord webhook failed: HTTP <status> <body>"
//   (404 with {"message": "Unknown Webhook", "code": 10015} once the webhook
//   is deleted) or "Discord is rate-limiting posts" for its 429;
// - Twitch refusing a poll or prediction: "Twitch refused (HTTP <status>):
//   <body>", the body Helix's {"error", "status", "message"};
// - a refusal of Twitch or Kick: "... failed: HTTP <status> <body>", or
//   "<address>: status code <status>" (Kick's token service, the platforms'
//   requests), "Twitch authorization expired — reconnect Twitch";
// - the Telegram relay: its "error" string ("not paired", …) or the first
//   characters of its reply;
// - the GIF tests: "no_result" (nothing found), "rate_limited", "giphy_failed";
// - the roster's look-ups: "<service> answered HTTP <status>" and "<service>
//   sent an answer Qivo cannot read", the service being "Steam Web API",
//   "Leetify" or "FACEIT";
// - a save refused because the view sent only part of its record, or of a
//   part inside it ("`config` leaves out `proxyUrl`: a save takes the whole
//   record, ...", "`args.config.betting` leaves out `enabled`; ..."), and
//   arguments the program could not read ("the arguments of command `x`
//   could not be read: ...");
// - the program's own sentences ("Steam is not running"), which stand.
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

const NETWORK = "Settings › Network";
const ACCOUNTS = "Streaming › Accounts";

/** The seconds a service asks to wait, when its answer says: Discord's retry_after, "try again in N s", Retry-After. */
function waitSeconds(raw: string): number | null {
  const m = raw.match(/retry[_ -]?after["':\s=]*([0-9]+(?:\.[0-9]+)?)/i) || raw.match(/try again in ([0-9]+(?:\.[0-9]+)?)\s*s\b/i);
  return m ? Math.max(1, Math.ceil(Number(m[1]))) : null;
}
const slowDown = (who: string, raw: string) => {
  const s = waitSeconds(raw);
  return who + " asks to slow down. " + (s ? "Try again in " + s + (s === 1 ? " second." : " seconds.") : "Try again in a minute.");
};

/**
 * The network failures the program names by kind, in words: what the
 * connection test shows for a service, and the first half of a sentence.
 */
const KINDS: Record<string, { short: string; todo: string }> = {
  Dns: { short: "Not found on the network", todo: "Check the internet connection, and the proxy under " + NETWORK + " if you use one." },
  ProxyConnect: { short: "The proxy refused the connection or could not be reached",
    todo: "Check the proxy's address under " + NETWORK + ", or choose “No proxy”." },
  ProxyUnauthorized: { short: "The proxy asks for a user name and password",
    todo: "Write them into the proxy address (http://user:password@host:port) under " + NETWORK + "." },
  InvalidProxyUrl: { short: "The proxy address is not valid", todo: "Correct it under " + NETWORK + " (http://host:port or socks5://host:port)." },
  ConnectionFailed: { short: "Could not connect", todo: "Check the internet connection and any firewall, then try again." },
  Io: { short: "The connection broke off or took too long", todo: "Check the internet connection and try again." },
  InvalidUrl: { short: "The address is not valid", todo: "Check the address and try again." },
  UnknownScheme: { short: "The address is not a web address", todo: "Use an address that starts with https://." },
  InsecureRequestHttpsOnly: { short: "Refused: only secure (https) addresses are allowed", todo: "Use the https:// address." },
  TooManyRedirects: { short: "The service sent Qivo on too many times", todo: "Try again later." },
  BadStatus: { short: "The answer was not a web answer", todo: "Check the address; a proxy may be in the way (" + NETWORK + ")." },
  BadHeader: { short: "The answer was not a web answer", todo: "Check the address; a proxy may be in the way (" + NETWORK + ")." },
  BodyTooLarge: { short: "The answer was too large to read", todo: "Try again later." },
};

/** A failure kind's name (a connection test's row) in words; other texts as they are. */
export function failureKindText(kind: string): string {
  return KINDS[kind]?.short ?? kind;
}

// The program's codes that mean one thing, whole texts.
const CODES: Record<string, string> = {
  no_result: "The GIF service found nothing for this. Try other words, or pick another GIF.",
  rate_limited: "The GIF service asks to slow down. Try again in a minute.",
  giphy_failed: "The GIF service did not answer. Check the connection and the GIF search key under Alerts, then try again.",
  not_found: "That is no longer there. Refresh the view and try again.",
  "twitch not connected": "Twitch is not signed in. Sign in under " + ACCOUNTS + " and try again.",
  "kick not connected": "Kick is not signed in. Sign in under " + ACCOUNTS + " and try again.",
  // The GIF preview's answer for a command id no saved GIF command has.
  "command not found": "Qivo has no saved GIF command by this name: it was removed or renamed, or is not saved yet. Save the command, then try again.",
  "Discord is rate-limiting posts": "Discord is limiting how often Qivo may post. Wait a minute and try again.",
};

// First match wins: the specific services' answers before the general statuses.
const RULES: Rule[] = [
  // The program refused what the view sent: its own wording, before any status or kind in it is matched.
  { test: /`[^`]+` leaves out `[^`]+`.*a save takes the whole record/,
    say: () => "Nothing was saved: the view sent only part of these settings, and saving that would have reset the rest. " +
      "Close and reopen the view, then make the change again." },
  { test: /^the arguments of command `[^`]+` could not be read/,
    say: () => "Qivo could not read what this view sent, so nothing was done. Close and reopen the view and try again; " +
      "if it keeps failing, update Qivo." },
  // The statistics file (stats.db) refusing a write, as SQLite says it.
  { test: /^database (table )?is locked\b/,
    say: () => "Another program is using your statistics file (stats.db), so Qivo could not write to it. Close that program " +
      "(a database browser, a backup or sync tool); Qivo stores what waits as soon as it can." },
  { test: /^database or disk is full\b/,
    say: () => "The disk that holds your statistics file (stats.db) is full. Free some space on it; Qivo stores what waits as soon as it can." },
  { test: /^attempt to write a readonly database\b/,
    say: () => "Your statistics file (stats.db) cannot be written: it or its folder is read-only. Allow writing to it; " +
      "Qivo stores what waits as soon as it can." },
  { test: /^disk I\/O error\b/,
    say: () => "The disk reported an error while Qivo wrote your statistics file (stats.db). Check the disk; Qivo tries again." },
  { test: /^Twitch refused \(HTTP (\d{3})\)(?::\s*([\s\S]*))?$/, say: (m) => twitchRefused(Number(m[1]), m[2] ?? "") },
  // The shell's answer to a command name this program does not know, and the table's command without a handler yet.
  { test: /^Command \S+ not found$|^command \S+ is not available in this build yet$/, say: () => "This version of Qivo cannot do that. Update Qivo." },
  { test: /^(Steam Web API|Leetify|FACEIT) answered HTTP (\d{3})/, say: (m, raw) => lookupRefused(m[1]!, Number(m[2]), raw) },
  { test: /^(Steam Web API|Leetify|FACEIT) sent an answer Qivo cannot read/,
    say: (m) => (m[1] === "Steam Web API" ? "Steam" : m[1]) + " sent an answer Qivo cannot read. Qivo asks again later; if it keeps failing, update Qivo." },
  { test: /^Discord webhook failed: HTTP (\d{3})/, say: (m, raw) => discord(Number(m[1]), raw) },
  { test: /unknown webhook|"code":\s*10015\b/i, say: () => discord(404, "") },
  { test: /^(Dns|ProxyConnect|ProxyUnauthorized|InvalidProxyUrl|ConnectionFailed|Io|InvalidUrl|UnknownScheme|InsecureRequestHttpsOnly|TooManyRedirects|BadStatus|BadHeader|BodyTooLarge)\b(?::|$)/,
    say: (m, raw) => kindSentence(m[1]!, raw) },
  { test: /could not resolve host|name or service not known|getaddrinfo|\bENOTFOUND\b/i, say: (_m, raw) => kindSentence("Dns", raw) },
  { test: /proxy.*(refused|failed)|\b407\b/i, say: (_m, raw) => kindSentence("ProxyConnect", raw) },
  { test: /timed? ?out|timeout|deadline exceeded/i, say: () => "The service did not answer in time. Check the internet connection and try again." },
  { test: /connection refused|couldn't connect|could not connect|failed to connect|econnrefused/i,
    say: (_m, raw) => kindSentence("ConnectionFailed", raw) },
  { test: /authorization expired|token (has |is )?expired|expired token|invalid oauth token|invalid (access |refresh )?token/i,
    say: (_m, raw) => expired(raw) },
  { test: /\/kick\/(poll|refresh|start)\b.*status code (\d{3})|Kick proxy URL not configured/i, say: (m) => kickTokenService(Number(m[2] || 0)) },
  { test: /Telegram relay URL not configured/i, say: () => "Telegram posts are not set up in this version of Qivo. Update Qivo." },
  { test: /\b(install )?not paired\b|pairing (code )?(expired|unknown|invalid)/i,
    say: () => "Telegram is not paired with this PC any more. Pair again under Alerts › Posts." },
  { test: /\b429\b|too many requests|rate.?limit/i, say: (_m, raw) => slowDown("The service", raw) },
  { test: /\b401\b|unauthori[sz]ed/i, say: (_m, raw) => expired(raw) },
  { test: /\b403\b|forbidden|missing scope|not an? affiliate/i,
    say: (_m, raw) => /affiliate|partner/i.test(raw)
      ? which(raw) + " refused: this needs a Twitch Affiliate or Partner channel."
      : which(raw) + " refused: the account lacks the permission this needs. Sign in again under " + ACCOUNTS +
        " granting it, or use an account that has it." },
  { test: /\b404\b|status code 404/i, say: () => "The service does not know what was asked for (not found). Check the address or name and try again." },
  { test: /\b5[0-9][0-9]\b|internal server error|bad gateway|service unavailable/i,
    say: () => "The service had a problem of its own. Try again in a few minutes." },
  { test: /^(twitch|kick) chat send failed: |^(twitch) rejected message: /i,
    say: (m) => ((m[1] ?? m[2] ?? "").toLowerCase() === "kick" ? "Kick" : "Twitch") + " did not post the message. Check that the account " +
      "may post in this chat (not banned or timed out, the chat not in followers-only mode) and that the message is not a repeat " +
      "of the last one, then try again." },
  // The browser's camera errors, as a lens page reports them.
  { test: /requested device not found|\bNotFoundError\b|no video input/i,
    say: () => "No camera was found. Connect the camera (or choose it on the lens page), then reload the lens page." },
  { test: /\bNotReadableError\b|could not start video source|device in use/i,
    say: () => "The camera is in use by another program. Close it there, then reload the lens page." },
  { test: /\bNotAllowedError\b|permission dismissed/i,
    say: () => "The camera was not allowed. Allow it for the lens page (in the browser or the OBS source), then reload the page." },
  { test: /ssl|tls|certificate/i, say: () => "A secure connection could not be made. Check the computer's date and time and the proxy, then try again." },
  { test: /did not contain valid UTF-8|invalid utf-?8/i,
    say: () => "The file is not plain text (UTF-8), so Qivo cannot show it. Open it in a text editor and save it as UTF-8, or remove it to start again." },
  { test: /permission denied|access is denied|os error 13\b/i,
    say: () => "Qivo may not open this file (access denied). Close any program that holds it and check that your account may read and write it, then try again." },
  { test: /no bridge to the program/i, say: () => "This page is not connected to Qivo. Open it from the program's window." },
];

/** A player look-up's service refused: what it means for that service. */
function lookupRefused(service: string, status: number, raw: string): string {
  const name = service === "Steam Web API" ? "Steam" : service;
  if (status === 429) return slowDown(name, raw).replace("Try again", "Qivo asks again");
  if (status >= 500) return name + " had a problem of its own. Qivo asks again later.";
  if (status === 401 || status === 403) {
    if (service === "Steam Web API") return "Steam refused your Web API key. Check the key under Settings → Integrations.";
    if (service === "FACEIT") return "FACEIT refused this installation's key. Update Qivo.";
    return "Leetify refused the request. Qivo asks again later; if it keeps failing, update Qivo.";
  }
  return name + " refused the request (HTTP " + status + "). Qivo asks again later.";
}

function kindSentence(kind: string, raw: string): string {
  const k = KINDS[kind]!;
  if (kind === "Io" && /timed? ?out/i.test(raw)) return "The service did not answer in time. Check the internet connection and try again.";
  const host = raw.match(/resolve (?:host|proxy):?\s*([A-Za-z0-9.-]+)/i)?.[1];
  const short = kind === "Dns" && host ? "The address " + host + " could not be found" : k.short;
  return short + ". " + k.todo;
}

function which(raw: string): string {
  if (/twitch/i.test(raw)) return "Twitch";
  if (/kick/i.test(raw)) return "Kick";
  return "The service";
}

function expired(raw: string): string {
  const who = which(raw);
  return (who === "The service" ? "The service" : who) + " no longer accepts the sign-in. Sign in again under " + ACCOUNTS + " and retry.";
}

/** Twitch's "message" out of its answer's body, when it gave one. */
function twitchMessage(body: string): string | null {
  try {
    const doc: unknown = JSON.parse(body);
    const m = doc !== null && typeof doc === "object" ? (doc as Record<string, unknown>)["message"] : null;
    return typeof m === "string" && m.trim() !== "" ? m.trim() : null;
  } catch {
    return null;
  }
}

/**
 * Twitch refused a poll or prediction: what Twitch said, and what to do only
 * where its answer says why (a missing permission, a channel that is not an
 * Affiliate or Partner, a sign-in it no longer takes).
 */
function twitchRefused(status: number, body: string): string {
  const said = twitchMessage(body);
  if (status === 429) return slowDown("Twitch", body);
  if (status >= 500 && !said) return "Twitch had a problem of its own. Try again in a few minutes.";
  const head = said ? "Twitch refused: \u201c" + said.replace(/\.$/, "") + ".\u201d" : "Twitch refused without saying why.";
  const text = said ?? "";
  if (/missing scope|scope.*(missing|required)/i.test(text))
    return head + " The sign-in lacks that permission: sign in to Twitch again under " + ACCOUNTS + " and grant it.";
  if (/affiliate|partner/i.test(text)) return head + " Twitch offers predictions and polls only to Affiliate and Partner channels.";
  if (status === 401 && /invalid (oauth |access )?token|token.*(invalid|expired)|expired/i.test(text))
    return head + " Sign in to Twitch again under " + ACCOUNTS + " and retry.";
  return head;
}

function kickTokenService(status: number): string {
  if (status === 404 || status === 410)
    return "Kick's sign-in service no longer knows this sign-in (it expired or was finished). Start the Kick sign-in again.";
  if (status === 429) return "Kick's sign-in service asks to slow down. Wait a minute and start the Kick sign-in again.";
  if (status >= 500) return "Kick's sign-in service has a problem of its own. Try again in a few minutes.";
  return "Kick's sign-in service refused. Start the Kick sign-in again; if it keeps failing, update Qivo.";
}

function discord(status: number, raw: string): string {
  if (status === 404 || /unknown webhook|10015/i.test(raw)) {
    return "Discord says this webhook no longer exists (it was deleted). Paste a new webhook link from the channel's settings.";
  }
  if (status === 429) return slowDown("Discord", raw);
  if (status === 401 || status === 403) return "Discord refused the webhook. Check that the link is complete, or paste a new one.";
  if (status === 400) return "Discord did not take the message as it was. Try again; if it keeps failing, paste a new webhook link.";
  return "Discord did not take the message. " + (status >= 500 ? "Try again in a few minutes." : "Check the webhook link and try again.");
}

/**
 * Whether a text already reads as words for the user (the program's own
 * messages): short, with no JSON, address, status code or error kind's name.
 */
function readsAsSentence(text: string): boolean {
  const t = text.trim();
  if (t === "" || t.length > 240) return false;
  // An address with a path or a numeric host is a raw answer; "http://host:port" in a hint is words.
  if (/[{}[\]<>]|https?:\/\/\S*(\/\S|\d+\.\d)|status code|\bHTTP\s*\d{3}\b|^[A-Za-z]+:\s|^[A-Z][a-z]+[A-Z]\w*$|\b[a-z]+_[a-z_]+\b/.test(t)) return false;
  return /^[A-Z0-9"“(]/.test(t);
}

export function describeFailure(error: unknown): Failure {
  const details = errorText(error);
  const code = CODES[details.trim()];
  if (code) return { sentence: code, details };
  for (const rule of RULES) {
    const m = details.match(rule.test);
    if (m) return { sentence: rule.say(m, details), details };
  }
  if (readsAsSentence(details)) return { sentence: details, details };
  return { sentence: "That did not work. Try again; if it keeps failing, the details below say what the program met.", details };
}
