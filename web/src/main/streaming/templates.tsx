// The game events the streaming features react to, the placeholders a
// message template may use, and the live preview of a template as the
// program renders it for an event's sample values.
import { computed, signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { Json, JsonObject } from "../../commands";
import { FailureText } from "../../ui/failure_text";
import { capitalised } from "../../ui/format";
import { streamingConfig } from "./config";
import type { Choice, Field } from "../../ui/docform";

export const TRIGGER_EVENTS: readonly (readonly [string, string])[] = [
  ["triple_kill", "Triple kill"], ["quad_kill", "Quad kill"], ["ace", "Ace"], ["match_start", "Match start"],
  ["match_win", "Match won"], ["match_loss", "Match lost"], ["round_win", "Round won"], ["round_loss", "Round lost"],
  ["mvp", "Round MVP"], ["death", "Death"], ["bomb_planted", "Bomb planted"], ["bomb_defused", "Bomb defused"],
  ["comeback", "Comeback"], ["match_point", "Match point"], ["overtime", "Overtime"], ["pistol_win", "Pistol round won"],
  ["pistol_loss", "Pistol round lost"], ["flawless", "Flawless round"], ["rank_up", "Rank up"], ["rank_down", "Rank down"],
  ["win_streak", "Win streak"], ["loss_streak", "Loss streak"], ["personal_best", "Personal best"],
];
export const eventName = (id: string) => TRIGGER_EVENTS.find(([e]) => e === id)?.[1] ?? id;

/** The values of a game event that templates and conditions name. */
export const PLACEHOLDERS = [
  "kills", "deaths", "assists", "mvps", "kd", "health", "money", "round", "scoreSelf", "scoreEnemy", "map", "mode",
  "side", "streamer", "weapon", "enemyAvgRank", "enemyFaceitElo", "hsPct", "adr", "rating", "sessionWins",
  "sessionLosses", "winStreak", "rankChange", "situation", "result", "score", "sessionForm", "clipUrl",
] as const;

export const PLATFORMS: readonly Choice[] = [["twitch", "Twitch"], ["kick", "Kick"]];

// --- which placeholders a text is given ----------------------------------------

/**
 * Where a text is used, and so which placeholders reach it: the feature's own
 * values (filled first, in order, as the program fills them) and the game's
 * values of one event, of the moment it is sent, or none.
 */
export interface TemplateUse {
  /** How the preview names the moment: "Match start", "a viewer's !rank". */
  moment?: string;
  /** The game event whose sample values fill the game's placeholders; null: no game value reaches this text. */
  event: string | ((part: JsonObject) => string) | null;
  /** Every game value counts as given: the text is sent with the game as it is at that moment. */
  anyGame?: boolean;
  /** The feature's own placeholders and their sample values. */
  named?: readonly NamedValue[] | ((part: JsonObject) => readonly NamedValue[]);
}
export type NamedValue = readonly [name: string, sample: string];

/** The viewers' currency as the streamer named it. */
export const currencyName = computed(() => {
  const doc = streamingConfig.value;
  const tickets = doc && typeof doc["tickets"] === "object" && doc["tickets"] !== null && !Array.isArray(doc["tickets"])
    ? (doc["tickets"] as JsonObject) : null;
  const name = tickets && typeof tickets["currencyName"] === "string" ? tickets["currencyName"].trim() : "";
  return name || "coins";
});

/** The name of the currency's own tab, by the currency: "Coins & raffles". */
export const currencyTabName = () => capitalised(currencyName.value) + " & raffles";

/** Sample values of the features' own placeholders; {currency} is the streamer's currency name. */
export function named(...names: string[]): NamedValue[] {
  const currency = currencyName.value;
  return names.map((n) => [n, n === "currency" ? currency : (NAMED_SAMPLES[n] ?? n).split("{currency}").join(currency)] as const);
}
// What a placeholder stands for where its sample alone could be misread.
const PLACEHOLDER_MEANING: Record<string, string> = {
  sessionNet: "wins minus losses this session", sessionWins: "matches won this session",
  sessionLosses: "matches lost this session", rating: "Premier rating", peakRating: "highest Premier rating",
  rankChange: "rating change of the match", lastRankChange: "rating change of the last match",
  balance: "the viewer's balance after it", price: "the command's price",
};
const NAMED_SAMPLES: Record<string, string> = {
  user: "viewer42", winner: "viewer42", amount: "50", balance: "1250", price: "100", command: "bet", event: "a gifted sub",
  keyword: "in", seconds: "60", trigger: "Ace", entries: "7", option: "Win", poolA: "400", poolB: "250", market: "Round 8",
  optionA: "Win", optionB: "Loss", totalA: "400", totalB: "250", bets: "Round 8: Win 50", round: "8", result: "Win",
  winners: "3", payoutVerb: "split", payout: "650", payoutModel: "shared pool", mult: "2.00", question: "Will I win?",
  lockRound: "3", rating: "15,234", sessionNet: "+2", peakRating: "16,010", sessionKd: "1.25", sessionHsPct: "48.5",
  sessionAdr: "82.1", sessionWins: "3", sessionLosses: "1", sessionForm: "WWLW", lastMap: "de_mirage", lastScore: "13-9",
  lastResult: "W", lastKills: "24", lastDeaths: "15", lastRankChange: "+187", uptime: "2h 14m",
  crosshairCode: "CSGO-ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", crosshairProfile: "Classic", commandList: "!rank · !session · !wallet",
  effectCommands: "!confetti (100 {currency})", clipUrl: "https://clips.twitch.tv/Example", "gif-commands": "!gif, !dance",
  "lens-commands": "!hat, !glasses", link: "https://qivo.app/@you",
};

// Game values some moments lack in the program's samples (the score before
// the first round), for the texts sent with the game as it is.
const GAME_SAMPLES: Record<string, string> = {
  scoreSelf: "8", scoreEnemy: "6", rating: "15234", sessionWins: "3", sessionLosses: "1", sessionForm: "WWLW",
  winStreak: "2", rankChange: "+187", hsPct: "48.5", adr: "82.1", result: "Win", score: "13-9", situation: "clutch",
  clipUrl: "https://clips.twitch.tv/Example",
};

/** The placeholders written in a text: "{name}" with letters, digits, "_" or "-". */
export function placeholdersIn(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/\{([A-Za-z0-9_-]+)\}/g)) if (!found.includes(m[1]!)) found.push(m[1]!);
  return found;
}

