// The stream panels of the OBS page: notifications and activity, raffles
// (the draw wheel and its winner, flash raffles), bets (the open markets,
// then the results), polls and predictions, and the leaderboard.
import { at, el, flash, num, str } from "./dom";
import type { BetMarketView } from "../../records";
import { formatMoney, plural } from "../../ui/format";

// An amount of the viewers' currency, counted: "1 gem", "50 gems".
const counted = (n: number, currency: string) => (currency ? formatMoney(n, currency) : String(n));
// The first 48 characters, as the program cuts an activity item's texts.
const cut = (text: string) => Array.from(text).slice(0, 48).join("");
// A viewer's name set apart from the text around it, so that a name written
// right to left keeps the line's order.
const name = (tag: string, text: string, cls = "") => {
  const e = el(tag, cls, text);
  e.dir = "auto";
  if (tag !== "bdi") e.style.unicodeBidi = "isolate";
  return e;
};
// One line of texts and elements.
const line = (cls: string, ...parts: (string | HTMLElement)[]) => {
  const e = el("div", cls);
  e.append(...parts);
  return e;
};

const TOAST_MS = 6000;
const RESULT_MS = 10000;
// A market that stops taking bets shows "Locked" this long, then leaves the
// stage until its result is shown.
const LOCKED_MS = 8000;
const MAX_TOASTS = 4;
// A notice and the activity item the program sends for the same happening
// (a paid effect, a redemption, a lens, an earning) come together: the
// second of the pair within this time draws no toast of its own.
const PAIR_MS = 3000;
// How long a raffle's winner waits for the wheel that may follow it.
const WHEEL_WAIT_MS = 400;
// The leaderboard's periods, first shown first, and how the title says each.
const BOARD_PERIOD: Record<string, string> = {
  earnersSession: " this session", earnersDaily: " in 24 hours", earnersWeekly: " in 7 days", earnersMonthly: " in 30 days",
  earnersAllTime: "",
};

export class Panels {
  private toasts: HTMLElement;
  private bets: HTMLElement;
  private raffle: HTMLElement;
  private poll: HTMLElement;
  private board: HTMLElement;
  // As the program writes them; each member is still read with care.
  private markets: BetMarketView[] = [];
  // When each locked market was first seen locked (0: already locked when
  // the page connected, so old news).
  private lockedSince = new Map<string, number>();
  private lockTimer = 0;
  private hideTimer = 0;
  private resultsSeen = new Set<string>();
  // Wheels drawn so far (a winner shown without a wheel waits for none).
  private drawsSeen = 0;
  // Toasts drawn lately that their twin from the other message may still
  // follow: what they say, from where, and when.
  private unpaired: { key: string; from: string; at: number }[] = [];

  constructor(root: HTMLElement) {
    this.toasts = root.appendChild(el("div", "toasts"));
    this.bets = root.appendChild(el("div", "bets"));
    this.raffle = root.appendChild(el("div", "raffle"));
    this.poll = root.appendChild(el("div", "poll"));
    this.board = root.appendChild(el("div", "leaderboard"));
  }

  clear() {
    for (const e of [this.toasts, this.bets, this.raffle, this.poll, this.board]) e.replaceChildren();
    this.markets = [];
    this.lockedSince.clear();
  }

  // One toast per happening: a message whose twin of the other kind was
  // drawn within PAIR_MS takes that toast as its own (each toast pairs once,
  // so the same effect fired twice still shows twice).
  private toast(from: string, user: string, what: string, amount: number, currency: string) {
    const now = Date.now();
    this.unpaired = this.unpaired.filter((u) => now - u.at < PAIR_MS);
    // The activity item cuts the viewer's name and the label to 48 characters.
    const key = [cut(user), cut(what), amount].join("\u0000");
    const twin = this.unpaired.findIndex((u) => u.key === key && u.from !== from);
    if (twin >= 0) {
      this.unpaired.splice(twin, 1);
      return;
    }
    this.unpaired.push({ key, from, at: now });
    while (this.toasts.children.length >= MAX_TOASTS) this.toasts.firstElementChild?.remove();
    const t = el("div", "toast " + from);
    t.append(name("b", user || "Qivo"), el("span", "", what + (amount ? " · " + counted(amount, currency) : "")));
    flash(this.toasts, t, TOAST_MS);
  }

  notify(p: unknown) {
    this.toast("notify", str(at(p, "user")), str(at(p, "label")), num(at(p, "amount")), str(at(p, "currency")));
  }

  activity(p: unknown) {
    this.toast("activity", str(at(p, "user")), str(at(p, "effect")), num(at(p, "price")), str(at(p, "currency")));
  }

