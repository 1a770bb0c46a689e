// Engagement by hand: a chat message, a poll, a prediction with its lock,
// result and cancel, the raffles and pokes with their tests, the flash
// raffle's state, the last raffle, the leaderboard and a clip now.
import { signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { FlashRaffleState, Json, PredictionStatePayload, RaffleDraw, RaffleWinner } from "../../commands";
import { action, type Action } from "../../ui/action";
import { notify } from "../../ui/notify";
import { confirmed, Facts, Outcome, Section } from "../../ui/parts";
import { TRIGGER_EVENTS } from "./templates";

type PredictionState = PredictionStatePayload;

export const prediction = signal<PredictionState>({ active: false });
const lastRaffle = signal<RaffleWinner | null>(null);
const draw = signal<RaffleDraw | null>(null);
const flashOpen = signal<FlashRaffleState | null>(null);
const board = signal<Json>(null);

const lines = (text: string) => text.split("\n").map((s) => s.trim()).filter((s) => s !== "");

export function startEngage(): void {
  listen("streaming:prediction_state", (p) => (prediction.value = p));
  listen("streaming:raffle_result", (r) => (lastRaffle.value = r));
  listen("streaming:raffle_draw", (d) => (draw.value = d));
  listen("streaming:raffle_flash", (f) => (flashOpen.value = f));
}

/** Any record the program answers, as names and values. */
export function Plain(props: { value: Json; id?: string }) {
  const v = props.value;
  if (v === null || v === undefined) return <p class="detail" id={props.id}>–</p>;
  if (typeof v !== "object") return <p id={props.id}>{String(v)}</p>;
  if (Array.isArray(v)) {
    if (v.length === 0) return <p class="detail" id={props.id}>None.</p>;
    return <ol class="plain" id={props.id}>{v.map((x, i) => <li key={i}>{typeof x === "object" && x !== null ? summary(x) : String(x)}</li>)}</ol>;
  }
  const rows: [string, ComponentChildren][] = Object.entries(v).map(([k, x]) => [k,
    x !== null && typeof x === "object" ? (Array.isArray(x) ? <Plain value={x} /> : summary(x)) : x === null ? "–" : String(x)]);
  return <div id={props.id}><Facts rows={rows} /></div>;
}
function summary(o: { [key: string]: Json } | Json[]): string {
  if (Array.isArray(o)) return o.map((x) => (typeof x === "object" && x !== null ? summary(x) : String(x))).join(", ");
  return Object.entries(o).filter(([, x]) => x !== null && typeof x !== "object").map(([k, x]) => k + " " + String(x)).join(" · ");
}

const postAction = action();
function ChatPost() {
  const [text, setText] = useState("");
  const [to, setTo] = useState({ twitch: true, kick: true });
  const post = postAction;
  return (
    <Section title="Post to chat" id="post-chat">
      <form onSubmit={(e) => {
        e.preventDefault();
        const platforms = (["twitch", "kick"] as const).filter((p) => to[p]);
        void post.run(() => invoke("streaming_post_manual", { args: { platforms, message: text } }), () => {
          setText("");
          return "Sent to " + platforms.join(" and ") + ".";
        });
      }}>
        <label class="block">Message<input id="post-text" value={text} maxLength={500} onInput={(e) => setText(e.currentTarget.value)} /></label>
        <p class="row">
          <label class="check"><input type="checkbox" id="post-twitch" checked={to.twitch} onChange={(e) => setTo({ ...to, twitch: e.currentTarget.checked })} /> Twitch</label>
          <label class="check"><input type="checkbox" id="post-kick" checked={to.kick} onChange={(e) => setTo({ ...to, kick: e.currentTarget.checked })} /> Kick</label>
          <button type="submit" id="post-send" disabled={post.busy.value || text.trim() === "" || (!to.twitch && !to.kick)}>Send</button>
        </p>
        <Outcome of={post} id="post-outcome" />
      </form>
    </Section>
  );
}

// A question to chat with its answers and how long it stays open: a poll's
// or a prediction's. Its fields are "<id>-title", "<id>-options",
// "<id>-seconds" and its button "<id>-start".
function AskForm(props: { id: string; of: Action; titleMax: number; options: string; rows: number; seconds: [min: number, max: number, start: number];
  secondsLabel: string; start: string; ask: (title: string, options: string[], seconds: number) => Promise<unknown>; done: string }) {
  const [title, setTitle] = useState("");
  const [options, setOptions] = useState("");
  const [seconds, setSeconds] = useState(props.seconds[2]);
  const run = props.of;
  return (
    <form onSubmit={(e) => {
      e.preventDefault();
      void run.run(() => props.ask(title, lines(options), seconds), () => props.done);
    }}>
      <label class="block">Question<input id={props.id + "-title"} value={title} maxLength={props.titleMax} onInput={(e) => setTitle(e.currentTarget.value)} /></label>
      <label class="block">{props.options}<textarea id={props.id + "-options"} rows={props.rows} value={options} onInput={(e) => setOptions(e.currentTarget.value)} /></label>
      <label class="block">{props.secondsLabel}<input type="number" id={props.id + "-seconds"} min={props.seconds[0]} max={props.seconds[1]} value={seconds}
        onInput={(e) => setSeconds(Number(e.currentTarget.value) || 0)} /></label>
      <p class="actions"><button type="submit" id={props.id + "-start"} disabled={run.busy.value || title.trim() === "" || lines(options).length < 2}>
        {props.start}</button></p>
    </form>
  );
}

const pollAction = action();
function Poll() {
  return (
    <Section title="Twitch poll" id="poll">
      <AskForm id="poll" of={pollAction} titleMax={60} options="Choices, one a line (2 to 5)" rows={3} seconds={[15, 1800, 120]}
        secondsLabel="Seconds" start="Start the poll" done="The poll is asked for; its result shows in the activity."
        ask={(title, choices, durationSeconds) => invoke("streaming_poll_create", { args: { title, choices, durationSeconds } })} />
      <Outcome of={pollAction} id="poll-outcome" />
    </Section>
  );
}

const predictionAction = action();
function Prediction() {
  const run = predictionAction;
  const p = prediction.value;
  return (
    <Section title="Twitch prediction" id="prediction">
      {p.active ? (
        <div id="prediction-active">
          <p><strong id="prediction-active-title">{p.title}</strong> — <span id="prediction-state">{p.locked ? "locked: no more predictions" : "open for predictions"}</span></p>
          <p class="actions">
            {!p.locked ? <button type="button" id="prediction-lock" disabled={run.busy.value}
              onClick={() => run.run(() => invoke("streaming_prediction_lock"), () => "Locked.")}>Lock</button> : null}
            {(p.outcomes ?? []).map((o, i) => (
              <button type="button" key={o.id} id={"prediction-resolve-" + i} disabled={run.busy.value}
                onClick={() => confirmed("Pay out \"" + o.title + "\"?") && run.run(
                  () => invoke("streaming_prediction_resolve", { args: { winningOutcomeId: o.id } }), () => "Paid out \"" + o.title + "\".")}>
                {o.title} won</button>
            ))}
            <button type="button" class="danger" id="prediction-cancel" disabled={run.busy.value}
              onClick={() => confirmed("Cancel the prediction and refund everyone?") && run.run(
                () => invoke("streaming_prediction_cancel"), () => "Cancelled: Twitch refunds the points.")}>Cancel</button>
          </p>
        </div>
      ) : (
        <AskForm id="prediction" of={run} titleMax={45} options="Outcomes, one a line (2 to 10)" rows={2} seconds={[30, 1800, 180]}
          secondsLabel="Seconds open" start="Start the prediction" done="The prediction is asked for."
          ask={(title, outcomes, windowSeconds) => invoke("streaming_prediction_create", { args: { title, outcomes, windowSeconds } })} />
      )}
      <Outcome of={run} id="prediction-outcome" />
    </Section>
  );
}

const rafflesAction = action();
function Raffles() {
  const run = rafflesAction;
  const [event, setEvent] = useState("ace");
  const [flash, setFlash] = useState<Json>(null);
  const readFlash = () => invoke("streaming_flash_state").then((f) => setFlash(f), () => {});
  useEffect(() => {
    void readFlash();
    invoke("streaming_last_raffle").then((r) => (lastRaffle.value = r), () => {});
  }, [flashOpen.value]);
  const d = draw.value;
  return (
    <Section title="Raffles and pokes" id="raffles">
      <h3>Flash raffle</h3>
      <Plain value={flash} id="flash-state" />
      <p class="row">
        <select id="flash-event" value={event} onChange={(e) => setEvent(e.currentTarget.value)}>
          {TRIGGER_EVENTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
        <button type="button" id="flash-test" disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_test_flash_raffle", { args: { event } }), () => { void readFlash(); return "A test flash raffle is open in chat."; })}>
          Test a flash raffle</button>
      </p>
      <h3>Last raffle</h3>
      <Plain value={lastRaffle.value} id="last-raffle" />
      {d ? <p class="detail" id="raffle-draw">Drawing from {d.poolTotal} names…</p> : null}
      <p class="actions">
        <button type="button" id="raffle-test" disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_test_raffle"), () => "A test raffle was drawn.")}>Test a raffle</button>
        <button type="button" id="poke-test" disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_test_poke"), () => "A test poke was sent.")}>Test a poke</button>
      </p>
      <Outcome of={run} id="raffles-outcome" />
    </Section>
  );
}

const boardAction = action();
function Leaderboard() {
  const run = boardAction;
  const read = () => invoke("streaming_leaderboard").then((b) => (board.value = b), () => {});
  useEffect(() => void read(), []);
  return (
    <Section title="Leaderboard" id="leaderboard">
      <Plain value={board.value} id="leaderboard-windows" />
      <p class="actions">
        <button type="button" onClick={() => void read()}>Refresh</button>
        <button type="button" class="danger" id="leaderboard-reset" disabled={run.busy.value}
          onClick={() => confirmed("Reset the leaderboard?") && run.run(() => invoke("streaming_leaderboard_reset"), () => { void read(); return "The leaderboard starts again."; })}>
          Reset</button>
      </p>
      <Outcome of={run} />
    </Section>
  );
}

const clipAction = action();
function Clip() {
  const run = clipAction;
  return (
    <Section title="Clip" id="clip">
      <p class="detail">Clips the last moments of the stream on every signed-in platform; the link shows in the activity.</p>
      <p class="actions">
        <button type="button" id="clip-now" disabled={run.busy.value}
          onClick={() => run.run(() => invoke("streaming_clip_now", { args: null }), () => { notify("A clip is being made."); return "A clip is being made."; })}>
          Clip now</button>
      </p>
      <Outcome of={run} />
    </Section>
  );
}

export function EngageView() {
  return (
    <div class="cards">
      <ChatPost />
      <Prediction />
      <Poll />
      <Raffles />
      <Leaderboard />
      <Clip />
    </div>
  );
}
