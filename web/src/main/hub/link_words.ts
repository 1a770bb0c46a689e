// The hub link's state and its last failure in the streamer's words. The
// program gives the link's state as a word and the failure as its own text
// (or the hub's, when the hub refused with a reason); the raw text stays
// behind "details".
import type { HubInfo } from "../../commands";
import { describeFailure } from "../../ui/failure";
import { formatTime } from "../../ui/format";

const ACCOUNTS = "Streaming › Accounts";
const RETRIES = "Qivo tries again by itself.";

/** What the link does now, as one sentence. */
export function linkStateText(info: HubInfo): string {
  switch (info.link) {
    case "connected": return "Connected: your viewers' hub page is up.";
    case "connecting": return "Connecting to the Qivo hub…";
    case "waiting": return "Not connected. Qivo tries again" + (info.retryAt ? " at " + formatTime(info.retryAt) : " shortly") + ".";
    case "off": return "The viewer hub is off. Switch it on under Hub settings below to put your page up.";
    case "no_account": return "The link needs a signed-in Twitch or Kick account. Sign in under " + ACCOUNTS + ".";
    case "unavailable": return "The viewer hub is not offered to this installation right now.";
    default: return "Not connected.";
  }
}

/** The link's last failure: what went wrong and what to do. */
export function linkFailureText(raw: string): string {
  const text = raw.trim();
  if (text === "Connect Twitch or Kick first") return "No Twitch or Kick account was signed in. Sign in under " + ACCOUNTS + ".";
  if (text === "Cannot reach the Qivo hub relay")
    return "Qivo could not open the link to the hub. Check the internet connection and any firewall; " + RETRIES;
  if (text === "The link to the Qivo hub broke off") return "The link to the hub broke off. " + RETRIES;
  if (text === "hub registration rejected") return "The hub refused the link without saying why. " + RETRIES;
  if (text === "hub registration missing wsUrl" || text.startsWith("hub register bad response: "))
    return "The hub sent an answer Qivo cannot read. " + RETRIES + " If it keeps failing, update Qivo.";
  const failed = text.match(/^hub register failed: ([\s\S]*)$/);
  if (failed) {
    const inner = failed[1]!;
    if (inner === "insecure hub address") return "The hub's address is not a secure (https) one, so Qivo does not send your sign-in to it. Update Qivo.";
    return "Qivo could not reach the hub: " + lowerFirst(describeFailure(inner).sentence);
  }
  // The hub's own reason for refusing.
  return text === "" ? "The hub refused the link without saying why. " + RETRIES : "The hub refused the link: “" + text + "”. " + RETRIES;
}

const lowerFirst = (s: string) => (s.length > 1 && /^[A-Z][a-z]/.test(s) ? s.charAt(0).toLowerCase() + s.slice(1) : s);
