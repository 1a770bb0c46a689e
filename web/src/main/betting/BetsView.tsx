// The bets: every open market with its options, pools, odds and lock time,
// the manual market started, locked, resolved or cancelled by hand, and the
// latest results.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { JsonObject, ManualBet, StreamingConfig } from "../../commands";
import { action, nothing } from "../../ui/action";
import { plural } from "../../ui/format";
import { Badge, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { notifyError } from "../../ui/notify";
import { valueAt } from "../../ui/docform";
import { loadStreamingConfig, STREAMING_DOC, streamingConfig, streamingRead } from "../streaming/config";
import { betRead, betState, lockText, manualMarket, oddsText, type BetMarket } from "./model";
import { ReadFailure } from "../../ui/loaded";
import { goToField } from "../goto";
import { currencyName } from "../streaming/templates";

/** The switches a manual bet needs, those that are off, each a way to it. */
function SwitchesOff() {
  const doc = streamingConfig.value;
  if (!doc) return null;
  const off: [string, () => void][] = [];
  if (valueAt(doc, "betting.enabled") !== true) {
    off.push(["Betting on", () => goToField("betting", "settings", "betting-general-enabled")]);
  }
  if (valueAt(doc, "tickets.enabled") !== true) {
    off.push(["Viewers earn and spend " + currencyName.value,
      () => goToField("streaming", "features", "tickets-switch-enabled")]);
  }
  if (valueAt(doc, "automationEnabled") !== true) {
    off.push(["Post the trigger rules' messages during matches",
      () => goToField("streaming", "features", "features-automationEnabled")]);
  }
  if (off.length === 0) return null;
  return (
    <div class="outcome nothing" id="bets-off" role="status">
      <p>A bet can start once {off.length === 1 ? "this switch is" : "these switches are"} on:</p>
      <ul class="plain">{off.map(([name, go]) => (
        <li key={name}><button type="button" class="link" onClick={go}>{name}</button></li>
      ))}</ul>
    </div>
  );
}

const start = action();
const manual = action();
const cancelAny = action();

function storedManualBets(doc: StreamingConfig | null): ManualBet[] {
  return doc ? doc.betting.manual : [];
}

function newManualId(): string {
  const random = typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2);
  return "manual-" + random.slice(0, 6);
}

// A market nobody bet on moves no coins and leaves no line in the results.
const nobodyBet = (what: string, moved: string) =>
  nothing(what + " Nobody had bet on it, so nothing was " + moved + " and it leaves no result.");
const cancelled = (hadBets: boolean) => hadBets ? "Cancelled; every bet was refunded." : nobodyBet("Cancelled.", "refunded");

// The markets open when a market was cancelled: its outcome stays under the
// list, once the market is gone, only until another market opens.
let openAtCancel: string[] = [];
async function cancelMarket(m: BetMarket): Promise<void> {
  openAtCancel = betState.value.markets.map((x) => x.id);
  await cancelAny.run(() => invoke("streaming_bet_cancel_market", { args: { id: m.id } }),
    () => cancelled(m.totalPool > 0), m.id);
}
/** What the cancel outcome under the list is about: the cancelled market's id while it is gone and nothing new opened. */
function cancelledShown(markets: BetMarket[]): string | undefined {
  const about = cancelAny.about.value;
  if (!about || markets.some((m) => m.id === about)) return undefined;
  return markets.every((m) => openAtCancel.includes(m.id)) ? about : undefined;
}

function MarketCard(props: { market: BetMarket }) {
  const m = props.market;
  const lock = lockText(m, streamingConfig.value?.betting.match.lockRound ?? null);
  return (
    <li class="market" data-id={m.id} data-kind={m.kind}>
      <div class="row">
        <strong class="label">{m.label}</strong>
        <Badge tone={m.phase === "open" ? "good" : "warn"}>{m.phase === "open" ? "Open" : "Locked"}</Badge>
        <span class="detail">{m.payout === "fixed" ? "fixed payout" : "shared pool"} · pool <span class="pool">{m.totalPool}</span></span>
        {lock ? <span class="detail lock-at">{lock}</span> : null}
      </div>
      <table class="list options">
        <thead><tr><th>Option</th><th>Pool</th><th>Backers</th><th>Odds</th><th>Top backer</th></tr></thead>
        <tbody>{m.options.map((o) => (
          <tr key={o.key} data-key={o.key}>
            <td>{o.label}</td><td class="total">{o.total}</td><td>{o.backers}</td><td class="odds">{oddsText(m, o)}</td>
            <td>{o.topName ? o.topName + (o.topPlatform ? " (" + o.topPlatform + ")" : "") : "–"}</td>
          </tr>
        ))}</tbody>
      </table>
      <div class="actions">
        <button type="button" class="cancel-market" disabled={cancelAny.busy.value}
          onClick={async () => (await askConfirm({ question: "Cancel " + m.label + " and refund every bet on it?", confirm: "Cancel and refund", danger: true })) &&
            void cancelMarket(m)}>
          Cancel and refund
        </button>
      </div>
      <Outcome of={cancelAny} about={m.id} id={"cancel-outcome-" + m.id} />
    </li>
  );
}

