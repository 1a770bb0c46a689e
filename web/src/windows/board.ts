// The board window over the game: both teams' score, the round and the
// player's match stats, from the game's posts.
import { listen } from "../bridge";
import { at, el, num, roundNumber, scoreLine, str } from "../pages/obs/dom";

function draw(root: HTMLElement, state: unknown) {
  root.replaceChildren();
  const map = at(state, "map");
  if (!map) return;
  const head = el("div", "board-head");
  head.style.cssText = "display:flex;gap:1.2em;justify-content:center";
  head.append(el("span", "board-map", str(at(map, "name"))),
    el("span", "board-score", scoreLine(num(at(map, "team_ct", "score")), num(at(map, "team_t", "score")), at(state, "player", "team"))),
    el("span", "board-round", "Round " + roundNumber(num(at(map, "round")), at(map, "phase"), at(state, "round", "phase"))));
  root.appendChild(head);
  const stats = at(state, "player", "match_stats");
  if (stats) {
    const row = el("div", "board-stats");
    row.textContent = [str(at(state, "player", "name")), "K " + num(at(stats, "kills")), "A " + num(at(stats, "assists")),
      "D " + num(at(stats, "deaths")), "MVP " + num(at(stats, "mvps")), "Score " + num(at(stats, "score"))].join("  ·  ");
    root.appendChild(row);
  }
}

export function startBoardWindow(): void {
  document.body.style.background = "transparent";
  const root = document.body.appendChild(el("div", ""));
  root.id = "board";
  root.style.cssText = "position:fixed;top:2vh;left:50%;transform:translateX(-50%);padding:1vh 2vw;border-radius:10px;" +
    "background:#07131bdd;color:#eaf6fb;font:600 clamp(14px,1.6vw,40px)/1.4 system-ui,sans-serif;text-align:center";
  listen("gsi:state", (state) => draw(root, state));
}
