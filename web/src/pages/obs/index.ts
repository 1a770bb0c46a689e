// The OBS source page: connects to the overlay hub's socket with its own
// token and draws, on a transparent 1920×1080 stage scaled to the source,
// the HUD of the live game, the effects, notifications, raffles, bets,
// polls, the leaderboard and the GIF plays. It shows no status of its own:
// while the program cannot be reached it draws nothing, and it reconnects
// after every close.
import { create } from "../../gif/giphy_layer";
import { at, el, str } from "./dom";
import { Effects } from "./effects";
import { Hud } from "./hud";
import { Panels } from "./panels";

const WIDTH = 1920;
const HEIGHT = 1080;

const token = new URLSearchParams(location.search).get("token") || "";
const scheme = location.protocol === "https:" ? "wss" : "ws";
const url = scheme + "://" + location.host + "/obs/ws?token=" + encodeURIComponent(token);

const stage = document.getElementById("stage") as HTMLElement;
const canvas = stage.appendChild(document.createElement("canvas"));
canvas.className = "effects";
canvas.width = WIDTH;
canvas.height = HEIGHT;
const hud = new Hud(stage.appendChild(el("div", "hud")));
const panels = new Panels(stage.appendChild(el("div", "panels")));
const effects = new Effects(canvas);
const layer = create(document.getElementById("gifs"));

let connected = false;
// A snapshot arrived on this connection (the program subscribes the page
// to its broadcasts right after sending it).
let ready = false;
let giphyOnObs = false; // until the snapshot says otherwise
let effectsOnObs = false;
let delay = 1000;

function fit() {
  const scale = Math.min(innerWidth / WIDTH, innerHeight / HEIGHT) || 1;
  stage.style.transform = "scale(" + scale + ")";
  stage.style.left = (innerWidth - WIDTH * scale) / 2 + "px";
  stage.style.top = (innerHeight - HEIGHT * scale) / 2 + "px";
}
addEventListener("resize", fit);
fit();

interface Message {
  type?: unknown;
  payload?: unknown;
}

function handle(msg: Message) {
  const p = msg.payload;
  switch (msg.type) {
    case "snapshot":
      ready = true;
      giphyOnObs = !!at(p, "giphyOnObs");
      effectsOnObs = !!at(p, "effectsOnObs");
      hud.setLayout(at(p, "hud"));
      hud.setState(at(p, "gsiState"));
      hud.setConnected(!!at(p, "gsiConnected"));
      panels.betState(at(p, "betState"), true);
      panels.leaderboard(at(p, "leaderboardState"));
      break;
    case "gsi_state": hud.setState(p); break;
    case "gsi_round": hud.round(str(at(p, "phase"))); break;
    case "gsi_kill": hud.kill(p); break;
    case "gsi_bomb": hud.bomb(str(at(p, "state"))); break;
    case "gsi_connection": hud.setConnected(str(at(p, "status")) === "connected"); break;
    case "hud":
    case "hud_data": hud.setLayout(p); break;
    case "effect":
    case "effect_play": if (effectsOnObs) effects.play(p); break;
    case "effect_clear": effects.clear(); break;
    case "effects_status": if (at(p, "suspended")) effects.clear(); break;
    case "effects_enabled":
      effectsOnObs = !!at(p, "enabled");
      if (!effectsOnObs) effects.clear();
      break;
    case "notify": panels.notify(p); break;
    case "activity": panels.activity(p); break;
    case "raffle_draw": panels.raffleDraw(p); break;
    case "raffle_winner": panels.raffleWinner(p); break;
    case "raffle_flash": panels.flashRaffle(p); break;
    case "bet_state": panels.betState(p); break;
    case "poll": panels.pollOrPrediction("poll", p); break;
    case "prediction":
    case "predictions": panels.pollOrPrediction("prediction", p); break;
    case "leaderboard": panels.leaderboard(p); break;
    case "giphy_enabled": giphyOnObs = !!at(p, "enabled"); break;
    case "giphy_play": if (giphyOnObs) layer.play(p); break;
  }
}

// Nothing stays on the source while the program is gone.
function blank() {
  hud.clear();
  effects.clear();
  panels.clear();
  document.getElementById("gifs")?.replaceChildren();
}

function connect() {
  const ws = new WebSocket(url);
  ws.onopen = () => {
    connected = true;
    delay = 1000;
  };
  ws.onmessage = (ev) => {
    let msg: Message | null = null;
    try {
      msg = JSON.parse(String(ev.data)) as Message;
    } catch {
      // Not a message of the program's: skipped.
      return;
    }
    if (msg && typeof msg === "object") handle(msg);
  };
  ws.onclose = () => {
    connected = false;
    ready = false;
    blank();
    setTimeout(connect, delay);
    delay = Math.min(delay * 2, 30000);
  };
  ws.onerror = () => ws.close();
}

Object.assign(window, { qivoObsPage: {
  state: () => ({ giphyOnObs, effectsOnObs, connected, ready, effects: effects.count }),
  frameTimes: () => effects.frameTimes.slice(),
  frameGaps: () => effects.frameGaps.slice(),
} });
connect();
