// How a roster player's figures read, the same in the Scouting view, the
// strip and the dossier.
import type { LookupState, RosterPlayer } from "../../commands";
import { WHERE_STEAM } from "../history/steam";
import { formatNumber } from "../../ui/format";

const finite = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

export function fixed(v: number | null | undefined, digits = 2): string {
  return finite(v) ? v.toFixed(digits) : "–";
}
/** A share given as 0..1 or 0..100, as a percentage. */
export function percent(v: number | null | undefined): string {
  if (!finite(v)) return "–";
  return (v <= 1 ? v * 100 : v).toFixed(0) + " %";
}
export function whole(v: number | null | undefined): string {
  return finite(v) ? String(Math.round(v)) : "–";
}

/** The CS Rating read from the scoreboard, "unranked", or none. */
export function ratingText(p: RosterPlayer): string {
  if (finite(p.csRating)) return formatNumber(p.csRating);
  if (p.csUnranked) return "unranked";
  return "";
}
/** The Premier tier colour of a rating, as the game paints it. */
export function ratingTier(rating: number | null | undefined): string {
  if (!finite(rating)) return "none";
  if (rating >= 30000) return "gold";
  if (rating >= 25000) return "red";
  if (rating >= 20000) return "pink";
  if (rating >= 15000) return "purple";
  if (rating >= 10000) return "blue";
  if (rating >= 5000) return "lightblue";
  return "grey";
}
export function leetifyText(p: RosterPlayer): string {
  const l = p.leetify;
  if (!l || !finite(l.leetifyRating)) return "";
  return (l.leetifyRating >= 0 ? "+" : "") + l.leetifyRating.toFixed(2);
}
export function faceitText(p: RosterPlayer): string {
  const f = p.faceit;
  if (!f) return "";
  const level = finite(f.skillLevel) ? "L" + f.skillLevel : "";
  const elo = finite(f.elo) ? String(f.elo) : "";
  return [level, elo].filter((s) => s).join(" · ");
}
export function banText(p: RosterPlayer): string {
  const parts: string[] = [];
  if (p.vacBanned) parts.push("VAC");
  if (p.gameBans > 0) parts.push(p.gameBans + " game ban" + (p.gameBans > 1 ? "s" : ""));
  if (p.economyBan) parts.push("trade ban");
  if (parts.length && finite(p.daysSinceLastBan)) parts.push(p.daysSinceLastBan + " d ago");
  return parts.join(", ");
}
export function accountAgeText(p: RosterPlayer): string {
  if (!finite(p.accountAgeYears)) return "–";
  return p.accountAgeYears < 1 ? Math.floor(p.accountAgeYears * 12) + " months" : p.accountAgeYears.toFixed(1) + " years";
}
/** A player known only by the name the game listed. */
export const identified = (p: RosterPlayer) => /^\d+$/.test(p.steamId64);
export const profileUrl = (p: RosterPlayer) => "https://steamcommunity.com/profiles/" + p.steamId64;
/** Only pictures the program was given over HTTPS are shown. */
export const avatarUrl = (p: RosterPlayer) => (p.avatar && p.avatar.startsWith("https://") ? p.avatar : null);

export type Service = "steam" | "leetify" | "faceit";
export const SERVICES: [Service, string][] = [["steam", "Steam"], ["leetify", "Leetify"], ["faceit", "FACEIT"]];
const SERVICE_NAME: Record<Service, string> = { steam: "Steam", leetify: "Leetify", faceit: "FACEIT" };

/** Where one of the player's look-ups stands (asking while the program has not said). */
export function lookupOf(p: RosterPlayer, service: Service): LookupState {
  return p.lookups?.[service] ?? { state: "asking" };
}

/** Why a look-up was not asked, as the end of a sentence. */
const WHY: Record<string, string> = {
  no_steam_id: "the player is known by name only, so there is no Steam ID to look up",
  no_steam_key: "it needs your Steam Web API key (" + WHERE_STEAM + ")",
  no_faceit_key: "this installation of Qivo has no FACEIT key",
  no_steam_profile: "it is asked once Steam has found the player",
};
const SHORT: Record<string, string> = { found: "found", not_found: "not found", failed: "failed", asking: "asking…", not_asked: "not asked" };

/** A look-up in two or three words: "found", "not found", "failed", "asking…", "not asked". */
export function lookupShort(l: LookupState): string {
  return SHORT[l.state] ?? l.state;
}
export function lookupWhy(l: LookupState): string {
  return l.why ? WHY[l.why] ?? l.why : "";
}

/** A failed look-up in a sentence: what the service answered when it did, else that it could not be reached. */
function failedSentence(name: string, error: string): string {
  const status = error.match(/answered HTTP (\d{3})/)?.[1];
  if (status) return name + " answered with an error (HTTP " + status + ").";
  if (/sent an answer Qivo cannot read/.test(error)) return name + " answered, but not in a form Qivo can read.";
  return name + " could not be reached.";
}

/** A look-up that did not bring data, in a sentence (a failure's own words come from describeFailure). */
export function lookupSentence(service: Service, l: LookupState): string {
  const name = SERVICE_NAME[service];
  switch (l.state) {
    case "asking": return "Asking " + name + " …";
    case "not_asked": return name + " was not asked: " + lookupWhy(l) + ".";
    case "failed": return failedSentence(name, l.error ?? "");
    case "not_found":
      return service === "steam" ? "Steam does not know this Steam ID."
        : service === "leetify" ? "Leetify has no profile for this player. Qivo asks again at the next match."
        : "No FACEIT account is linked to this player's Steam account. Qivo asks again at the next match.";
    default: return "";
  }
}

/** The bans column and line: known only from a Steam look-up that found the player. */
export function bansKnown(p: RosterPlayer): boolean {
  return lookupOf(p, "steam").state === "found";
}

export type Team = "own" | "enemy" | "unknown";
export function teamOf(p: RosterPlayer): Team {
  if (p.isFriendly) return "own";
  if (p.side) return "enemy";
  return "unknown";
}

/**
 * The players of one team in roster order, except that a party or a stack
 * stands together at the place of its first member.
 */
export function groupedTeam(players: RosterPlayer[], team: Team): RosterPlayer[] {
  const list = players.filter((p) => teamOf(p) === team);
  const key = (p: RosterPlayer) => (p.partyGroup != null ? "p" + p.partyGroup : p.stackGroup != null ? "s" + p.stackGroup : "");
  const first = new Map<string, number>();
  list.forEach((p, i) => { const k = key(p); if (k && !first.has(k)) first.set(k, i); });
  return list
    .map((p, i) => ({ p, i, at: key(p) ? first.get(key(p))! : i }))
    .sort((a, b) => a.at - b.at || a.i - b.i)
    .map((x) => x.p);
}