/** Whether the manual market, as the view shows it now, holds any bet. */
const manualHasBets = () => (manualMarket.value?.totalPool ?? 0) > 0;

function ManualControls() {
  const running = manualMarket.value;
  // The outcome of a resolve or a cancel stays once the market is gone; a
  // new market shows only its own.
  if (!running) return <><p class="detail" id="manual-idle">No manual bet is running. Start one below.</p><Outcome of={manual} id="manual-outcome" /></>;
  return (
    <div id="manual-running">
      <p><strong>{running.label}</strong> is {running.phase === "open" ? "taking bets" : "locked: pick the winner"}.</p>
      <div class="actions">
        <button type="button" id="manual-lock" disabled={manual.busy.value || running.phase !== "open"}
          onClick={() => manual.run(() => invoke("streaming_bet_manual_lock"), () => "Locked: no more bets.", running.id)}>Lock</button>
        {running.options.map((o, i) => (
          <button type="button" key={o.key} id={"manual-resolve-" + (i + 1)} disabled={manual.busy.value}
            onClick={async () => {
              if (!(await askConfirm({ question: o.label + " wins?", confirm: "Pay out" }))) return;
              const bets = manualHasBets();
              await manual.run(() => invoke("streaming_bet_manual_resolve", { args: { option: String(i + 1) } }),
                () => bets ? o.label + " won; the winners were paid." : nobodyBet(o.label + " won.", "paid"), running.id);
            }}>
            {o.label} wins
          </button>
        ))}
        <button type="button" id="manual-cancel" disabled={manual.busy.value}
          onClick={async () => {
            if (!(await askConfirm({ question: "Cancel the manual bet and refund every bet?", confirm: "Cancel and refund", danger: true }))) return;
            const bets = manualHasBets();
            await manual.run(() => invoke("streaming_bet_manual_cancel"), () => cancelled(bets), running.id);
          }}>Cancel</button>
      </div>
      <Outcome of={manual} id="manual-outcome" about={running.id} />
    </div>
  );
}