/** The game's values an event gives (sample values of the program), the features' named ones before them. */
export function givenPlaceholders(use: TemplateUse, part: JsonObject, eventRow: Record<string, string>): string[] {
  const own = (typeof use.named === "function" ? use.named(part) : use.named ?? []).map(([n]) => n);
  const game = use.anyGame ? [...PLACEHOLDERS] : use.event === null ? [] : Object.keys(eventRow);
  return [...own, ...game.filter((g) => !own.includes(g))];
}

/** Fills the named values into a text as the program does: each in order, every occurrence. */
export function fillNamed(text: string, values: readonly NamedValue[]): string {
  let out = text;
  for (const [name, value] of values) out = out.split("{" + name + "}").join(value);
  return out;
}

/** The clip's link posted after a clip of a game moment. */
export const CLIP_LINK_USE: TemplateUse = { event: "ace", moment: "a clip of an ace", named: () => named("clipUrl") };

// The sample values of each event's placeholders, read once per event.
const SEPARATOR = "\u241E";
const samples = signal<Record<string, Record<string, string>>>({});
const sampleErrors = signal<Record<string, unknown>>({});
async function readSamples(event: string): Promise<void> {
  if (samples.value[event]) return;
  try {
    const text = PLACEHOLDERS.map((p) => "{" + p + "}").join(SEPARATOR);
    const out = await invoke("streaming_preview_template", { args: { template: text, event } });
    const values = String(out).split(SEPARATOR);
    const row: Record<string, string> = {};
    PLACEHOLDERS.forEach((p, i) => {
      const v = values[i] ?? "";
      if (v !== "{" + p + "}") row[p] = v;
    });
    samples.value = { ...samples.value, [event]: row };
  } catch (e) {
    sampleErrors.value = { ...sampleErrors.value, [event]: e };
  }
}

