// The streaming settings, section by section, each a StreamingSection over
// its part of the one document: the trigger rules by event, the chat
// commands, the automation on events, scheduled messages and the title, the
// tickets with their raffles and pokes.
import type { ChatCommand } from "../../records";
import { signal } from "@preact/signals";
import type { JsonObject } from "../../commands";
import { boolField as bool, type Field, intField as int, textField as text } from "../../ui/docform";
import { newId, SectionList, streamingConfig, StreamingSection } from "./config";
import { Section } from "../../ui/parts";
import { mayLeave } from "../../ui/unsaved";
import { goToField } from "../goto";
import { EffectsOffNote, effectsSwitchField } from "./effects_switch";
import { currencyName, currencyTabName, eventName, named, PLACEHOLDERS, PLATFORMS, templateField, templateLinesField, type TemplateUse, TRIGGER_EVENTS } from "./templates";

// How the program names a flash raffle's moment in {trigger}.
const MOMENT_NAMES: Record<string, string> = {
  ace: "ACE", quad_kill: "QUAD KILL", triple_kill: "TRIPLE KILL", comeback: "COMEBACK", flawless: "FLAWLESS", mvp: "MVP",
  bomb_defused: "DEFUSE", round_win: "ROUND WIN",
};
// A flash raffle card's sample values as the program fills them for that
// card: its moment, chat word, window and prize.
const flashSample = (card: JsonObject, ...names: string[]) => {
  const own: Record<string, string> = {
    trigger: MOMENT_NAMES[str(card["event"])] ?? "FLASH",
    keyword: str(card["keyword"]),
    seconds: typeof card["windowSecs"] === "number" ? String(card["windowSecs"]) : "",
    amount: typeof card["amount"] === "number" ? String(Math.max(1, card["amount"])) : "",
  };
  return named(...names).map(([n, v]) => [n, own[n] || v] as const);
};
const events = (key: string, label: string): Field => ({ key, label, type: { kind: "many", options: TRIGGER_EVENTS } });
const str = (v: unknown) => (typeof v === "string" ? v : "");
const conditionCount = (r: JsonObject) => {
  const n = Array.isArray(r["conditions"]) ? r["conditions"].length : 0;
  return n === 0 ? undefined : n === 1 ? "1 condition" : n + " conditions";
};

// --- features ----------------------------------------------------------------------
export function FeaturesView() {
  return (
    <div class="cards">
      <StreamingSection id="features" title="Automation" path={[]} fields={[
        bool("automationEnabled", "Post the trigger rules' messages during matches"),
        { key: "senderMode", label: "Post chat messages as", type: { kind: "choice", options: [["streamer", "the streamer's account"], ["bot", "the bot's account"]] } },
        int("maxPostsPerMatch", "At most this many automatic posts a match", 1, 1000),
      ]} />
      <StreamingSection id="outputs" title="Platforms the program posts to" path={["outputs"]} fields={[
        bool("twitch", "Twitch chat"), bool("kick", "Kick chat"),
      ]} />
      <StreamingSection id="commands-switch" title="Chat commands" path={["commands"]} fields={[
        bool("enabled", "Answer the \"!\" commands in chat"),
      ]} />
      <StreamingSection id="tickets-switch" title="Viewer currency" path={["tickets"]} fields={[
        bool("enabled", "Viewers earn and spend " + currencyName.value),
      ]} />
      <StreamingSection id="effects-switch" title="Effects and raffles" path={["effects"]} fields={[effectsSwitchField]} />
    </div>
  );
}

// --- trigger rules ------------------------------------------------------------------
const ruleEvent = signal("triple_kill");