  // --- bets ---
  // The open markets, and a market just locked for a while; a result
  // settled since the page connected is shown for a while (those of the
  // first snapshot are old news, as are markets locked before it).
  betState(p: unknown, first = false) {
    const markets = at(p, "markets");
    const all: BetMarketView[] = Array.isArray(markets) ? markets : [];
    const now = Date.now();
    const locked = new Map<string, number>();
    for (const m of all) {
      if (str(at(m, "phase")) !== "locked") continue;
      const id = str(at(m, "id"));
      locked.set(id, this.lockedSince.get(id) ?? (first ? 0 : now));
    }
    this.lockedSince = locked;
    this.markets = all;
    this.drawBets();
    const results = at(p, "results");
    const seen = new Set<string>();
    for (const r of Array.isArray(results) ? results : []) {
      const id = str(at(r, "id")) + "@" + str(at(r, "settledAt"));
      seen.add(id);
      if (!first && !this.resultsSeen.has(id)) this.betResult(r);
    }
    this.resultsSeen = seen;
  }

  // The markets on the stage now: the open ones and those locked less than
  // LOCKED_MS ago, at most three.
  private shownMarkets(): BetMarketView[] {
    const now = Date.now();
    return this.markets.filter((m) => {
      if (str(at(m, "phase")) !== "locked") return true;
      const since = this.lockedSince.get(str(at(m, "id"))) ?? 0;
      return since > 0 && now - since < LOCKED_MS;
    }).slice(0, 3);
  }

  private drawBets() {
    if (this.lockTimer) clearTimeout(this.lockTimer);
    this.lockTimer = 0;
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = 0;
    const keep = Array.from(this.bets.querySelectorAll(".bet-result"));
    this.bets.replaceChildren(...keep);
    const now = Date.now();
    let nextHide = Infinity;
    for (const since of this.lockedSince.values()) if (since > 0 && now - since < LOCKED_MS) nextHide = Math.min(nextHide, since + LOCKED_MS - now);
    if (nextHide !== Infinity) this.hideTimer = window.setTimeout(() => this.drawBets(), nextHide + 20);
    for (const m of this.shownMarkets()) {
      const card = el("div", "bet-market " + str(m.phase));
      card.dataset.id = str(m.id);
      card.appendChild(el("div", "bet-label", str(m.label)));
      const total = num(m.totalPool);
      const opts = el("div", "bet-options");
      for (const o of Array.isArray(m.options) ? m.options : []) {
        const row = el("div", "bet-option");
        const share = total > 0 ? num(o.total) / total : 0;
        const bar = el("i", "bet-bar");
        bar.style.width = Math.round(share * 100) + "%";
        row.append(bar, el("span", "bet-option-label", str(o.label)), el("b", "bet-pool", String(num(o.total))),
          el("small", "", plural(num(o.backers), "bet")));
        opts.appendChild(row);
      }
      card.appendChild(opts);
      const lockAt = num(m.lockAt, 0);
      let foot = m.phase === "locked" ? "Locked" : "Pool " + total;
      if (m.phase !== "locked" && lockAt) {
        const left = Math.max(0, Math.ceil(lockAt - Date.now() / 1000));
        foot = "Pool " + total + " · locks in " + left + "s";
        if (left > 0) this.lockTimer = window.setTimeout(() => this.drawBets(), 1000);
      }
      card.appendChild(el("div", "bet-foot", foot));
      this.bets.appendChild(card);
    }
  }

  // A settled market as the chats were told it; in words of its own when
  // no chat was.
  private betResult(p: unknown) {
    const card = el("div", "bet-result");
    card.appendChild(el("div", "bet-label", str(at(p, "label"))));
    const winners = num(at(p, "winners"));
    const said = str(at(p, "announced")).trim();
    card.appendChild(el("div", "bet-winner", said || (at(p, "voided") ? "Void — stakes returned"
      : str(at(p, "winnerLabel")) + " wins — " + (winners === 0 ? "nobody backed it, so nobody won"
        : plural(winners, "winner") + (str(at(p, "payoutModel")) === "fixed" ? " earned " : " split ") + num(at(p, "payout"))))));
    flash(this.bets, card, RESULT_MS);
  }

  // --- raffles ---
  raffleDraw(p: unknown) {
    const pool = (Array.isArray(at(p, "pool")) ? (at(p, "pool") as unknown[]) : []).slice(0, 24);
    const spin = Math.min(20000, Math.max(500, num(at(p, "spinMs"), 5000)));
    const winner = str(at(p, "winner", "display"));
    this.drawsSeen++;
    this.raffle.replaceChildren();
    const box = el("div", "raffle-draw");
    box.appendChild(el("div", "raffle-title", str(at(p, "kind")) === "flash" ? "Flash raffle" : "Raffle"));
    const wheel = el("div", "wheel");
    const n = Math.max(1, pool.length);
    const colors = ["#22d3ee", "#f59e0b", "#a78bfa", "#34d399", "#f472b6", "#60a5fa"];
    const stops: string[] = [];
    pool.forEach((_, i) => stops.push(colors[i % colors.length] + " " + (i * 360) / n + "deg " + ((i + 1) * 360) / n + "deg"));
    wheel.style.background = stops.length ? "conic-gradient(" + stops.join(",") + ")" : "#22d3ee";
    pool.forEach((entry, i) => {
      const slice = name("span", str(at(entry, "display")), "wheel-name");
      slice.style.transform = "rotate(" + ((i + 0.5) * 360) / n + "deg) translateY(-120px)";
      wheel.appendChild(slice);
    });
    // The winner is first: the wheel stops with its slice under the pointer.
    const turns = 5 * 360 - (0.5 * 360) / n;
    wheel.animate([{ transform: "rotate(0deg)" }, { transform: "rotate(" + turns + "deg)" }],
      { duration: spin, easing: "cubic-bezier(.15,.7,.2,1)", fill: "forwards" });
    box.append(el("div", "wheel-pointer", "▼"), wheel);
    this.raffle.appendChild(box);
    setTimeout(() => {
      if (!box.isConnected) return;
      box.appendChild(line("raffle-winner", name("bdi", winner), " wins " + counted(num(at(p, "winner", "amount")), str(at(p, "winner", "currency")))));
      setTimeout(() => box.remove(), RESULT_MS);
    }, spin);
  }

