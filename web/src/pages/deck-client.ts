// The deck page a phone or tablet opens: it keeps its own device id and name,
// connects to the program with the page's token, waits for the user's
// approval, then shows the deck's pages with their live faces and sends the
// presses of its buttons. Everything the program or the user typed is put
// into the page as text, never as markup.
import { deckPages, drawDeckFaces, drawDeckPage, flashPress, isObject, liveText } from "./deck_pages";

const ID_KEY = "qivo.deck.device";
const NAME_KEY = "qivo.deck.name";

const token = new URLSearchParams(location.search).get("token") || "";
const scheme = location.protocol === "https:" ? "wss" : "ws";
const byId = (id: string) => document.getElementById(id) as HTMLElement;
const el = {
  state: byId("state"),
  game: byId("game"),
  viewers: byId("viewers"),
  rename: byId("rename"),
  pages: byId("pages"),
  grid: byId("grid"),
  note: byId("note"),
  result: byId("result"),
};

// --- the device's own id and name ------------------------------------------
function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Private browsing: kept for this page only.
  }
}
function newDeviceId() {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return "dev_" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
function guessedName() {
  const ua = navigator.userAgent || "";
  for (const [pattern, name] of <[RegExp, string][]>[[/iPad/, "iPad"], [/iPhone/, "iPhone"], [/Android/, "Android device"],
    [/Mac OS X/, "Mac"], [/Windows/, "Windows PC"], [/Linux/, "Linux device"]])
    if (pattern.test(ua)) return name;
  return "Device";
}

let deviceId: string = stored(ID_KEY) ?? "";
if (!/^dev_[0-9a-f]{12}$/.test(deviceId)) {
  deviceId = newDeviceId();
  store(ID_KEY, deviceId);
}
let name = (stored(NAME_KEY) || "").trim();
if (!name) {
  name = guessedName();
  store(NAME_KEY, name);
}

// --- what the program told us -----------------------------------------------
let ws: WebSocket | null = null;
let open = false;
let delay = 1000;
let retryTimer: number | null = null;
let approved = false;
let layout: unknown = null;
let live: Record<string, unknown> = {};
let viewers: unknown = null;
let gameConnected = false;
let pageId: string | null = null;
let resultTimer: number | undefined;

// --- drawing ----------------------------------------------------------------
function showState() {
  let text: string, cls = "";
  if (!open) {
    text = retryTimer ? "disconnected — retrying in " + Math.round(delay / 1000) + " s" : "connecting…";
  } else if (!approved) {
    text = "waiting for approval";
    cls = "waiting";
  } else if (!isObject(layout)) {
    text = "connected";
  } else if (layout.enabled !== true) {
    text = "deck switched off";
    cls = "off";
  } else {
    text = "connected";
  }
  el.state.textContent = text;
  el.state.className = cls;
  el.rename.textContent = name;
  el.game.textContent = "Game: " + (liveText(live, "game") || (gameConnected ? "connected" : "not connected"));
}

function showViewers() {
  const parts: string[] = [];
  if (isObject(viewers)) {
    for (const [key, label] of <[string, string][]>[["twitch", "Twitch"], ["kick", "Kick"]]) {
      const p = viewers[key];
      if (!isObject(p) || !p.connected) continue;
      if (!p.live) parts.push(label + " offline");
      else parts.push(label + " " + (typeof p.count === "number" ? p.count : "–") + " viewers");
    }
  }
  el.viewers.textContent = parts.join(" · ");
}

function showDeck() {
  el.pages.replaceChildren();
  el.grid.replaceChildren();
  el.note.textContent = "";
  if (!open || !approved) {
    if (open) el.note.textContent = "Approve “" + name + "” in Qivo on the computer to use the deck.";
    return;
  }
  if (!isObject(layout)) {
    el.note.textContent = "No deck layout yet: make one in Qivo on the computer.";
    return;
  }
  if (layout.enabled !== true) {
    el.note.textContent = "The deck is switched off in Qivo on the computer.";
    return;
  }
  const page = drawDeckPage({ pages: el.pages, grid: el.grid }, layout, pageId, live, {
    pick: (id) => {
      pageId = id;
      showDeck();
    },
    press: press,
  });
  if (!page) {
    el.note.textContent = "The deck has no pages yet.";
    return;
  }
  pageId = page.id;
}

function showFaces() {
  drawDeckFaces(el.grid, live);
  showState();
}

function showResult(payload: unknown) {
  if (!isObject(payload)) return;
  const page = deckPages(layout).find((p) => p.id === payload.pageId);
  const slot: unknown = page && Array.isArray(page.slots) ? page.slots[payload.slotIndex] : null;
  const label = isObject(slot) && typeof slot.label === "string" && slot.label !== "" ? slot.label : "button";
  let text = (payload.ok ? "✓ " : "✗ ") + label;
  if (payload.reason === "unapproved") text += " — this device is not approved";
  else if (!payload.ok) text += " — it did not run";
  el.result.textContent = text;
  if (page && page.id === pageId) flashPress(el.grid, Number(payload.slotIndex), !!payload.ok);
  clearTimeout(resultTimer);
  resultTimer = window.setTimeout(() => (el.result.textContent = ""), 4000);
}

function showAll() {
  showState();
  showViewers();
  showDeck();
}

// --- the connection ---------------------------------------------------------
function send(message: unknown) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return false;
  ws.send(JSON.stringify(message));
  return true;
}
function press(page: string, slotIndex: number) {
  send({ t: "press", pageId: page, slotIndex: slotIndex });
}

