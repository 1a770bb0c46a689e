// The viewer ledger: every viewer's balance, searched and paged; one
// viewer's history; bans, balances set or adjusted; points granted by chat
// handle.
import { signal } from "@preact/signals";
import { useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { action } from "../../ui/action";
import { capitalised, formatDateTime, formatNumber, plural } from "../../ui/format";
import { Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { resource, type Resource } from "../../ui/resource";
import { currencyName } from "../streaming/templates";
import {
  betState, grantText, ledgerReason, platformName, LEDGER_PAGE_SIZE, ledger, ledgerPage, ledgerRead, ledgerSearch, ledgerShown, loadLedger,
  type LedgerEntry, type LedgerRow,
} from "./model";

const chosen = signal<string | null>(null);
// The chosen viewer's history: one read per viewer, read again after a change.
const history = signal<Resource<LedgerEntry[]> | null>(null);
const change = action();
const grant = action();

function choose(key: string) {
  chosen.value = key;
  change.clear();
  history.value = resource(async () => invoke("streaming_ledger_history", { args: { viewerKey: key } }));
}

async function afterChange(_key: string) {
  await Promise.all([loadLedger(), history.value?.load()]);
}

/** One whole number sent for the chosen viewer: the new balance after it. */
function NumberForm(props: {
  label: string; button: string; id: string; value: string; onInput: (v: string) => void; min?: number; problem: string;
  send: () => Promise<unknown>; done: (balance: string) => string; viewerKey: string;
}) {
  return (
    <form class="row" noValidate onSubmit={(ev) => {
      ev.preventDefault();
      if (!/^-?\d+$/.test(props.value.trim())) {
        change.fail(props.problem, props.viewerKey);
        return;
      }
      void change.run(async () => {
        const b = await props.send();
        await afterChange(props.viewerKey);
        return String(b);
      }, props.done, props.viewerKey);
    }}>
      <label>{props.label} <input id={props.id + "-value"} type="number" min={props.min} value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)} /></label>
      <button type="submit" id={props.id} disabled={change.busy.value}>{props.button}</button>
    </form>
  );
}

function ViewerPanel(props: { row: LedgerRow }) {
  const r = props.row;
  const [balance, setBalance] = useState(String(r.balance));
  const [delta, setDelta] = useState("");
  return (
    <Section title={r.display + " (" + platformName(r.platform) + ")"} id="ledger-viewer">
      <p>Balance <strong id="ledger-viewer-balance">{r.balance}</strong>{" "}{r.banned ? <span class="badge bad" id="ledger-viewer-banned">banned</span> : null}</p>
      <div class="actions">
        <button type="button" id="ledger-ban" disabled={change.busy.value}
          onClick={async () => (r.banned || (await askConfirm({ question: "Ban " + r.display + "? Their bets and commands will be ignored.", confirm: "Ban", danger: true }))) &&
            change.run(async () => {
              await invoke("streaming_ledger_ban", { args: { viewerKey: r.viewerKey, banned: !r.banned } });
              await afterChange(r.viewerKey);
            }, () => (r.banned ? "Ban lifted." : "Banned: their bets and commands are ignored from now on."), r.viewerKey)}>
          {r.banned ? "Lift ban" : "Ban"}
        </button>
      </div>
      <NumberForm label="Set balance" button="Set" id="ledger-set" value={balance} onInput={setBalance} min={0}
        problem="Enter the balance as a whole number."
        send={() => invoke("streaming_ledger_set", { args: { viewerKey: r.viewerKey, balance: Number(balance) } })}
        done={(b) => "Balance set to " + b + "."} viewerKey={r.viewerKey} />
      <NumberForm label={"Add or take " + currencyName.value} button="Adjust" id="ledger-adjust" value={delta} onInput={setDelta}
        problem={"Enter the change as a whole number (negative takes " + currencyName.value + " away)."}
        send={() => invoke("streaming_ledger_adjust", { args: { viewerKey: r.viewerKey, delta: Number(delta) } })}
        done={(b) => "Adjusted: balance now " + b + "."} viewerKey={r.viewerKey} />
      <Outcome of={change} about={r.viewerKey} id="ledger-change-outcome" />
      <h3>History</h3>
      {history.value ? <Loaded of={history.value} what={r.display + "'s history"} id="ledger-history-read">{(list) => list.length === 0 ? <p class="detail">No movements yet.</p> : (
        <table class="list" id="ledger-history">
          <thead><tr><th>When</th><th>Change</th><th>Reason</th></tr></thead>
          <tbody>{list.map((h, i) => (
            <tr key={i}><td>{formatDateTime(h.ts > 1e12 ? h.ts / 1000 : h.ts)}</td><td class="num">{(h.delta > 0 ? "+" : "") + formatNumber(h.delta)}</td><td>{ledgerReason(h.reason, betState.value.markets, h.ts > 1e12 ? h.ts / 1000 : h.ts)}</td></tr>
          ))}</tbody>
        </table>
      )}</Loaded> : null}
    </Section>
  );
}

