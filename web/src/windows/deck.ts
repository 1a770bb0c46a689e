// The deck window over the game: the user's deck layout as the phone's deck
// page shows it, every page with the tabs to move between them and each
// button with its live face; a click runs the button's action as a device's
// press does, clicking away dismisses the window, and a control opens the
// main window.
import { invoke } from "../bridge";
import { failureNode } from "../ui/failure_dom";
import { followDeckLive, isObject, runDeckAction } from "../main/deck/service";
import { startLink } from "../main/game/link";
import { startLive } from "../main/game/live";
import { deckSize, drawDeckFaces, drawDeckPage, flashPress, mergedLive } from "../pages/deck_pages";
import { el } from "../pages/obs/dom";

let live: Record<string, unknown> = {};
let layout: unknown = null;
let pageId: unknown = null;
/** Why the stored layout could not be read; undefined once it was. */
let unread: unknown = undefined;
/** The last failure of the window's own steps (a button, opening Qivo), shown under the buttons. */
let stepFailure: HTMLElement | null = null;
let pages: HTMLElement;
let grid: HTMLElement;
let note: HTMLElement;

function draw() {
  note.replaceChildren();
  pages.replaceChildren();
  grid.replaceChildren();
  if (unread !== undefined) {
    note.appendChild(failureNode(unread, () => void load(), "The deck layout could not be read."));
    return;
  }
  if (stepFailure) note.appendChild(stepFailure);
  if (!isObject(layout)) {
    note.textContent = "No deck buttons yet — set them up in the Deck area of Qivo.";
    return;
  }
  if (layout["enabled"] !== true) {
    note.textContent = "The deck is switched off — switch it on in the Deck area of Qivo.";
    return;
  }
  const page = drawDeckPage({ pages, grid }, layout, pageId, live, {
    pick: (id) => {
      pageId = id;
      draw();
    },
    press: (id, slotIndex) => {
      const shown = layout;
      void runDeckAction(shown, id, slotIndex, told).then((ok) => {
        if (layout === shown && pageId === id) flashPress(grid, slotIndex, ok);
      });
    },
  });
  if (!page) {
    note.textContent = "The deck has no pages yet — add one in the Deck area of Qivo.";
    return;
  }
  pageId = page["id"];
}

// The window's size for the layout's grid (the bar above, buttons of at
// least 104 × 64 CSS pixels, the note below), set once per grid size; the
// window stays where it is, or takes the default place above the screen's
// lower edge when it has none yet.
let fittedGrid: string | null = null;
async function fit() {
  const l = isObject(layout) ? layout : {};
  const columns = deckSize(l["columns"], 4);
  const rows = deckSize(l["rows"], 3);
  const grid = columns + "x" + rows;
  if (grid === fittedGrid) return;
  fittedGrid = grid;
  let x = -1;
  let y = -1;
  try {
    const [px, py] = await invoke("get_deck_position");
    if (px !== null && py !== null) [x, y] = [px, py];
  } catch {
    // No position known: the default place.
  }
  const width = 20 + columns * 104 + (columns - 1) * 8;
  const height = 40 + 20 + rows * 64 + (rows - 1) * 8 + 28;
  await invoke("set_deck_bounds", { width, height, x, y }).catch((e) => told("The deck window could not be sized for its buttons.", e));
}

// The stored layout, drawn again only when it changed: a redraw while the
// user clicks would swallow the click.
let drawnText: string | null = null;
async function load() {
  let next: unknown = null;
  let failure: unknown = undefined;
  try {
    next = await invoke("store_get", { key: "deck" });
  } catch (e) {
    failure = e;
  }
  const text = failure === undefined ? JSON.stringify(next ?? null) : null;
  if (text !== null && text === drawnText) return;
  drawnText = text;
  unread = failure;
  layout = next;
  draw();
  if (failure === undefined) void fit();
}

// A step of the window that failed: said under the buttons until the next one.
function told(what: string, error: unknown) {
  stepFailure = failureNode(error, undefined, what.endsWith(".") ? what : what + ".");
  stepFailure.id = "deck-step-failed";
  draw();
}

export function startDeckWindow(): void {
  const style = document.head.appendChild(document.createElement("style"));
  style.textContent = "body{margin:0;background:#07131bf2;color:#eaf6fb;font:600 15px/1.3 system-ui,sans-serif}" +
    "#deck-bar{display:flex;align-items:center;gap:6px;padding:6px 10px 0}" +
    "#deck-pages{display:flex;gap:6px;overflow-x:auto;flex:1}" +
    "#deck-bar button{font:inherit;background:none;color:#9fd8ea;border:1px solid #22d3ee55;border-radius:8px;padding:4px 10px}" +
    "#deck-pages button.current{background:#22d3ee;color:#06121a}#deck-open-main{margin-left:auto}" +
    "#deck-grid{display:grid;gap:8px;padding:10px}" +
    "#deck-grid .slot{min-height:64px;border-radius:10px;border:1px solid #22d3ee55;background:#0b2230;color:inherit;" +
    "font:inherit;display:flex;flex-direction:column;align-items:center;justify-content:center;overflow-wrap:anywhere}" +
    "#deck-grid .slot:focus-visible{outline:2px solid #22d3ee}#deck-grid .slot:active{background:#22d3ee;color:#06121a}" +
    "#deck-grid .slot.ok{background:#116e52}#deck-grid .slot.failed{border-color:#ff5c5c;background:#7a2331}" +
    "#deck-grid .live{font-size:20px}#deck-grid .empty{min-height:64px;border-radius:10px;background:#0a1922}" +
    "#deck-note{margin:0;padding:0 10px;color:#9fd8ea}#deck-note .failure-sentence{margin:0;color:#ffb3b5}" +
    "#deck-note .failure-actions{display:flex;gap:6px}#deck-note button{font:inherit;background:none;color:#9fd8ea;" +
    "border:1px solid #22d3ee55;border-radius:8px;padding:2px 8px}";
  const bar = document.body.appendChild(el("div", ""));
  bar.id = "deck-bar";
  pages = bar.appendChild(el("nav", ""));
  pages.id = "deck-pages";
  const open = bar.appendChild(el("button", "", "Open Qivo")) as HTMLButtonElement;
  open.id = "deck-open-main";
  open.onclick = () => void invoke("show_main").catch((e) => told("Qivo's window could not be opened.", e));
  grid = document.body.appendChild(el("div", ""));
  grid.id = "deck-grid";
  note = document.body.appendChild(el("div", ""));
  note.id = "deck-note";
  // The faces the phone shows, from the same game link and game posts.
  startLink();
  startLive();
  followDeckLive((fields) => {
    live = mergedLive(live, fields);
    drawDeckFaces(grid, live);
  });
  // Clicking away: the window loses the focus.
  addEventListener("blur", () => void invoke("dismiss_deck").catch((e) => told("The deck could not be put away.", e)));
  addEventListener("focus", () => void load());
  void load();
}