function StartForm() {
  const [question, setQuestion] = useState("");
  const [optionA, setOptionA] = useState("");
  const [optionB, setOptionB] = useState("");
  const [windowSeconds, setWindowSeconds] = useState("60");
  const [payout, setPayout] = useState("parimutuel");
  const [maxStake, setMaxStake] = useState("1000");
  const stored = storedManualBets(streamingConfig.value);

  async function startNew(ev: Event) {
    ev.preventDefault();
    const q = question.trim(), a = optionA.trim(), b = optionB.trim();
    const w = Number(windowSeconds);
    const cap = Number(maxStake);
    if (!q || !a || !b) {
      start.fail("Write the question and both options.");
      return;
    }
    if (!Number.isInteger(w) || w < 0 || w > 3600) {
      start.fail("The window is a whole number of seconds from 0 (until you lock it) to 3600.");
      return;
    }
    if (!Number.isInteger(cap) || cap < 0) {
      start.fail("The largest stake is a whole number of " + currencyName.value + " (0: no cap).");
      return;
    }
    const id = newManualId();
    const manualList = (doc: JsonObject, change: (list: unknown[]) => unknown[]) => {
      const betting = (doc["betting"] as JsonObject) || {};
      betting["manual"] = change(Array.isArray(betting["manual"]) ? betting["manual"] : []) as JsonObject[];
      doc["betting"] = betting;
    };
    // The bet is started by its id, so it is saved first; when it cannot
    // start it is taken out of the saved bets again (the form keeps it). The
    // start's failure is the outcome; a bet that could not be taken out
    // again stays saved, and the user is told so.
    await start.run(async () => {
      await STREAMING_DOC.edit((doc) => manualList(doc, (list) => [...list,
        { id, question: q, optionA: a, optionB: b, payout, maxStake: cap, windowSeconds: w }]));
      try {
        await invoke("streaming_bet_manual_start", { args: { id } });
      } catch (e) {
        await STREAMING_DOC.edit((doc) => manualList(doc, (list) =>
          list.filter((x) => !(x && typeof x === "object" && !Array.isArray(x) && (x as JsonObject)["id"] === id))))
          .catch((undo) => notifyError("The bet that did not start is still among the saved bets (remove it there)", undo));
        throw e;
      }
    }, () => "Started: chat bets with !bet 1 or !bet 2.");
  }

  return (
    <>
      <form id="manual-start" class="slot-form" noValidate onSubmit={startNew}>
        <label>Question <input id="manual-question" maxLength={200} value={question} onInput={(e) => setQuestion(e.currentTarget.value)} /></label>
        <label>Option 1 <input id="manual-option-a" maxLength={60} value={optionA} onInput={(e) => setOptionA(e.currentTarget.value)} /></label>
        <label>Option 2 <input id="manual-option-b" maxLength={60} value={optionB} onInput={(e) => setOptionB(e.currentTarget.value)} /></label>
        <label>Window in seconds (0: open until you lock it)
          <input id="manual-window" type="number" min={0} max={3600} value={windowSeconds} onInput={(e) => setWindowSeconds(e.currentTarget.value)} />
        </label>
        <label>Payout
          <select id="manual-payout" value={payout} onChange={(e) => setPayout(e.currentTarget.value)}>
            <option value="parimutuel">Shared pool (winners split the pool)</option>
            <option value="fixed">Fixed multiple of the stake</option>
          </select>
        </label>
        <label>Largest stake (0: no cap)
          <input id="manual-max-stake" type="number" min={0} value={maxStake} onInput={(e) => setMaxStake(e.currentTarget.value)} />
        </label>
        <div class="actions"><button type="submit" id="manual-start-button" disabled={start.busy.value || !!manualMarket.value}>Start bet</button></div>
      </form>
      {stored.length ? (
        <>
          <h3>Saved manual bets</h3>
          <ul class="plain" id="manual-saved">{stored.map((b) => (
            <li key={b.id} data-id={b.id}>
              {b.question} ({b.optionA} / {b.optionB}){" "}
              <button type="button" class="start" disabled={start.busy.value || !!manualMarket.value}
                onClick={() => start.run(() => invoke("streaming_bet_manual_start", { args: { id: b.id } }),
                  () => "Started: chat bets with !bet 1 or !bet 2.")}>Start</button>{" "}
              <button type="button" class="remove" disabled={start.busy.value}
                onClick={async () => (await askConfirm({ question: "Remove the saved bet " + b.question + "?", confirm: "Remove the bet", danger: true })) && start.run(() => STREAMING_DOC.edit((doc) => {
                  const betting = (doc["betting"] as JsonObject) || {};
                  const list = Array.isArray(betting["manual"]) ? betting["manual"] : [];
                  betting["manual"] = list.filter((x) => !(x && typeof x === "object" && !Array.isArray(x) && x["id"] === b.id));
                  doc["betting"] = betting;
                }), () => "Removed.")}>Remove</button>
            </li>
          ))}</ul>
        </>
      ) : null}
      <Outcome of={start} id="manual-start-outcome" />
    </>
  );
}

export function BetsView() {
  useEffect(() => {
    // Its failure shows below, where the betting switch's state would be.
    if (!streamingConfig.value) void loadStreamingConfig();
  }, []);
  const state = betState.value;
  return (
    <div class="cards">
      <Section title="Open markets" id="bets-open" wide>
        <ReadFailure of={betRead} what="the open markets" id="bets-read-failed" />
        {state.markets.length === 0
          ? <p class="detail" id="bets-none">No market is open. Round, survive and match bets open by themselves in a match; start a manual one here.</p>
          : <ul class="plain markets" id="bets-markets">{state.markets.map((m) => <MarketCard key={m.id} market={m} />)}</ul>}
        <Outcome of={cancelAny} id="bets-cancel-outcome" about={cancelledShown(state.markets) ?? "\u0000"} />
      </Section>
      <Section title="Manual bet" id="bets-manual">
        <ReadFailure of={streamingRead} what="the betting settings" id="bets-settings-failed" />
        <SwitchesOff />
        <ManualControls />
        <StartForm />
      </Section>
      <Section title="Recent results" id="bets-results">
        {state.results.length === 0 ? <p class="detail" id="bets-results-none">No market has been settled yet. A market nobody bet on closes without a result.</p> : (
          <table class="list" id="bets-results-list">
            <thead><tr><th>Market</th><th>Outcome</th><th>Winners</th><th>Paid</th><th>Pool</th></tr></thead>
            <tbody>{state.results.slice().reverse().map((r, i) => (
              <tr key={r.id + ":" + i}>
                <td>{r.label}</td>
                <td>{r.voided ? "voided, refunded" : r.winnerLabel || r.winnerKey}</td>
                <td>{r.voided ? "–" : plural(r.winners, "winner")}</td>
                <td>{r.voided ? "–" : r.payout}</td>
                <td>{r.pool}</td>
              </tr>
            ))}</tbody>
          </table>
        )}
      </Section>
    </div>
  );
}
