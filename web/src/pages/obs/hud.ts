// The HUD of the live game: map, score, round, side, the player's health,
// armour, money and kills this round, the bomb timer while planted and the
// feed of the player's kills; laid out as the stored HUD settings say.
import { at, el, num, roundNumber, str } from "./dom";

const BOMB_SECONDS = 40;
const FEED_MAX = 5;

// The HUD settings: where it sits, its scale, and the parts shown.
export interface HudLayout {
  anchor: string;
  scale: number;
  show: Record<string, boolean>;
}

const ANCHORS = ["top-left", "top", "top-right", "bottom-left", "bottom", "bottom-right"];
const PARTS = ["map", "score", "round", "side", "health", "armor", "money", "kills", "bomb", "feed"];

export function readLayout(stored: unknown): HudLayout {
  const layout: HudLayout = { anchor: "top", scale: 1, show: {} };
  for (const p of PARTS) layout.show[p] = true;
  if (!stored || typeof stored !== "object") return layout;
  const anchor = str(at(stored, "anchor"));
  if (ANCHORS.includes(anchor)) layout.anchor = anchor;
  const scale = num(at(stored, "scale"), 1);
  if (scale >= 0.25 && scale <= 4) layout.scale = scale;
  const show = at(stored, "show");
  if (show && typeof show === "object")
    for (const p of PARTS) { const v = at(show, p); if (typeof v === "boolean") layout.show[p] = v; }
  return layout;
}

export class Hud {
  private root: HTMLElement;
  private state: unknown = {};
  private connected = false;
  private layout = readLayout(null);
  private bombAt = 0;
  private feed: { text: string; headshot: boolean }[] = [];
  private timer = 0;

  constructor(root: HTMLElement) {
    this.root = root;
  }

  setLayout(stored: unknown) {
    this.layout = readLayout(stored);
    this.draw();
  }
  setConnected(on: boolean) {
    this.connected = on;
    if (!on) this.bombAt = 0;
    this.draw();
  }
  setState(state: unknown) {
    this.state = state && typeof state === "object" ? state : {};
    const bomb = str(at(this.state, "round", "bomb"));
    if (bomb !== "planted") this.bombAt = 0;
    else if (!this.bombAt) this.bombAt = Date.now();
    this.draw();
  }
  round(phase: string) {
    if (phase === "freezetime") this.feed = [];
    if (phase !== "live") this.bombAt = 0;
    this.draw();
  }
  bomb(state: string) {
    this.bombAt = state === "planted" ? Date.now() : 0;
    this.draw();
  }
  kill(payload: unknown) {
    const name = str(at(this.state, "player", "name")) || "You";
    const weapon = activeWeapon(this.state);
    const n = num(at(payload, "roundKills"), 0);
    const text = name + (weapon ? " [" + weapon + "]" : "") + (n > 1 ? " ×" + n : "");
    this.feed.push({ text, headshot: !!at(payload, "headshot") });
    if (this.feed.length > FEED_MAX) this.feed.splice(0, this.feed.length - FEED_MAX);
    this.draw();
  }
  clear() {
    this.connected = false;
    this.feed = [];
    this.bombAt = 0;
    this.draw();
  }

  private bombLeft(): number {
    return this.bombAt ? Math.max(0, BOMB_SECONDS - (Date.now() - this.bombAt) / 1000) : 0;
  }

  draw() {
    const root = this.root;
    root.replaceChildren();
    if (this.timer) {
      clearTimeout(this.timer);
      this.timer = 0;
    }
    const map = at(this.state, "map");
    if (!this.connected || !map) {
      root.hidden = true;
      return;
    }
    root.hidden = false;
    const { show } = this.layout;
    root.className = "hud hud-" + this.layout.anchor;
    root.style.transform = "scale(" + this.layout.scale + ")";
    const s = this.state;
    const top = el("div", "hud-bar");
    if (show.map) top.appendChild(el("span", "hud-map", str(at(s, "map", "name")).replace(/^de_/, "")));
    if (show.score) {
      const ct = el("span", "hud-score");
      ct.append(el("b", "ct", String(num(at(s, "map", "team_ct", "score")))), el("span", "", ":"),
        el("b", "t", String(num(at(s, "map", "team_t", "score")))));
      top.appendChild(ct);
    }
    if (show.round) top.appendChild(el("span", "hud-round", "Round " + roundNumber(num(at(s, "map", "round")), at(s, "map", "phase"), at(s, "round", "phase"))));
    const team = str(at(s, "player", "team"));
    if (show.side && team) top.appendChild(el("span", "hud-side " + team.toLowerCase(), team));
    root.appendChild(top);

    const player = el("div", "hud-player");
    const ps = at(s, "player", "state");
    if (ps) {
      if (show.health) player.appendChild(stat("hud-health", "HP", num(at(ps, "health"))));
      if (show.armor) player.appendChild(stat("hud-armor", "AR", num(at(ps, "armor"))));
      if (show.money) player.appendChild(stat("hud-money", "$", num(at(ps, "money"))));
      if (show.kills) player.appendChild(stat("hud-kills", "K", num(at(ps, "round_kills"))));
      root.appendChild(player);
    }
    const left = this.bombLeft();
    if (show.bomb && left > 0) {
      root.appendChild(el("div", "hud-bomb", "BOMB " + left.toFixed(1)));
      this.timer = window.setTimeout(() => this.draw(), 100);
    }
    if (show.feed && this.feed.length) {
      const feed = el("div", "hud-feed");
      for (const k of this.feed) feed.appendChild(el("div", "kill" + (k.headshot ? " hs" : ""), k.text + (k.headshot ? " ◎" : "")));
      root.appendChild(feed);
    }
  }
}

function stat(cls: string, label: string, value: number): HTMLElement {
  const e = el("span", "hud-stat " + cls);
  e.append(el("i", "", label), el("b", "", String(value)));
  return e;
}

function activeWeapon(state: unknown): string {
  const weapons = at(state, "player", "weapons");
  if (!weapons || typeof weapons !== "object") return "";
  for (const w of Object.values(weapons as Record<string, unknown>))
    if (str(at(w, "state")) === "active") return str(at(w, "name")).replace(/^weapon_/, "");
  return "";
}
