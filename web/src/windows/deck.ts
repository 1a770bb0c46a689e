// The deck window over the game: the first page of the user's deck layout
// as buttons with their live faces; a click runs the button's action as the
// phone's press does, clicking away dismisses the window, and a control
// opens the main window.
import { invoke, invokeNamed, listen } from "../bridge";
import { errorText } from "../errors";
import { deckLiveOfState, deckPages, deckSize, isObject } from "../main/deck/service";
import { el, str } from "../pages/obs/dom";

let live: Record<string, unknown> = {};
let layout: unknown = null;
let grid: HTMLElement;

function face(slot: Record<string, unknown>): string {
  const key = str(slot["liveKey"]);
  const value = key ? live[key] : undefined;
  return value === undefined ? "" : String(value);
}

function draw() {
  grid.replaceChildren();
  const page = deckPages(layout)[0];
  if (!page || !Array.isArray(page["slots"])) {
    grid.appendChild(el("p", "deck-empty", "No deck buttons yet — set them up in the Deck area."));
    return;
  }
  const columns = deckSize(isObject(layout) ? layout["columns"] : 4, 4);
  grid.style.gridTemplateColumns = "repeat(" + columns + ", 1fr)";
  page["slots"].forEach((slot: unknown, i: number) => {
    const b = el("button", "deck-button") as HTMLButtonElement;
    b.dataset.slot = String(i);
    if (!isObject(slot)) {
      b.disabled = true;
      grid.appendChild(b);
      return;
    }
    b.append(el("span", "deck-label", str(slot["label"])), el("b", "deck-face", face(slot)));
    const action = slot["action"];
    if (!isObject(action) || typeof action["command"] !== "string") b.disabled = true;
    else
      b.onclick = () => {
        b.classList.add("pressed");
        invokeNamed(action["command"] as string, isObject(action["args"]) ? action["args"] : {})
          .then(() => b.classList.remove("failed"), (e) => {
            b.classList.add("failed");
            b.title = errorText(e);
          })
          .finally(() => setTimeout(() => b.classList.remove("pressed"), 150));
      };
    grid.appendChild(b);
  });
}

async function load() {
  try {
    layout = await invoke("store_get", { key: "deck" });
  } catch {
    layout = null;
  }
  draw();
}

export function startDeckWindow(): void {
  const style = document.head.appendChild(document.createElement("style"));
  style.textContent = "body{margin:0;background:#07131bf2;color:#eaf6fb;font:600 15px/1.3 system-ui,sans-serif}" +
    "#deck-grid{display:grid;gap:8px;padding:10px}.deck-button{min-height:64px;border-radius:10px;border:1px solid #22d3ee55;" +
    "background:#0b2230;color:inherit;font:inherit;display:flex;flex-direction:column;align-items:center;justify-content:center;" +
    "overflow-wrap:anywhere}.deck-button:focus-visible{outline:2px solid #22d3ee}.deck-button.pressed{background:#22d3ee;color:#06121a}" +
    ".deck-button.failed{border-color:#ff5c5c}.deck-face{font-size:20px}#deck-bar{display:flex;justify-content:flex-end;padding:6px 10px 0}" +
    "#deck-bar button{font:inherit;background:none;color:#9fd8ea;border:1px solid #22d3ee55;border-radius:8px;padding:4px 10px}";
  const bar = document.body.appendChild(el("div", ""));
  bar.id = "deck-bar";
  const open = bar.appendChild(el("button", "", "Open Qivo")) as HTMLButtonElement;
  open.id = "deck-open-main";
  open.onclick = () => void invoke("show_main").catch(() => {});
  grid = document.body.appendChild(el("div", ""));
  grid.id = "deck-grid";
  listen("gsi:state", (state) => {
    live = { ...live, ...Object.fromEntries(Object.entries(deckLiveOfState(state)).filter(([, v]) => v !== undefined)) };
    draw();
  });
  // Clicking away: the window loses the focus.
  addEventListener("blur", () => void invoke("dismiss_deck").catch(() => {}));
  addEventListener("focus", () => void load());
  void load();
}
