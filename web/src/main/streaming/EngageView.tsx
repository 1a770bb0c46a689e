// Engagement by hand: a chat message, a poll, a prediction with its lock,
// result and cancel, the raffles and pokes with their tests, the flash
// raffle's state, the last raffle, the leaderboard and a clip now.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { ClipStart, FlashRaffleState, Leaderboard, LeaderboardRow, PredictionStatePayload, RaffleDraw, RaffleWinner } from "../../commands";
import { action, nothing, type Action, type Nothing } from "../../ui/action";
import { Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded } from "../../ui/loaded";
import { useResource } from "../../ui/resource";
import { formatDateTime, formatMoney, formatRelative, plural } from "../../ui/format";
import { accounts } from "../shell/accounts";
import { askAndWait, chatsOf, platformName, reportOutcome, type ActionResult } from "./results";
import { currencyName, eventName, TRIGGER_EVENTS } from "./templates";
import { goToField } from "../goto";
import { streamingConfig } from "./config";
import { EffectsOffNote } from "./effects_switch";

type PredictionState = PredictionStatePayload;

export const prediction = signal<PredictionState>({ active: false });

const PERIODS = [["AllTime", "All time"], ["Monthly", "Last 30 days"], ["Weekly", "Last 7 days"], ["Daily", "Last 24 hours"],
  ["Session", "This session"]] as const;
type Period = (typeof PERIODS)[number][0];

const lastRaffle = signal<RaffleWinner | null | undefined>(undefined);
const draw = signal<RaffleDraw | null>(null);
const flashOpen = signal<FlashRaffleState | null>(null);
// The clock the countdowns tick by, once a second while one is shown.
const now = signal(Date.now());

const lines = (text: string) => text.split("\n").map((s) => s.trim()).filter((s) => s !== "");

export function startEngage(): void {
  listen("streaming:prediction_state", (p) => (prediction.value = p));
  listen("streaming:raffle_result", (r) => (lastRaffle.value = r));
  listen("streaming:raffle_draw", (d) => {
    draw.value = d;
    // The wheel stops with its winner: the draw is over then, and says so no more.
    setTimeout(() => { if (draw.value === d) draw.value = null; }, Math.max(0, d.spinMs) + 1000);
  });
  listen("streaming:raffle_flash", (f) => (flashOpen.value = f));
}

/** The viewers' currency by the name given, else by the streamer's name for it. */
const amountOf = (n: number, currency: string) => formatMoney(n, currency.trim() || currencyName.value);

/** The open flash raffle in words, with the time it has left. */
function FlashState(props: { flash: FlashRaffleState | null }) {
  const f = props.flash;
  useEffect(() => {
    if (!f) return;
    const t = setInterval(() => (now.value = Date.now()), 1000);
    return () => clearInterval(t);
  }, [f]);
  if (!f) return <p class="detail" id="flash-state">No flash raffle is open. One opens in chat on the moments set under Raffles.</p>;
  const left = Math.max(0, Math.ceil((f.closesAtMs - now.value) / 1000));
  return (
    <div id="flash-state">
      <Facts rows={[
        ["Opened on", eventName(f.trigger)],
        ["Keyword", <code>{f.keyword}</code>],
        ["Prize", amountOf(f.amount, f.currency)],
        ["Entered", plural(f.entrants, "viewer")],
        ["Time left", left > 0 ? plural(left, "second") : "closing now"],
      ]} />
    </div>
  );
}

/** The last raffle's winner, how much and when. */
function LastRaffle(props: { winner: RaffleWinner | null }) {
  const w = props.winner;
  // "5 minutes ago" moves on while it is shown, open flash raffle or not.
  const [, tick] = useState(0);
  useEffect(() => {
    if (!w) return;
    const t = setInterval(() => tick((n) => n + 1), 15000);
    return () => clearInterval(t);
  }, [w]);
  if (!w) return <p class="detail" id="last-raffle">No raffle has been drawn yet.</p>;
  return (
    <div id="last-raffle">
      <Facts rows={[
        ["Winner", <strong><bdi>{w.display}</bdi></strong>],
        ["Won", amountOf(w.amount, w.currency)],
        ["When", w.ts > 0 ? formatDateTime(w.ts) + " (" + formatRelative(Math.max(0, Date.now() - w.ts * 1000)) + ")" : "–"],
      ]} />
    </div>
  );
}