  raffleWinner(p: unknown) {
    // The program sends the winner first and the wheel, when it spins one,
    // right after: the winner waits a moment so that the wheel, which shows
    // it when it stops, is not given away.
    const drawn = this.drawsSeen;
    setTimeout(() => {
      if (this.drawsSeen !== drawn || this.raffle.querySelector(".raffle-draw")) return;
      const box = el("div", "raffle-draw");
      box.append(el("div", "raffle-title", "Raffle"),
        line("raffle-winner", name("bdi", str(at(p, "display"))), " wins " + counted(num(at(p, "amount")), str(at(p, "currency")))));
      this.raffle.replaceChildren(box);
      setTimeout(() => box.remove(), RESULT_MS);
    }, WHEEL_WAIT_MS);
  }

  // The open flash raffle: the word to type, the prize and who entered,
  // until it closes (its closing message carries a closing time that has
  // passed).
  flashRaffle(p: unknown) {
    const keyword = str(at(p, "keyword"));
    const entrants = num(at(p, "entrants"));
    const amount = num(at(p, "amount"));
    const left = num(at(p, "closesAtMs")) - Date.now();
    this.raffle.querySelector(".flash-raffle")?.remove();
    if (!keyword || left <= 0) return;
    const box = el("div", "flash-raffle");
    box.append(el("b", "", "Flash raffle"), el("span", "", "Type !" + keyword + (amount ? " to win " + counted(amount, str(at(p, "currency"))) : "") +
      (entrants ? " \u00b7 " + entrants + " in" : "")));
    this.raffle.appendChild(box);
    setTimeout(() => box.remove(), Math.min(300000, left));
  }

  // --- polls and predictions ---
  pollOrPrediction(kind: string, p: unknown) {
    this.poll.replaceChildren();
    if (!p || typeof p !== "object" || at(p, "active") === false) return;
    const title = str(at(p, "title")) || str(at(p, "question"));
    if (!title) return;
    const box = el("div", "poll-box " + kind);
    box.appendChild(el("div", "poll-title", (kind === "poll" ? "Poll: " : "Prediction: ") + title));
    const items = (at(p, "outcomes") || at(p, "choices") || at(p, "options")) as unknown;
    for (const o of Array.isArray(items) ? items.slice(0, 10) : []) {
      const votes = num(at(o, "votes"), num(at(o, "points"), -1));
      box.appendChild(el("div", "poll-option", (typeof o === "string" ? o : str(at(o, "title")) || str(at(o, "label"))) + (votes >= 0 ? " — " + votes : "")));
    }
    if (at(p, "locked")) box.appendChild(el("div", "poll-foot", "Locked"));
    this.poll.appendChild(box);
  }

  // --- leaderboard ---
  leaderboard(p: unknown) {
    this.board.replaceChildren();
    if (!p || typeof p !== "object") return;
    const order = Object.keys(BOARD_PERIOD);
    const key = order.find((k) => Array.isArray(at(p, k)) && (at(p, k) as unknown[]).length) ||
      Object.keys(p).find((k) => k.startsWith("earners") && Array.isArray(at(p, k)) && (at(p, k) as unknown[]).length);
    if (!key) return;
    const box = el("div", "board-box");
    // The board ranks what viewers earned in the period (winnings and
    // grants, not coins given back), not what they hold.
    box.appendChild(el("div", "board-title", "Most " + (str(at(p, "currencyName")) || "coins") + " earned" + (BOARD_PERIOD[key] ?? "")));
    const rows = (at(p, key) as unknown[]).slice(0, 5);
    rows.forEach((row, i) =>
      box.appendChild(line("board-row", i + 1 + ". ", name("bdi", boardName(rows, i)), " — " + num(at(row, "amount")))));
    this.board.appendChild(box);
  }
}

// A board row's name, with its platform added when another row goes by the
// same name on the other platform, so that the two are told apart.
function boardName(rows: unknown[], i: number): string {
  const display = str(at(rows[i], "display"));
  const platform = str(at(rows[i], "platform"));
  const folded = display.toLocaleLowerCase();
  const shared = rows.some((o, j) => j !== i && str(at(o, "platform")) !== platform &&
    str(at(o, "display")).toLocaleLowerCase() === folded);
  return shared ? display + (platform === "kick" ? " (Kick)" : " (Twitch)") : display;
}
