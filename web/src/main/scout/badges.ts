// What the strip shows beside each identified scoreboard line, kept in the
// live scout settings' `badges` (which only the front end reads): a missing
// or unreadable choice shows the figure.
import type { Json, LiveScoutCfg } from "../../commands";

export interface Badges { rating: boolean; leetify: boolean; faceit: boolean; marks: boolean }
export const BADGE_NAMES: [keyof Badges, string][] = [
  ["rating", "CS Rating"],
  ["leetify", "Leetify rating"],
  ["faceit", "FACEIT level and Elo"],
  ["marks", "Party and friend marks"],
];

export function badgesOf(cfg: LiveScoutCfg | null | undefined): Badges {
  const b = cfg && cfg.badges !== null && typeof cfg.badges === "object" && !Array.isArray(cfg.badges) ? cfg.badges : {};
  const on = (k: keyof Badges) => (b as Record<string, Json>)[k] !== false;
  return { rating: on("rating"), leetify: on("leetify"), faceit: on("faceit"), marks: on("marks") };
}

/** The settings with `badges` changed, every other stored badge member kept. */
export function withBadges(cfg: LiveScoutCfg, badges: Badges): LiveScoutCfg {
  const kept = cfg.badges !== null && typeof cfg.badges === "object" && !Array.isArray(cfg.badges) ? cfg.badges : {};
  return { enabled: cfg.enabled, badges: { ...kept, ...badges } };
}
