// Settings › Integrations: what the Steam features need of the user, kept in
// the settings keys "steam" (the Steam Web API key and the SteamID64) and
// "integrations" (the match-history authentication code and the last share
// code). The key and the code are secrets: the program keeps them sealed and
// they are never shown again, only whether one is saved.
import { useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { action } from "../../ui/action";
import { Outcome, Section } from "../../ui/parts";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { latestState } from "../game/live";

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {});
const str = (v: unknown): string => (typeof v === "string" ? v : "");

interface Stored { steam: Obj; integrations: Obj }

async function readStored(): Promise<Stored> {
  const [steam, integrations] = await Promise.all([invoke("store_get", { key: "steam" }), invoke("store_get", { key: "integrations" })]);
  return { steam: obj(steam), integrations: obj(integrations) };
}
const stored = resource(readStored, { eager: false });

/** The first individual account's SteamID64; every account adds its 32-bit account number to it. */
const FIRST_STEAM_ID64 = 76561197960265728n;
/** A SteamID64 of an individual account, in its decimal form (76561197960265728 to 76561202255233023). */
export const isSteamId64 = (s: string) =>
  /^\d{17}$/.test(s) && BigInt(s) >= FIRST_STEAM_ID64 && BigInt(s) - FIRST_STEAM_ID64 <= 0xffffffffn;
/** The match-history authentication code as Steam shows it: AAAA-AAAAA-AAAA. */
export const isMatchAuthCode = (s: string) => /^[A-Za-z0-9]{4}-[A-Za-z0-9]{5}-[A-Za-z0-9]{4}$/.test(s);
/** A match share code: CSGO- and five groups of five. */
export const isShareCode = (s: string) => /^CSGO(-[A-Za-z0-9]{5}){5}$/.test(s);

const STEAM_KEY_PAGE = "https://steamcommunity.com/dev/apikey";
const AUTH_CODE_PAGE = "https://help.steampowered.com/en/wizard/HelpWithGameIssue/?appid=730&issueid=128";

const save = action();
const open = action();

/** The user's own SteamID64 as the game names it in its posts, if a post came. */
function gameSteamId(): string {
  const id = str(obj(latestState.value["provider"])["steamid"]);
  return isSteamId64(id) ? id : "";
}

