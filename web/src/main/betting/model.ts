// The betting snapshot and the viewer ledger as the views show them: the
// snapshot is read once and kept current by the program's event; the ledger
// is read again after every change and every settled market.
import { computed, signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import { formatMoney, formatTime } from "../../ui/format";
import { resource } from "../../ui/resource";
import type { BetMarketView as BetMarket, BetOptionView as BetOption, BetState, LedgerRow, ViewerResolution } from "../../commands";
import { once } from "../../ui/once";
export type { BetState, LedgerEntry, LedgerRow, ViewerResolution } from "../../commands";

export type { BetMarketView as BetMarket, BetOptionView as BetOption, BetResult } from "../../commands";

export const betState = signal<BetState>({ markets: [], results: [] });
export const ledger = signal<LedgerRow[]>([]);
export const ledgerSearch = signal("");
export const ledgerPage = signal(0);
export const LEDGER_PAGE_SIZE = 25;

/** The manual market among the snapshot's markets, open or locked. */
export const manualMarket = computed(() => betState.value.markets.find((m) => m.kind === "manual") || null);

/** The ledger rows the search keeps: display name or key, any case. */
export function searchLedger(rows: LedgerRow[], text: string): LedgerRow[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return rows;
  return rows.filter((r) => r.display.toLowerCase().includes(needle) || r.viewerKey.toLowerCase().includes(needle));
}
export const ledgerShown = computed(() => searchLedger(ledger.value, ledgerSearch.value));

/**
 * The odds an option pays, as text: the pool over the option's stakes for
 * a shared pool ("2.50×"; "–" while nobody backs it), the fixed multiple
 * otherwise.
 */
export function oddsText(market: Pick<BetMarket, "payout" | "multiplier" | "totalPool">, option: Pick<BetOption, "total">): string {
  if (market.payout === "fixed") return (market.multiplier / 100).toFixed(2) + "×";
  if (option.total <= 0) return "–";
  return (market.totalPool / option.total).toFixed(2) + "×";
}

/**
 * When an open market stops taking bets, in words: a manual market with a
 * window at its lock time, without one when the streamer locks it; a round
 * or survive market when the round's freeze time ends; the match market when
 * the round of the settings' `lockRound` starts. A locked market: "".
 */
export function lockText(market: Pick<BetMarket, "kind" | "phase" | "lockAt">, matchLockRound: number | null): string {
  if (market.phase !== "open") return "";
  if (market.lockAt) return "locks at " + formatTime(market.lockAt);
  switch (market.kind) {
    case "round":
    case "survive":
      return "locks when the freeze time ends";
    case "match":
      return matchLockRound ? "locks when round " + matchLockRound + " starts" : "locks at the round set under Settings";
    case "manual":
      return "open until you lock it";
  }
  return "";
}

const PLATFORM_NAMES: Record<string, string> = { twitch: "Twitch", kick: "Kick" };
/** A platform's name as the user knows it: "twitch" → "Twitch". */
export const platformName = (p: string | undefined) => (p ? PLATFORM_NAMES[p] ?? p : "");

const REASONS: Record<string, string> = {
  "bet-win": "Bet won",
  "bet-refund": "Bet refunded",
  admin: "Adjusted by you",
  "admin-set": "Balance set by you",
  raffle: "Raffle won",
  refund: "Price given back (the command did not run)",
  twitch_sub: "Twitch sub",
  twitch_gift: "Twitch gift subs",
  kick_sub: "Kick sub",
  kick_gift: "Kick gift subs",
  kick_kicks: "Kicks gifted",
};

/**
 * A ledger entry's reason in words: "Bet on Win" for a stake (the option's
 * label where a market shown offers it), "Bet won", "Adjusted by you"; any
 * other reason is the paid chat command's name.
 */
export function ledgerReason(reason: string, markets: readonly Pick<BetMarket, "options">[] = [], ts?: number): string {
  const known = REASONS[reason];
  if (known) return known;
  if (reason.startsWith("bet:")) {
    const said = betReason(reason.slice(4), ts, markets);
    return said.charAt(0).toUpperCase() + said.slice(1);
  }
  if (reason.trim() === "") return "–";
  return "Chat command !" + reason.replace(/^!/, "");
}

// The manual markets seen while the window is open, each with the time it
// was first seen (0: open when the window started), so that a stake on
// "1" still reads as the option the viewer chose once the market is gone.
const manualSeen: { id: string; at: number; options: readonly BetOption[] }[] = [];
const MANUAL_SEEN_MAX = 20;
export function noteManualMarkets(markets: readonly BetMarket[], at: number): void {
  for (const m of markets) {
    if (m.kind !== "manual" || manualSeen.some((x) => x.id === m.id && x.options.every((o, i) => o.label === m.options[i]?.label))) continue;
    manualSeen.push({ id: m.id, at, options: m.options });
  }
  if (manualSeen.length > MANUAL_SEEN_MAX) manualSeen.splice(0, manualSeen.length - MANUAL_SEEN_MAX);
}

/**
 * A stake's option in words, "bet on “Vitality”": the label of the option
 * the key names in a market shown, else, for the numbered options of a
 * manual bet, of the manual market that was open when the stake was made
 * (`ts`, Unix seconds), else the key itself.
 */
export function betReason(key: string, ts?: number, markets: readonly Pick<BetMarket, "options">[] = betState.value.markets): string {
  const quoted = (label: string) => "bet on \u201c" + label + "\u201d";
  const numbered = /^[0-9]+$/.test(key);
  if (numbered && ts !== undefined) {
    const seen = [...manualSeen].reverse().find((m) => m.at <= ts + 5);
    const label = seen?.options.find((o) => o.key === key)?.label;
    if (label) return quoted(label);
  }
  const label = markets.flatMap((m) => m.options).find((o) => o.key === key)?.label;
  if (label) return quoted(label);
  if (numbered) return "bet on choice " + key + " of a manual bet";
  return key ? quoted(key.charAt(0).toUpperCase() + key.slice(1)) : "bet";
}

/** What a grant by handle came to, in words. */
export function grantText(r: ViewerResolution, amount: number, currency: string): string {
  switch (r.status) {
    case "granted":
      return "Granted " + formatMoney(amount, currency) + " to " + (r.display || r.viewerKey) + " (" + platformName(r.platform) + "): balance " +
        formatMoney(r.balance, currency) + ".";
    case "invalid":
      return "That is not a chat handle: use letters, digits and underscores, at most 25 characters.";
    case "needsSeen":
      return "This Kick viewer isn't in the ledger yet: Kick viewers can be granted " + currency +
        " only once they have used a chat command while the bot was connected (a line that is no command does not count).";
    case "notConnected":
      return "Connect a Twitch account first (Streaming area): the handle is looked up on Twitch.";
    case "notFound":
      return "Twitch knows no user with that name. Check the spelling.";
    default:
      return "The grant failed. Try again in a moment.";
  }
}

/** The reads of the snapshot and the ledger: their failures for the views, with a retry. */
export const betRead = resource<BetState>(async () => {
  betState.value = await invoke("streaming_bet_state");
  noteManualMarkets(betState.value.markets, 0);
  return betState.value;
}, { eager: false });
export const ledgerRead = resource<LedgerRow[]>(async () => (ledger.value = await invoke("streaming_ledger_list")),
  { eager: false });

export function loadBetState(): Promise<void> {
  return betRead.load();
}

export function loadLedger(): Promise<void> {
  return ledgerRead.load();
}

export const startBetting = once(() => {
  listen("streaming:bet_state", (state) => {
    if (!state || !Array.isArray(state.markets)) return;
    betState.value = { markets: state.markets, results: Array.isArray(state.results) ? state.results : [] };
    noteManualMarkets(state.markets, Math.floor(Date.now() / 1000));
    betRead.set(betState.value);
    // A wager, a payout or a refund moved points: the ledger follows.
    void loadLedger();
  });
  void loadBetState();
  void loadLedger();
});