/** The template as the program renders it for the moment's sample values, and what it is given. */
export function TemplatePreview(props: { template: string; use: TemplateUse; part: JsonObject; id: string }) {
  const use = props.use;
  const event = use.event === null ? null : typeof use.event === "string" ? use.event : use.event(props.part);
  const draftCurrency = typeof props.part["currencyName"] === "string" ? props.part["currencyName"].trim() : "";
  const values = (typeof use.named === "function" ? use.named(props.part) : use.named ?? [])
    .map(([n, v]) => (n === "currency" && draftCurrency ? [n, draftCurrency] as const : [n, v] as const));
  // A text sent with the game as it is then is shown with a value for
  // every game placeholder, those the event's sample lacks too.
  const row0 = event === null ? {} : samples.value[event] ?? {};
  const gameFill: NamedValue[] = use.anyGame
    ? PLACEHOLDERS.filter((p) => row0[p] === undefined && GAME_SAMPLES[p] !== undefined).map((p) => [p, GAME_SAMPLES[p]!] as const)
    : [];
  const withNamed = fillNamed(props.template, [...values, ...gameFill]);
  const [shown, setShown] = useState<{ text: string; error: unknown }>({ text: "", error: undefined });
  useEffect(() => {
    if (event === null) {
      setShown({ text: withNamed.slice(0, 500), error: undefined });
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      invoke("streaming_preview_template", { args: { template: withNamed, event } }).then(
        (t) => current && setShown({ text: String(t), error: undefined }),
        (e) => current && setShown({ text: "", error: e }));
    }, 150);
    void readSamples(event);
    return () => { current = false; clearTimeout(timer); };
  }, [withNamed, event]);
  const row = event === null ? {} : samples.value[event] ?? {};
  const given = givenPlaceholders(use, props.part, row);
  const eventKnown = event === null || samples.value[event] !== undefined;
  const unknown = eventKnown ? placeholdersIn(props.template).filter((p) => !given.includes(p)) : [];
  const moment = use.moment ?? (event !== null ? eventName(event) : "");
  const sample = (p: string) => values.find(([n]) => n === p)?.[1] ?? row[p] ?? gameFill.find(([n]) => n === p)?.[1];
  return (
    <div class="template-aside">
      {unknown.length > 0 ? (
        <p class="field-warning" id={props.id + "-unknown"} role="alert">
          {unknown.length === 1 ? "This placeholder is not filled here and would reach chat as written: "
            : "These placeholders are not filled here and would reach chat as written: "}
          {unknown.map((p, i) => <span key={p}>{i > 0 ? ", " : ""}<code>{"{" + p + "}"}</code></span>)}.
          {" "}Use one of those listed under "Placeholders you can use".
        </p>
      ) : null}
      <div class="preview" aria-label="Preview">
        <span class="detail">Preview{moment ? " (" + moment + ", sample values)" : " (sample values)"}</span>
        {shown.error !== undefined ? <FailureText error={shown.error} id={props.id} />
          : <p id={props.id} class="chat-line">{shown.text}</p>}
      </div>
      <details class="placeholders">
        <summary>Placeholders you can use</summary>
        {event !== null && sampleErrors.value[event] !== undefined && !eventKnown
          ? <FailureText error={sampleErrors.value[event]} retry={() => void readSamples(event)} />
          : (
            <ul class="plain columns" id={props.id + "-placeholders"}>
              {given.map((p) => (
                <li key={p}><code>{"{" + p + "}"}</code>{sample(p) !== undefined ? " " + sample(p) : ""}
                  {PLACEHOLDER_MEANING[p] ? <span class="detail"> ({PLACEHOLDER_MEANING[p]})</span> : null}</li>
              ))}
            </ul>
          )}
      </details>
    </div>
  );
}

/**
 * A template field with its preview and its check of the placeholders: `use`
 * says where the text is used (a game event's name, or a function of the
 * draft, is a text filled with that event's game values only).
 */
export function templateField(key: string, label: string, use: TemplateUse | string | ((draft: JsonObject) => string),
  max = 500, lines = 2, hint?: string): Field {
  const how: TemplateUse = typeof use === "object" ? use : { event: use };
  return {
    key, label, hint, type: { kind: "text", lines, max },
    aside: (value: Json, part: JsonObject, id: string) => (
      <TemplatePreview template={typeof value === "string" ? value : ""} use={how} part={part} id={id + "-preview"} />
    ),
  };
}

/** A list of template lines (other wordings of a message), each checked as `use` says. */
export function templateLinesField(key: string, label: string, use: TemplateUse, rows = 2): Field {
  return {
    key, label, type: { kind: "lines", rows },
    aside: (value: Json, part: JsonObject, id: string) => {
      const text = Array.isArray(value) ? value.filter((v): v is string => typeof v === "string").join("\n") : "";
      return text.trim() === "" ? null : <PlaceholderCheck text={text} use={use} part={part} id={id + "-check"} />;
    },
  };
}

/** Only the check of a text's placeholders, for a text shown without a preview. */
export function PlaceholderCheck(props: { text: string; use: TemplateUse; part: JsonObject; id: string }) {
  const event = props.use.event === null ? null : typeof props.use.event === "string" ? props.use.event : props.use.event(props.part);
  useEffect(() => {
    if (event !== null) void readSamples(event);
  }, [event]);
  if (event !== null && samples.value[event] === undefined) return null;
  const given = givenPlaceholders(props.use, props.part, event === null ? {} : samples.value[event]!);
  const unknown = placeholdersIn(props.text).filter((p) => !given.includes(p));
  if (unknown.length === 0) return null;
  return (
    <p class="field-warning" id={props.id} role="alert">
      Not filled here, would reach chat as written:{" "}
      {unknown.map((p, i) => <span key={p}>{i > 0 ? ", " : ""}<code>{"{" + p + "}"}</code></span>)}.
      {" "}This text can use: {given.map((p) => "{" + p + "}").join(" ")}
    </p>
  );
}