function Form(props: { value: Stored }) {
  const steam = props.value.steam;
  const integrations = props.value.integrations;
  const keySaved = str(steam["apiKey"]).trim() !== "";
  const codeSaved = str(integrations["matchAuthCode"]).trim() !== "";
  const [apiKey, setApiKey] = useState("");
  // Untouched, the field shows the saved id, else the one the game's posts name (also a post that comes later).
  const [typedId, setSteamId] = useState<string | null>(null);
  const steamId = typedId ?? (str(steam["steamId"]) || gameSteamId());
  const [authCode, setAuthCode] = useState("");
  const [shareCode, setShareCode] = useState(str(integrations["knownShareCode"]));
  const [problem, setProblem] = useState<Record<string, string>>({});
  const suggested = !str(steam["steamId"]) && steamId !== "" && steamId === gameSteamId();

  async function submit(e: Event) {
    e.preventDefault();
    const found: Record<string, string> = {};
    const key = apiKey.trim(), id = steamId.trim(), code = authCode.trim(), share = shareCode.trim();
    if (key && !/^[A-Fa-f0-9]{32}$/.test(key)) found["apiKey"] = "A Steam Web API key is 32 letters and digits (0-9, A-F).";
    if (id && !isSteamId64(id)) found["steamId"] = "A SteamID64 is the 17 digits of a Steam account, from 76561197960265728.";
    if (code && !isMatchAuthCode(code)) found["authCode"] = "The code looks like AAAA-AAAAA-AAAA.";
    if (share && !isShareCode(share)) found["shareCode"] = "A share code looks like CSGO-xxxxx-xxxxx-xxxxx-xxxxx-xxxxx.";
    setProblem(found);
    // Refused: the outcome of the save before no longer stands.
    const refused = Object.keys(found).length;
    if (refused) {
      save.fail(refused === 1 ? "Nothing was saved: correct the value marked above and save again."
        : "Nothing was saved: correct the values marked above and save again.");
      return;
    }
    await save.run(async () => {
      // Read again and change only these members, so that nothing else kept under the keys is lost.
      const now = await readStored();
      const nextSteam = { ...now.steam, steamId: id, ...(key ? { apiKey: key } : {}) };
      const nextIntegrations = { ...now.integrations, knownShareCode: share, ...(code ? { matchAuthCode: code } : {}) };
      await invoke("store_set", { key: "steam", value: nextSteam });
      await invoke("store_set", { key: "integrations", value: nextIntegrations });
      await invoke("store_save");
      setApiKey("");
      setAuthCode("");
      await stored.reload();
    }, () => "Saved. The Steam features use these from now on.");
  }

  async function forget(key: "steam" | "integrations", member: "apiKey" | "matchAuthCode") {
    await save.run(async () => {
      const now = await readStored();
      const next = { ...(key === "steam" ? now.steam : now.integrations) };
      delete next[member];
      await invoke("store_set", { key, value: next });
      await invoke("store_save");
      await stored.reload();
    }, () => (member === "apiKey" ? "The Steam Web API key was removed." : "The authentication code was removed."));
  }

  const err = (k: string) => (problem[k] ? <span class="field-error" id={"integrations-" + k + "-error"}>{problem[k]}</span> : null);
  const link = (url: string, text: string) => (
    <button type="button" class="link" onClick={() => open.run(() => invoke("open_url", { url }))}>{text}</button>
  );
  return (
    <form id="integrations-form" noValidate onSubmit={submit}>
      <label class="block">Steam Web API key
        <input id="integrations-api-key" type="password" autocomplete="off" spellcheck={false} value={apiKey}
          placeholder={keySaved ? "A key is saved (type a new one to replace it)" : "32 letters and digits"}
          aria-invalid={!!problem["apiKey"]} onInput={(e) => setApiKey(e.currentTarget.value)} />
      </label>
      {err("apiKey")}
      <p class="detail" id="integrations-api-key-state">
        {keySaved ? "A key is saved. Qivo keeps it sealed and never shows it again. " : "No key is saved yet. "}
        Get one on {link(STEAM_KEY_PAGE, "Steam's Web API key page")} (sign in with Steam; any domain name will do).
        {keySaved ? <> <button type="button" class="link" id="integrations-api-key-remove" onClick={() => void forget("steam", "apiKey")}>Remove the key</button></> : null}
      </p>
      <label class="block">Your SteamID64
        <input id="integrations-steam-id" inputMode="numeric" spellcheck={false} value={steamId} placeholder="76561198…"
          aria-invalid={!!problem["steamId"]} onInput={(e) => setSteamId(e.currentTarget.value)} />
      </label>
      {err("steamId")}
      <p class="detail">{suggested ? "Filled in from the game's posts: this is the account playing. " : ""}
        The 17-digit number in your Steam profile's address, or shown once the game sends its first post.</p>
      <label class="block">Match-history authentication code
        <input id="integrations-auth-code" type="password" autocomplete="off" spellcheck={false} value={authCode}
          placeholder={codeSaved ? "A code is saved (type a new one to replace it)" : "AAAA-AAAAA-AAAA"}
          aria-invalid={!!problem["authCode"]} onInput={(e) => setAuthCode(e.currentTarget.value)} />
      </label>
      {err("authCode")}
      <p class="detail" id="integrations-auth-code-state">
        {codeSaved ? "A code is saved and kept sealed. " : ""}
        Create it on {link(AUTH_CODE_PAGE, "Steam's match-history page")}; match sync uses it to find your matches.
        {codeSaved ? <> <button type="button" class="link" id="integrations-auth-code-remove" onClick={() => void forget("integrations", "matchAuthCode")}>Remove the code</button></> : null}
      </p>
      <label class="block">Last match share code
        <input id="integrations-share-code" spellcheck={false} value={shareCode} placeholder="CSGO-xxxxx-xxxxx-xxxxx-xxxxx-xxxxx"
          aria-invalid={!!problem["shareCode"]} onInput={(e) => setShareCode(e.currentTarget.value)} />
      </label>
      {err("shareCode")}
      <p class="detail">The share code of one of your recent matches (the same page shows it); the walk through your matches starts from it.</p>
      <p class="actions"><button type="submit" id="integrations-save" disabled={save.busy.value}>Save</button></p>
      <Outcome of={save} id="integrations-outcome" />
      <Outcome of={open} />
    </form>
  );
}

export function Integrations() {
  if (stored.state.value === "idle") void stored.load();
  return (
    <Section title="Integrations" id="integrations">
      <p class="detail">What the Steam features need: your lifetime figures, your inventory's value, match sync and the
        roster's Steam figures.</p>
      <Loaded of={stored} what="your saved Steam settings">{(v) => <Form value={v} />}</Loaded>
    </Section>
  );
}