function GrantForm() {
  const [platform, setPlatform] = useState("twitch");
  const [handle, setHandle] = useState("");
  const [amount, setAmount] = useState("100");
  return (
    <Section title={"Grant " + currencyName.value + " by chat name"} id="ledger-grant">
      <form class="slot-form" noValidate onSubmit={(ev) => {
        ev.preventDefault();
        const n = Number(amount);
        if (!Number.isInteger(n) || n <= 0) { grant.fail("Enter a whole number of " + currencyName.value + " above 0."); return; }
        void grant.run(async () => {
          const r = await invoke("streaming_ledger_grant_by_handle", { args: { platform, handle, amount: n } });
          if (r.status !== "granted") throw new Error(grantText(r, n, currencyName.value));
          await loadLedger();
          return r;
        }, (r) => grantText(r, n, currencyName.value));
      }}>
        <label>Platform
          <select id="ledger-grant-platform" value={platform} onChange={(e) => setPlatform(e.currentTarget.value)}>
            <option value="twitch">Twitch</option><option value="kick">Kick</option>
          </select>
        </label>
        <label>Chat name <input id="ledger-grant-handle" value={handle} onInput={(e) => setHandle(e.currentTarget.value)} /></label>
        <label>{capitalised(currencyName.value)} <input id="ledger-grant-amount" type="number" min={1} value={amount} onInput={(e) => setAmount(e.currentTarget.value)} /></label>
        <p class="detail">Kick viewers can be granted {currencyName.value} once they have used a chat command while the bot was connected; Twitch names are looked up on Twitch.</p>
        <div class="actions"><button type="submit" id="ledger-grant-button" disabled={grant.busy.value}>Grant</button></div>
      </form>
      <Outcome of={grant} id="ledger-grant-outcome" />
    </Section>
  );
}

export function LedgerView() {
  const rows = ledgerShown.value;
  const pages = Math.max(1, Math.ceil(rows.length / LEDGER_PAGE_SIZE));
  const page = Math.min(ledgerPage.value, pages - 1);
  const shown = rows.slice(page * LEDGER_PAGE_SIZE, (page + 1) * LEDGER_PAGE_SIZE);
  const row = ledger.value.find((r) => r.viewerKey === chosen.value) || null;
  return (
    <div class="cards">
      <Section title="Viewers" id="ledger-list" wide>
        <div class="row">
          <label>Search <input id="ledger-search" type="search" value={ledgerSearch.value}
            onInput={(e) => { ledgerSearch.value = e.currentTarget.value; ledgerPage.value = 0; }} /></label>
          <span class="detail" id="ledger-count">{plural(rows.length, "viewer")}</span>
          <button type="button" id="ledger-refresh" onClick={() => void loadLedger()}>Refresh</button>
        </div>
        <ReadFailure of={ledgerRead} what="the ledger" id="ledger-read-failed" />
        {ledgerRead.state.value !== "ready" && ledger.value.length === 0 ? null : ledger.value.length === 0 ? <p class="detail">No viewer has any {currencyName.value} yet: viewers earn them in chat once the currency is on (Streaming › Features).</p> : (
          <table class="list" id="ledger-rows">
            <thead><tr><th>Viewer</th><th>Platform</th><th>Balance</th><th>Last change</th><th /></tr></thead>
            <tbody>{shown.map((r) => (
              <tr key={r.viewerKey} data-key={r.viewerKey} class={r.viewerKey === chosen.value ? "chosen" : ""}>
                <td class="display"><bdi>{r.display}</bdi>{r.banned ? " (banned)" : ""}</td>
                <td>{platformName(r.platform)}</td>
                <td class="balance">{formatNumber(r.balance)}</td>
                <td>{formatDateTime(r.updated > 1e12 ? r.updated / 1000 : r.updated)}</td>
                <td><button type="button" class="open" onClick={() => choose(r.viewerKey)}>Open</button></td>
              </tr>
            ))}</tbody>
          </table>
        )}
        <div class="row">
          <button type="button" id="ledger-prev" disabled={page === 0} onClick={() => (ledgerPage.value = page - 1)}>Previous</button>
          <span id="ledger-page-of">Page {page + 1} of {pages}</span>
          <button type="button" id="ledger-next" disabled={page >= pages - 1} onClick={() => (ledgerPage.value = page + 1)}>Next</button>
        </div>
      </Section>
      {row ? <ViewerPanel key={row.viewerKey + ":" + row.balance} row={row} /> : null}
      <GrantForm />
    </div>
  );
}