const RULE_USE: TemplateUse = { event: (rule) => str(rule["event"]) || ruleEvent.value };
const RULE_FIELDS: readonly Field[] = [
  bool("enabled", "On"),
  templateField("messageTemplate", "Message", RULE_USE, 500, 2),
  templateLinesField("messageVariants", "Other wordings, one a line (used in turn)", RULE_USE),
  { key: "platforms", label: "Platforms", type: { kind: "many", options: PLATFORMS } },
  int("cooldownSeconds", "Cooldown (seconds)", 0, undefined, "The rule stays quiet this long after it posted."),
  {
    key: "conditions", label: "Only when", type: {
      kind: "records", add: "Add a condition",
      make: () => ({ field: "kills", op: "gte", value: "3" }),
      title: (c) => str(c["field"]) + " " + str(c["op"]) + " " + str(c["value"]),
      fields: [
        { key: "field", label: "Value", type: { kind: "choice", options: PLACEHOLDERS } },
        { key: "op", label: "Is", type: { kind: "choice", options: [["gt", "more than"], ["gte", "at least"], ["lt", "less than"], ["lte", "at most"], ["eq", "equal to"], ["neq", "not equal to"]] } },
        text("value", "This"),
      ],
    },
  },
];

export function RulesView() {
  return (
    <div class="cards">
      <SectionList id="rules" noun="rule" title={"Trigger rules: " + eventName(ruleEvent.value)} path={["rules"]} fields={RULE_FIELDS}
        shows={(r) => r["event"] === ruleEvent.value} add="New rule for this event"
        make={() => ({ id: newId("rule"), event: ruleEvent.value, messageTemplate: "", messageVariants: [], platforms: ["twitch", "kick"],
          enabled: true, cooldownSeconds: 0, conditions: [] })}
        titleOf={(r) => str(r["messageTemplate"]).slice(0, 60) || "A rule"}
        rowOf={(r) => ({ detail: conditionCount(r) })}
        keyOf={(r, i) => str(r["id"]).replace(/[^A-Za-z0-9_-]/g, "_") || String(i)}
        empty="No rule for this event yet: add one, and its message is posted to chat when the event happens.">
        <label class="block">Game event
          <select id="rules-event" value={ruleEvent.value} onChange={async (e) => {
            const to = e.currentTarget.value;
            // The rule whose form is open is not among another event's: leaving it asks first.
            e.currentTarget.value = ruleEvent.value;
            if (await mayLeave()) ruleEvent.value = to;
          }}>
            {TRIGGER_EVENTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
      </SectionList>
      <Section title="Clips on events" id="clips-moved">
        <p>The Twitch and Kick clips made on game moments are set up in one place: Alerts › Clips.</p>
        <p class="actions"><button type="button" id="clips-go" onClick={() => void goToField("alerts", "clips",
          "clips-twitch-form-enabled")}>Open the clip settings</button></p>
      </Section>
      <StreamingSection id="markers" title="Stream markers on events" path={["markers"]} fields={[
        bool("enabled", "Set a Twitch stream marker on these events"), events("events", "Events"),
        templateField("descriptionTemplate", "Marker description", "ace", 140, 1),
      ]} />
      <StreamingSection id="polls" title="Poll on an event" path={["polls"]} fields={[
        bool("autoEnabled", "Start a Twitch poll on this event"),
        { key: "trigger", label: "Event", type: { kind: "choice", options: TRIGGER_EVENTS } },
        templateField("titleTemplate", "Question", (p) => str(p["trigger"]) || "match_start", 60, 1),
        { key: "choices", label: "Choices, one a line (2 to 5)", type: { kind: "lines" } },
        int("durationSeconds", "Seconds", 15, 1800),
      ]} />
      <StreamingSection id="predictions" title="Prediction on each match" path={["predictions"]} fields={[
        bool("autoEnabled", "Start a Twitch prediction when a match starts"),
        templateField("titleTemplate", "Question", "match_start", 45, 1),
        text("outcomeWin", "Win outcome", 25), text("outcomeLoss", "Loss outcome", 25),
        int("windowSeconds", "Seconds open", 30, 1800), bool("autoResolve", "Pay out with the match's result"),
      ]} />
    </div>
  );
}

// Where each message is used, and so which placeholders it is given.
/** A viewer's own command: the viewer and their balance, and the game as it is. */
const COMMAND_USE: TemplateUse = { event: "match_start", anyGame: true, moment: "a viewer's command during a match",
  named: () => named("user", "balance", "currency") };
// The values each built-in command adds to the viewer's.
const BUILTIN_VALUES: Record<string, string[]> = {
  rank: ["rating", "sessionNet", "sessionWins", "sessionLosses", "peakRating"], peak: ["peakRating"], stats: ["sessionKd", "sessionHsPct", "sessionAdr"],
  session: ["sessionWins", "sessionLosses", "sessionForm", "sessionKd"],
  lastmatch: ["lastMap", "lastScore", "lastResult", "lastKills", "lastDeaths", "lastRankChange"], uptime: ["uptime"],
  crosshair: ["crosshairCode", "crosshairProfile"], help: ["commandList"], tickethelp: ["effectCommands"],
};
const BUILTIN_USE: TemplateUse = {
  event: "match_start", anyGame: true,
  moment: "a viewer's command during a match",
  named: (c) => named("user", "balance", "currency", ...(BUILTIN_VALUES[str(c["builtin"])] ?? [])),
};
/** The stream title: the match's values and the session's. */
const TITLE_USE: TemplateUse = { event: "match_start",
  named: () => named("rating", "sessionWins", "sessionLosses", "sessionForm") };
/** The replies when a viewer pays, or cannot pay, for a command or a bet. */
const SPEND_USE: TemplateUse = { event: null, moment: "a viewer pays",
  named: () => named("user", "command", "price", "currency", "balance") };

// --- chat commands ----------------------------------------------------------------------
const PERMISSION: Field = { key: "permission", label: "Who may use it", type: { kind: "choice", options: [
  ["everyone", "Everyone"], ["subscriber", "Subscribers"], ["vip", "VIPs"], ["moderator", "Moderators"], ["broadcaster", "Only you"]] } };
const COOLDOWNS: Field[] = [
  int("cooldownSeconds", "Cooldown for everyone (seconds, at most 3600)", 0, 3600),
  int("userCooldownSeconds", "Cooldown per viewer (seconds, at most 3600)", 0, 3600),
];

// A command plays one of the effects that exist; a price is charged, and
// the reply when paid used, only when it does.
const effectSpecs = () => streamingConfig.value?.effects?.specs ?? [];
const actionOf = (c: JsonObject) => str(c["action"]).trim();
const effectExists = (id: string) => effectSpecs().some((s) => s.id === id);
const playsEffect = (c: JsonObject) => actionOf(c) !== "" && effectExists(actionOf(c));
/** The command names an effect that no longer exists (removed, or its id mistyped). */
const effectGone = (c: JsonObject) => actionOf(c) !== "" && !effectExists(actionOf(c));

// The effects to pick from, and any effect a command names that is gone, so
// that the picker shows what the command holds.
const effectChoices = (): [string, string][] => {
  const gone = [...new Set(ownCommands().map((c) => (c.action ?? "").trim()).filter((a) => a !== "" && !effectExists(a)))];
  return [["", "None"], ...effectSpecs().map((e): [string, string] => [e.id, e.label || e.id]),
    ...gone.map((a): [string, string] => [a, "“" + a + "” (no such effect)"])];
};

const customFields = (): readonly Field[] => [
  bool("enabled", "On"),
  text("name", "Word (after \"!\")", 32),
  templateField("responseTemplate", "Reply", COMMAND_USE, 500, 2),
  PERMISSION, ...COOLDOWNS,
  { key: "action", label: "Effect it plays", type: { kind: "choice", options: effectChoices(),
    read: (v) => (typeof v === "string" ? v.trim() : ""), write: (o) => (o === "" ? null : o) },
    aside: (_v, c, id) => effectGone(c)
      ? <p class="notice" id={id + "-gone"}>There is no effect “{actionOf(c)}”: this command plays nothing and charges nothing. Pick one of
        your effects, or “None”.</p>
      : playsEffect(c) ? null
      : <p class="detail" id={id + "-free"}>{typeof c["price"] === "number" && c["price"] > 0
      ? "This command plays no effect, so its price of " + c["price"] + " is never charged: a price is charged only when the command plays an effect."
      : "A command without an effect is free: a price can be set once it plays an effect."}</p> },
  { ...int("price", "Price in " + currencyName.value + " (0: free)", 0), when: playsEffect },
  { key: "spendReplyTemplate", label: "Reply when paid (empty: the reply set under " + currencyTabName() + ")", type: { kind: "optionalText" }, when: playsEffect },
];
const BUILTIN_FIELDS: readonly Field[] = [
  bool("enabled", "On"),
  templateField("responseTemplate", "Reply", BUILTIN_USE, 500, 2),
  PERMISSION, ...COOLDOWNS,
];

/** The streamer's own commands as last read. */
const ownCommands = (): ChatCommand[] => (streamingConfig.value?.commands?.list ?? []).filter((c) => c.builtin === null || c.builtin === undefined);

export function CommandsView() {
  const keyOf = (c: JsonObject, i: number) => str(c["id"]).replace(/[^A-Za-z0-9_-]/g, "_") || String(i);
  return (
    <div class="cards">
      <SectionList id="commands" noun="command" title="Your commands" path={["commands", "list"]} fields={customFields()}
        shows={(c) => c["builtin"] === null || c["builtin"] === undefined} add="New command"
        make={() => ({ id: newId("cmd"), name: "", builtin: null, responseTemplate: "", permission: "everyone", cooldownSeconds: 30,
          userCooldownSeconds: 10, enabled: true, action: null, price: 0, spendReplyTemplate: null })}
        titleOf={(c) => "!" + (str(c["name"]) || "…")} keyOf={keyOf}
        rowOf={(c) => ({ detail: effectGone(c) ? "⚠ its effect “" + actionOf(c) + "” is gone"
          : playsEffect(c) && typeof c["price"] === "number" && c["price"] > 0 ? c["price"] + " " + currencyName.value : undefined })}
        empty="No command of your own yet. Add one: a word, a reply, who may use it and how often.">
        <EffectsOffNote id="commands-effects-off" what="Commands that play an effect do nothing (no effect, no charge, no reply)"
          setUp={ownCommands().some((c) => c.enabled !== false && (c.action ?? "").trim() !== "")} />
      </SectionList>
      <SectionList id="builtins" noun="command" title="Built-in commands" path={["commands", "list"]} fields={BUILTIN_FIELDS}
        shows={(c) => typeof c["builtin"] === "string"} titleOf={(c) => "!" + str(c["name"])} keyOf={keyOf}
        rowOf={() => ({ detail: "built-in" })} />
    </div>
  );
}

// --- messages and title ---------------------------------------------------------------
export function MessagesView() {
  return (
    <div class="cards">
      <SectionList id="scheduled" noun="message" title="Scheduled messages" path={["scheduledMessages"]} add="New scheduled message"
        fields={[bool("enabled", "On"), templateField("message", "Message", { event: "match_start", anyGame: true, moment: "during a match" }, 500, 2), int("intervalMinutes", "Every (minutes)", 1, 1440)]}
        make={() => ({ id: newId("msg"), message: "", intervalMinutes: 15, enabled: true })}
        titleOf={(m) => str(m["message"]).slice(0, 60) || "A message"}
        rowOf={(m) => ({ detail: typeof m["intervalMinutes"] === "number" ? "every " + m["intervalMinutes"] + " min" : undefined })}
        keyOf={(m, i) => str(m["id"]).replace(/[^A-Za-z0-9_-]/g, "_") || String(i)}
        empty="No scheduled message yet." />
      <StreamingSection id="channel" title="Stream title" path={["channel"]} fields={[
        bool("titleEnabled", "Keep the stream title up to date"),
        templateField("titleTemplate", "Title", TITLE_USE, 140, 1),
        bool("refreshOnMatchStart", "Update it when a match starts"), bool("refreshOnMatchEnd", "Update it when a match ends"),
        bool("setCategory", "Set the category to the game when a match starts"),
      ]} />
    </div>
  );
}

// --- tickets, raffles, pokes ------------------------------------------------------------
const tickets = () => streamingConfig.value?.tickets;

export function TicketsView() {
  return (
    <div class="cards">
      <StreamingSection id="tickets" title="Viewer currency" path={["tickets"]} fields={[
        bool("enabled", "Viewers earn and spend " + currencyName.value),
        text("currencyName", "Name of the currency", 24),
        templateField("earnReplyTemplate", "Reply when earned",
          { event: null, moment: "a viewer earned", named: () => named("user", "event", "amount", "currency", "balance") }, 500, 1),
        templateField("spendReplyTemplate", "Reply when spent", SPEND_USE, 500, 1),
        templateField("insufficientTemplate", "Reply when too few", SPEND_USE, 500, 1),
        { key: "raffleExcluded", label: "Never in a raffle (names, one a line)", type: { kind: "lines", rows: 3 } },
      ]} />
      <StreamingSection id="earn" title="Earning" path={["tickets", "earn"]} fields={[
        int("twitchSub", "A Twitch subscription", 0), int("twitchGiftSub", "A gifted Twitch subscription", 0),
        int("kickSub", "A Kick subscription", 0), int("kickGiftSub", "A gifted Kick subscription", 0),
        int("kickKicksPer100", "Per 100 Kicks", 0),
      ]} />
      <StreamingSection id="raffle" title="Raffles" path={["tickets", "raffle"]} children={
        <EffectsOffNote id="raffle-effects-off" what="The timed raffle does not draw" setUp={tickets()?.raffle?.enabled === true} />} fields={[
        bool("enabled", "Draw a raffle among the chatters"), int("intervalMinutes", "Every (minutes)", 1),
        int("windowMinutes", "Among who chatted in the last (minutes)", 1), int("amount", "Prize (" + currencyName.value + ")", 1),
        int("winCooldownRaffles", "A winner sits out this many raffles", 0), int("minChatters", "At least this many chatters", 1),
        templateField("announceTemplate", "Announcement",
          { event: null, moment: "a raffle won", named: () => named("winner", "amount", "currency") }, 500, 1), bool("includeBroadcaster", "Include yourself"),
      ]} />
      <StreamingSection id="raffle-draw" title="Raffle draw on the OBS page" path={["tickets", "raffleDraw"]} fields={[
        bool("enabled", "Show the draw wheel"), int("spinMs", "Spin (milliseconds)", 0),
      ]} />
      <StreamingSection id="flash" title="Flash raffles" path={["tickets", "flashRaffles"]} children={
        <EffectsOffNote id="flash-effects-off" what="Flash raffles do not open on game moments" setUp={tickets()?.flashRaffles?.enabled === true} />} fields={[
        bool("enabled", "Open a flash raffle on big moments"), int("maxPerMatch", "At most this many a match", 0),
        int("minEntrants", "At least this many entrants", 1),
        templateField("noWinnerTemplate", "Message when nobody entered (empty: none)",
          { event: null, moment: "nobody entered", named: () => named("trigger", "keyword") }, 500, 1),
        {
          key: "triggers", label: "Moments", type: {
            kind: "records", add: "Add a moment", make: () => ({ event: "ace", enabled: true, keyword: "in", windowSecs: 60, amount: 5,
              cooldownSecs: 300 }),
            title: (t) => eventName(str(t["event"])) + (t["enabled"] ? "" : " (off)"),
            fields: [
              { key: "event", label: "Event", type: { kind: "choice", options: TRIGGER_EVENTS } }, bool("enabled", "On"),
              text("keyword", "Chat word to enter", 24), int("windowSecs", "Open for (seconds)", 5), int("amount", "Prize (" + currencyName.value + ")", 1),
              int("cooldownSecs", "Cooldown (seconds)", 0),
              templateField("openTemplate", "Opening message",
                { event: null, moment: "a flash raffle opens", named: (card) => flashSample(card, "keyword", "seconds", "amount", "currency", "trigger") }, 500, 1),
              templateField("winTemplate", "Winner message",
                { event: null, moment: "a flash raffle won", named: (card) => flashSample(card, "winner", "amount", "currency", "entries") }, 500, 1),
            ],
          },
        },
      ]} />
      <StreamingSection id="poke" title="Pokes" path={["tickets", "poke"]} children={
        <EffectsOffNote id="poke-effects-off" what="Pokes are not posted" setUp={tickets()?.poke?.enabled === true} />} fields={[
        bool("enabled", "Remind viewers who hold " + currencyName.value), int("intervalMinutes", "Every (minutes)", 1),
        int("windowMinutes", "Among who chatted in the last (minutes)", 1), int("minBalance", "Holding at least", 1),
        int("idleMinutes", "Quiet for (minutes)", 0), int("perUserCooldownMinutes", "The same viewer at most every (minutes)", 0),
        templateField("messageTemplate", "Message",
          { event: null, moment: "a poke", named: () => named("user", "balance", "currency") }, 500, 1),
        bool("includeBroadcaster", "Include yourself"),
      ]} />
    </div>
  );
}
