// The game events the streaming features react to, the placeholders a
// message template may use, and the live preview of a template as the
// program renders it for an event's sample values.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { Json, JsonObject } from "../../commands";
import { errorText } from "../../errors";
import type { Choice, Field } from "../../ui/docform";
import { FailureText } from "../../ui/failure_text";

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

// The sample values of each event's placeholders, read once per event.
const SEPARATOR = "\u241E";
const samples = signal<Record<string, Record<string, string>>>({});
async function readSamples(event: string): Promise<void> {
  if (samples.value[event]) return;
  const text = PLACEHOLDERS.map((p) => "{" + p + "}").join(SEPARATOR);
  const out = await invoke("streaming_preview_template", { args: { template: text, event } });
  const values = String(out).split(SEPARATOR);
  const row: Record<string, string> = {};
  PLACEHOLDERS.forEach((p, i) => {
    const v = values[i] ?? "";
    if (v !== "{" + p + "}") row[p] = v;
  });
  samples.value = { ...samples.value, [event]: row };
}

/** The template as the program renders it for the event's sample values. */
export function TemplatePreview(props: { template: string; event: string; id: string }) {
  const [shown, setShown] = useState<{ text: string; failed: boolean }>({ text: "", failed: false });
  const [unread, setUnread] = useState<unknown>(undefined);
  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      invoke("streaming_preview_template", { args: { template: props.template, event: props.event } }).then(
        (t) => current && setShown({ text: String(t), failed: false }),
        (e) => current && setShown({ text: errorText(e), failed: true }));
    }, 150);
    setUnread(undefined);
    void readSamples(props.event).catch((e) => current && setUnread(e));
    return () => { current = false; clearTimeout(timer); };
  }, [props.template, props.event]);
  const row = samples.value[props.event] ?? {};
  return (
    <div class="template-aside">
      <div class="preview" aria-label="Preview">
        <span class="detail">Preview ({eventName(props.event)}, sample values)</span>
        <p id={props.id} class={shown.failed ? "outcome failed" : "chat-line"}>{shown.text}</p>
      </div>
      <details class="placeholders">
        <summary>Placeholders of this event</summary>
        {unread !== undefined ? <div class="outcome failed"><p class="muted">Qivo could not read this event's sample values.</p>
          <FailureText error={unread} /></div> : null}
        <ul class="plain columns" id={props.id + "-placeholders"}>
          {PLACEHOLDERS.map((p) => (
            <li key={p} class={row[p] === undefined ? "absent" : ""}><code>{"{" + p + "}"}</code>{row[p] !== undefined ? " " + row[p] : " –"}</li>
          ))}
        </ul>
      </details>
    </div>
  );
}

/**
 * A template field with its preview: `event` names the event whose sample
 * values fill it (a fixed event, or read from the draft).
 */
export function templateField(key: string, label: string, event: string | ((draft: JsonObject) => string),
  max = 500, lines = 2, hint?: string): Field {
  return {
    key, label, hint, type: { kind: "text", lines, max },
    aside: (value: Json, part: JsonObject, id: string) => (
      <TemplatePreview template={typeof value === "string" ? value : ""}
        event={typeof event === "string" ? event : event(part)} id={id + "-preview"} />
    ),
  };
}