/** One side of the leaderboard for one period, ranked. */
function BoardTable(props: { id: string; title: string; rows: LeaderboardRow[]; currency: string; empty: string }) {
  return (
    <div class="board-side">
      <h3>{props.title}</h3>
      {props.rows.length === 0 ? <p class="detail" id={props.id}>{props.empty}</p> : (
        <table class="list" id={props.id}>
          <thead><tr><th scope="col">#</th><th scope="col">Viewer</th><th scope="col">Platform</th><th scope="col" class="num">Amount</th></tr></thead>
          <tbody>{props.rows.map((r, i) => (
            <tr key={r.viewerKey}>
              <td>{i + 1}</td><td class="display"><bdi>{r.display || r.viewerKey.replace(/^[a-z]+:/, "")}</bdi></td>
              <td>{platformName(r.platform)}</td><td class="num">{amountOf(r.amount, props.currency)}</td>
            </tr>
          ))}</tbody>
        </table>
      )}
    </div>
  );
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
        // Each platform answers the post; the outcome says what each did.
        void post.run(() => askAndWait((r) => r.kind === "chat" && !r.event && (platforms as string[]).includes(r.platform),
          () => platforms.length, () => invoke("streaming_post_manual", { args: { platforms, message: text } })), ({ reports }) => {
          const said = reportOutcome(reports, "the chat", (done) => "Posted in " + chatsOf(done) + ".");
          setText("");
          return said;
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
  secondsLabel: string; start: string; ask: (title: string, options: string[], seconds: number) => Promise<Asked>; done: (answer: Asked) => string | Nothing }) {
  const [title, setTitle] = useState("");
  const [options, setOptions] = useState("");
  const [seconds, setSeconds] = useState(props.seconds[2]);
  const run = props.of;
  return (
    <form onSubmit={(e) => {
      e.preventDefault();
      void run.run(() => props.ask(title, lines(options), seconds), (answer) => props.done(answer));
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

type Asked = { answer: unknown; reports: ActionResult[] };
/** A Twitch poll or prediction request, with Twitch's answer awaited. */
const askTwitch = (kind: "poll" | "prediction", ask: () => Promise<unknown>) =>
  askAndWait((r) => r.kind === kind && r.platform === "twitch", () => 1, ask);
const twitchSaid = (ok: (r: ActionResult) => string) => ({ reports }: Asked) => reportOutcome(reports, "Twitch", (done) => ok(done[0]!));

const pollAction = action();
function Poll() {
  return (
    <Section title="Twitch poll" id="poll">
      <AskForm id="poll" of={pollAction} titleMax={60} options="Choices, one a line (2 to 5)" rows={3} seconds={[15, 1800, 120]}
        secondsLabel="Seconds" start="Start the poll" done={twitchSaid(() => "The poll is running on Twitch.")}
        ask={(title, choices, durationSeconds) => askTwitch("poll", () => invoke("streaming_poll_create", { args: { title, choices, durationSeconds } }))} />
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
              onClick={() => run.run(() => askTwitch("prediction", () => invoke("streaming_prediction_lock")), twitchSaid(() => "Locked: no more predictions."))}>Lock</button> : null}
            {(p.outcomes ?? []).map((o, i) => (
              <button type="button" key={o.id} id={"prediction-resolve-" + i} disabled={run.busy.value}
                onClick={async () => (await askConfirm({ question: "Pay out \"" + o.title + "\" to everyone who predicted it?", confirm: "Pay out" })) && run.run(
                  () => askTwitch("prediction", () => invoke("streaming_prediction_resolve", { args: { winningOutcomeId: o.id } })),
                  twitchSaid(() => "Paid out \"" + o.title + "\"."))}>
                {o.title} won</button>
            ))}
            <button type="button" class="danger" id="prediction-cancel" disabled={run.busy.value}
              onClick={async () => (await askConfirm({ question: "Cancel the prediction and refund everyone?", confirm: "Cancel the prediction", danger: true })) && run.run(
                () => askTwitch("prediction", () => invoke("streaming_prediction_cancel")), twitchSaid(() => "Cancelled: Twitch refunds the points."))}>Cancel</button>
          </p>
        </div>
      ) : (
        <AskForm id="prediction" of={run} titleMax={45} options="Outcomes, one a line (2 to 10)" rows={2} seconds={[30, 1800, 180]}
          secondsLabel="Seconds open" start="Start the prediction" done={twitchSaid(() => "The prediction is open on Twitch.")}
          ask={(title, outcomes, windowSeconds) => askTwitch("prediction", () => invoke("streaming_prediction_create", { args: { title, outcomes, windowSeconds } }))} />
      )}
      <Outcome of={run} id="prediction-outcome" />
    </Section>
  );
}

const rafflesAction = action();
function Raffles() {
  const run = rafflesAction;
  const [event, setEvent] = useState("ace");
  const flash = useResource(() => invoke("streaming_flash_state"), []);
  // A flash raffle opened in chat shows at once; once its time is up, the
  // program is asked whether it closed.
  useEffect(() => {
    if (flashOpen.value) flash.set(flashOpen.value);
  }, [flashOpen.value]);
  const open = flash.value.value;
  useEffect(() => {
    if (!open) return;
    const t = setTimeout(() => void flash.reload(), Math.max(0, open.closesAtMs - Date.now()) + 1500);
    return () => clearTimeout(t);
  }, [open]);
  const last = useResource(() => invoke("streaming_last_raffle"), []);
  const d = draw.value;
  const t = streamingConfig.value?.tickets;
  return (
    <Section title="Raffles and pokes" id="raffles">
      <h3>Flash raffle</h3>
      <Loaded of={flash} what="the flash raffle">{(f) => <FlashState flash={f} />}</Loaded>
      <p class="row">
        <label>Moment{" "}
          <select id="flash-event" value={event} onChange={(e) => setEvent(e.currentTarget.value)}>
            {TRIGGER_EVENTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
        <button type="button" id="flash-test" disabled={run.busy.value}
          onClick={async () => (await askConfirm({
            question: "The test flash raffle is real: it posts its opening in your live chats on Twitch and Kick, viewers who type its keyword enter, " +
              "and when it closes the winner is paid in your viewers' currency and named in those chats. Run it?",
            confirm: "Open the test flash raffle",
          })) && run.run(() => askAndWait((r) => r.kind === "chat" && r.event === "flash_raffle", (platforms: string[]) => platforms.length,
            () => invoke("streaming_test_flash_raffle", { args: { event } })), ({ answer, reports }) => {
            void flash.reload();
            if (answer.length === 0) return nothing("The test flash raffle is open, but no chat is ready to post in: it shows on the overlay only.");
            return reportOutcome(reports, "the chat", (done) => "The test flash raffle is open: its opening was posted in " + chatsOf(done) + ".");
          })}>
          Test a flash raffle</button>
      </p>
      <EffectsOffNote id="engage-effects-off" what="The timed raffle, pokes and flash raffles on game moments do not run"
        setUp={[t?.raffle?.enabled, t?.poke?.enabled, t?.flashRaffles?.enabled].some((on) => on === true)} />
      <h3>Last raffle</h3>
      <Loaded of={last} what="the last raffle">{(w) => <LastRaffle winner={lastRaffle.value !== undefined ? lastRaffle.value : w} />}</Loaded>
      {d ? <p class="detail" id="raffle-draw">Drawing from {plural(d.poolTotal, "name")} …</p> : null}
      <p class="actions">
        <button type="button" id="raffle-test" disabled={run.busy.value}
          onClick={async () => (await askConfirm({
            question: "The test raffle is real: it posts the winner in your live chat and pays the prize to your own account (" + testChatter() + "), even with \u201cInclude yourself\u201d off. The ledger marks the prize as a test. Run it?",
            confirm: "Post and pay the test raffle",
          })) && run.run(() => askAndWait((r) => r.kind === "chat" && r.event === "raffle", () => 1, () => invoke("streaming_test_raffle")),
            ({ reports }) => {
              const drawn = "The test raffle was drawn: " + testChatter() + " won, and the ledger marks the prize as a test.";
              if (reports.length === 0) return nothing(drawn + " No chat has taken its announcement yet: its outcome shows under Streaming › Activity › Chat actions when it comes.");
              return reportOutcome(reports, "the chat", (done) => drawn + " The winner was announced in " + chatsOf(done) + ".");
            })}>Test a raffle</button>
        <button type="button" id="poke-test" disabled={run.busy.value}
          onClick={async () => (await askConfirm({
            question: "The test poke is real: it posts the poke message to your own account (" + testChatter() + ") in your live chat, even with \u201cInclude yourself\u201d off. Run it?",
            confirm: "Post the test poke",
          })) && run.run(() => invoke("streaming_test_poke"), () => "The test poke was posted to " + testChatter() + " in the live chat.")}>Test a poke</button>
      </p>
      <Outcome of={run} id="raffles-outcome" />
    </Section>
  );
}

const boardAction = action();
const boardPeriod = signal<Period>("AllTime");
function Leaderboard() {
  const run = boardAction;
  const read = useResource(() => invoke("streaming_leaderboard"), []);
  const period = boardPeriod.value;
  return (
    <Section title="Leaderboard" id="leaderboard" wide>
      <p class="row">
        <label>Period{" "}
          <select id="leaderboard-period" value={period} onChange={(e) => (boardPeriod.value = e.currentTarget.value as Period)}>
            {PERIODS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
        <button type="button" onClick={() => void read.reload()}>Refresh</button>
      </p>
      <Loaded of={read} what="the leaderboard">{(b) => (
        <div class="board" id="leaderboard-windows">
          {period === "Session" && b.sessionStart > 0 ? <p class="detail">Since {formatDateTime(b.sessionStart)}.</p> : null}
          <BoardTable id="leaderboard-earners" title="Top earners" rows={b[`earners${period}`] ?? []} currency={b.currencyName}
            empty="Nobody has earned anything in this period." />
          <BoardTable id="leaderboard-spenders" title="Top spenders" rows={b[`spenders${period}`] ?? []} currency={b.currencyName}
            empty="Nobody has spent anything in this period." />
        </div>
      )}</Loaded>
      <p class="actions">
        <button type="button" class="danger" id="leaderboard-reset" disabled={run.busy.value}
          onClick={async () => (await askConfirm({ question: "Start a new leaderboard session? \u201cThis session\u201d then counts from now; the other periods stay as they are.", confirm: "Start a new session", danger: true })) && run.run(() => invoke("streaming_leaderboard_reset"), () => { void read.reload(); boardPeriod.value = "Session"; return "A new session started: its leaderboard counts from now."; })}>
          New session</button>
      </p>
      <Outcome of={run} />
    </Section>
  );
}

/** The account the tests use: the streamer's own on Twitch, else on Kick. */
function testChatter(): string {
  const a = accounts.value;
  const twitch = a?.twitchStreamer?.account?.login;
  if (twitch) return twitch + " on Twitch";
  const kick = a?.kick?.account?.username;
  return kick ? kick + " on Kick" : "your streaming account";
}

/**
 * A clip on each platform by name (a clip asked for by hand needs no clip
 * switch), then each started platform's answer: the clip's link, the Kick
 * clip command posted, or why not.
 */
async function clipEverywhere() {
  const asked = await askAndWait((r) => r.kind === "clip" && !r.event, (starts: ClipStart[]) => starts.filter((s) => s.started).length,
    async () => (await Promise.all((["twitch", "kick"] as const).map((platform) =>
      invoke("streaming_clip_now", { args: { platform } })))).flat());
  return asked;
}

function clipOutcome({ answer, reports }: { answer: ClipStart[]; reports: ActionResult[] }): string | Nothing {
  const started = answer.filter((s) => s.started);
  if (started.length === 0) return nothing("Nothing was clipped. " + answer.map((s) => s.reason ?? "").join(" "));
  return reportOutcome(reports, started.map((s) => platformName(s.platform)).join(" and "), (done) =>
    done.map((r) => (r.platform === "twitch" ? "Twitch made the clip: " : "Kick: ") + (r.detail ?? "")).join(" ") +
    (started.length < answer.length ? " " + answer.filter((s) => !s.started).map((s) => s.reason ?? "").join(" ") : ""));
}

/** Where the user sets what a platform's clip lacked: the sign-in, or the Kick clip bot's command. */
function clipFix(s: ClipStart): [string, () => void] | null {
  const reason = s.reason ?? "";
  if (/isn.t connected|not connected|sign in/i.test(reason))
    return ["Sign in to " + platformName(s.platform), () => goToField("streaming", "accounts",
      s.platform === "kick" ? "kick-sign-in" : "twitch-streamer-sign-in")];
  if (s.platform === "kick" && /command/i.test(reason))
    return ["Set the Kick clip command", () => goToField("alerts", "clips", "clips-kick-form-command")];
  return null;
}

const clipAction = action();
// The platforms the last "Clip now" could not clip on, with why.
const clipSkipped = signal<ClipStart[]>([]);
function Clip() {
  const run = clipAction;
  const fixes = run.busy.value || !run.kind.value ? [] : clipSkipped.value.map(clipFix).filter((f): f is [string, () => void] => f !== null);
  return (
    <Section title="Clip" id="clip">
      <p class="detail">Clips the last moments of the stream on every signed-in platform, whatever the clip switches under Alerts say; the outcome shows here.</p>
      <p class="actions">
        <button type="button" id="clip-now" disabled={run.busy.value} onClick={() => run.run(clipEverywhere, (asked) => {
          clipSkipped.value = asked.answer.filter((s) => !s.started);
          return clipOutcome(asked);
        })}>
          Clip now</button>
      </p>
      <Outcome of={run} id="clip-outcome" />
      {fixes.length ? <p class="actions" id="clip-fixes">{fixes.map(([label, go]) => (
        <button type="button" class="link" key={label} onClick={go}>{label}</button>))}</p> : null}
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
