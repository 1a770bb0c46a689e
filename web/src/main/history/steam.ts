// The user's Steam settings as the program keeps them: the Web API key and
// SteamID64 (settings key "steam"), the match-history code and the starting
// share code (settings key "integrations").
import { invoke } from "../../bridge";

export interface SteamKeys { apiKey: string; steamId: string; matchAuthCode: string; knownShareCode: string }

const field = (o: unknown, k: string): string => {
  const v = o !== null && typeof o === "object" ? (o as Record<string, unknown>)[k] : undefined;
  return typeof v === "string" ? v.trim() : "";
};

export async function readSteamKeys(): Promise<SteamKeys> {
  const [steam, integrations] = await Promise.all([
    invoke("store_get", { key: "steam" }),
    invoke("store_get", { key: "integrations" }),
  ]);
  return {
    apiKey: field(steam, "apiKey"),
    steamId: field(steam, "steamId"),
    matchAuthCode: field(integrations, "matchAuthCode"),
    knownShareCode: field(integrations, "knownShareCode"),
  };
}

/** Where the user sets what a step lacks. */
export const WHERE_STEAM = "Settings → Integrations";
