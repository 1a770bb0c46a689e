// The OBS source page: connects to the overlay hub's socket with its own
// token, draws the GIF plays while GIFs are on for OBS, and reconnects after
// every close.
import { create } from "../gif/giphy_layer";

const token = new URLSearchParams(location.search).get("token") || "";
const scheme = location.protocol === "https:" ? "wss" : "ws";
const url = scheme + "://" + location.host + "/obs/ws?token=" + encodeURIComponent(token);
const status = document.getElementById("status") as HTMLElement;
const state = document.getElementById("state") as HTMLElement;
const layer = create(document.getElementById("gifs"));
let giphyOnObs = false; // until the snapshot says otherwise
let delay = 1000;

interface Message {
  type?: unknown;
  payload?: any;
}

function handle(msg: Message | null) {
  if (!msg || typeof msg !== "object") return;
  const payload = msg.payload;
  if (msg.type === "snapshot") {
    giphyOnObs = !!(payload && payload.giphyOnObs);
  } else if (msg.type === "giphy_enabled") {
    giphyOnObs = !!(payload && payload.enabled);
  } else if (msg.type === "giphy_play") {
    if (giphyOnObs) layer.play(payload);
  }
}

function connect() {
  const ws = new WebSocket(url);
  ws.onopen = () => {
    state.textContent = "connected";
    status.className = "connected";
    delay = 1000;
  };
  ws.onmessage = (ev) => {
    let msg: Message | null;
    try {
      msg = JSON.parse(String(ev.data)) as Message;
    } catch {
      return;
    }
    handle(msg);
  };
  ws.onclose = () => {
    state.textContent = "disconnected — retrying";
    status.className = "";
    setTimeout(connect, delay);
    delay = Math.min(delay * 2, 30000);
  };
  ws.onerror = () => ws.close();
}

(window as unknown as { qivoObsPage: unknown }).qivoObsPage = {
  state: () => ({ giphyOnObs: giphyOnObs, connected: status.className === "connected" }),
};
connect();