function parsed(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function handle(msg: unknown) {
  if (!isObject(msg)) return;
  const payload = msg.payload;
  switch (msg.type) {
    case "snapshot":
      if (!isObject(payload)) return;
      delay = 1000;
      approved = !!payload.approved;
      layout = approved ? payload.config : null;
      gameConnected = !!payload.connected;
      viewers = payload.viewers;
      showAll();
      break;
    case "approval":
      approved = !!(isObject(payload) && payload.approved);
      if (!approved) layout = null;
      showAll();
      break;
    case "config":
      layout = payload;
      showAll();
      break;
    case "live":
      live = isObject(payload) ? payload : {};
      showFaces();
      break;
    case "viewers":
      viewers = payload;
      showViewers();
      break;
    case "press_result":
      showResult(payload);
      break;
  }
}

function connect() {
  retryTimer = null;
  const url = scheme + "://" + location.host + "/deck/ws?token=" + encodeURIComponent(token) + "&device=" +
    encodeURIComponent(deviceId) + "&name=" + encodeURIComponent(name);
  const socket = new WebSocket(url);
  ws = socket;
  socket.onopen = () => {
    if (ws !== socket) return;
    open = true;
    showAll();
  };
  socket.onmessage = (ev) => {
    if (ws === socket && typeof ev.data === "string") handle(parsed(ev.data));
  };
  socket.onclose = () => {
    if (ws !== socket) return;
    ws = null;
    open = false;
    approved = false;
    retryTimer = window.setTimeout(connect, delay);
    showAll();
    delay = Math.min(delay * 2, 30000);
  };
  socket.onerror = () => socket.close();
}

// A new name takes effect on a new connection.
el.rename.addEventListener("click", () => {
  const given = window.prompt("Name of this device", name);
  if (given === null || given.trim() === "" || given.trim() === name) return;
  name = given.trim();
  store(NAME_KEY, name);
  delay = 1000;
  if (retryTimer !== null) clearTimeout(retryTimer);
  if (ws) {
    const old = ws;
    ws = null;
    old.close();
  }
  open = false;
  connect();
  showAll();
});

Object.assign(window, { qivoDeckPage: {
  state: () => ({ deviceId: deviceId, name: name, open: open, approved: approved, pageId: pageId }),
} });
showAll();
connect();
