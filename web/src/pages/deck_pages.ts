// A deck layout as the phone's deck page and the deck window over the game
// both draw it: a tab for each page when there are several, and the chosen
// page's grid of columns × rows with each button's label and live face.
// Everything from the layout or the live values goes in as text, never as
// markup. No bridge here: the phone's page has none.

export type Obj = Record<string, any>;
export const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);

const MAX_GRID = 12;

/** The layout's pages that are objects, in order. */
export function deckPages(layout: unknown): Obj[] {
  return isObject(layout) && Array.isArray(layout["pages"]) ? layout["pages"].filter(isObject) : [];
}
/** Columns and rows: 1 to 12, else `fallback`. */
export function deckSize(v: unknown, fallback: number): number {
  const n = Math.floor(Number(v));
  return Number.isFinite(n) && n >= 1 ? Math.min(n, MAX_GRID) : fallback;
}
/** The page with the id `pageId`, else the first page; null when there is none. */
export function currentPage(layout: unknown, pageId: unknown): Obj | null {
  const pages = deckPages(layout);
  return pages.find((p) => p["id"] === pageId) || pages[0] || null;
}
/** The face a button with the live key `key` shows. */
export function liveText(live: Record<string, unknown>, key: unknown): string {
  if (typeof key !== "string" || key === "" || !Object.prototype.hasOwnProperty.call(live, key)) return "";
  const v = live[key];
  return typeof v === "string" || typeof v === "number" || typeof v === "boolean" ? String(v) : "";
}

/** `live` with `fields` put in; a field that is undefined is taken out. */
export function mergedLive(live: Record<string, unknown>, fields: Record<string, unknown>): Record<string, unknown> {
  const next = Object.assign({}, live);
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined) delete next[key];
    else next[key] = value;
  }
  return next;
}

export interface DeckPlaces {
  /** Where the page tabs go. */
  pages: HTMLElement;
  /** Where the buttons go. */
  grid: HTMLElement;
}
export interface DeckHandlers {
  /** The user chose the page `pageId`. */
  pick(pageId: string): void;
  /** The user pressed the button at `slotIndex` of the page `pageId`. */
  press(pageId: string, slotIndex: number): void;
}

/**
 * Draws the page `pageId` of `layout` (the first page when that one is gone)
 * with the tabs to move between pages; the page drawn, or null when the
 * layout has no page (nothing is drawn then).
 */
export function drawDeckPage(places: DeckPlaces, layout: unknown, pageId: unknown, live: Record<string, unknown>,
  on: DeckHandlers): Obj | null {
  places.pages.replaceChildren();
  places.grid.replaceChildren();
  const page = currentPage(layout, pageId);
  if (!page) return null;
  const pages = deckPages(layout);
  if (pages.length > 1) {
    pages.forEach((p, i) => {
      const tab = document.createElement("button");
      tab.type = "button";
      tab.textContent = typeof p["name"] === "string" && p["name"] !== "" ? p["name"] : "Page " + (i + 1);
      tab.dataset.page = typeof p["id"] === "string" ? p["id"] : "";
      tab.setAttribute("aria-pressed", String(p === page));
      if (p === page) tab.className = "current";
      tab.addEventListener("click", () => on.pick(p["id"]));
      places.pages.appendChild(tab);
    });
  }
  const l: Obj = isObject(layout) ? layout : {};
  const columns = deckSize(l["columns"], 4);
  const rows = deckSize(l["rows"], 3);
  places.grid.style.gridTemplateColumns = "repeat(" + columns + ", minmax(0, 1fr))";
  const slots: unknown[] = Array.isArray(page["slots"]) ? page["slots"] : [];
  for (let i = 0; i < columns * rows; ++i) {
    const slot = slots[i];
    if (!isObject(slot)) {
      const empty = document.createElement("div");
      empty.className = "empty";
      places.grid.appendChild(empty);
      continue;
    }
    const button = document.createElement("button");
    button.type = "button";
    button.className = "slot";
    button.dataset.index = String(i);
    const label = document.createElement("span");
    label.className = "label";
    label.textContent = typeof slot["label"] === "string" ? slot["label"] : "";
    const face = document.createElement("span");
    face.className = "live";
    face.dataset.key = typeof slot["liveKey"] === "string" ? slot["liveKey"] : "";
    face.textContent = liveText(live, slot["liveKey"]);
    button.append(label, face);
    const ask = deckQuestion(slot);
    button.addEventListener("click", () => {
      if (!ask) return on.press(page["id"], i);
      void askOnDeck(places.grid, ask).then((yes) => yes && on.press(page["id"], i));
    });
    places.grid.appendChild(button);
  }
  return page;
}

export interface DeckQuestion {
  question: string;
  confirm: string;
}

/**
 * The question a button asks before it runs, as the main window asks it, for
 * an action that does something real a tap alone should not set off (a test
 * raffle posts in the live chat and pays); null for the others.
 */
export function deckQuestion(slot: unknown): DeckQuestion | null {
  const action = isObject(slot) ? slot["action"] : null;
  const command = isObject(action) ? action["command"] : null;
  if (command === "streaming_test_raffle") {
    return { question: "The test raffle is real: it posts the winner in your live chat and pays the prize to your own account. Run it?",
      confirm: "Post and pay the test raffle" };
  }
  return null;
}

/** Asks `ask` over the deck's buttons: true once confirmed, false when cancelled. */
export function askOnDeck(grid: HTMLElement, ask: DeckQuestion): Promise<boolean> {
  const host = grid.parentElement ?? document.body;
  host.querySelector(".deck-ask")?.remove();
  return new Promise((done) => {
    const box = document.createElement("div");
    box.className = "deck-ask";
    box.setAttribute("role", "dialog");
    box.style.cssText = "position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:12px;" +
      "padding:16px;background:rgba(10,12,16,0.92);color:#fff;z-index:10;text-align:center";
    const question = document.createElement("p");
    question.className = "deck-ask-question";
    question.textContent = ask.question;
    const row = document.createElement("div");
    row.style.cssText = "display:flex;gap:12px;flex-wrap:wrap;justify-content:center";
    const yes = document.createElement("button");
    yes.type = "button";
    yes.className = "deck-ask-confirm";
    yes.textContent = ask.confirm;
    const no = document.createElement("button");
    no.type = "button";
    no.className = "deck-ask-cancel";
    no.textContent = "Cancel";
    const answer = (value: boolean) => {
      box.remove();
      done(value);
    };
    yes.addEventListener("click", () => answer(true));
    no.addEventListener("click", () => answer(false));
    row.append(yes, no);
    box.append(question, row);
    host.appendChild(box);
    no.focus();
  });
}

/** Only the faces change with live values; the buttons stay. */
export function drawDeckFaces(grid: HTMLElement, live: Record<string, unknown>): void {
  for (const face of grid.querySelectorAll<HTMLElement>(".slot .live")) face.textContent = liveText(live, face.dataset.key);
}

/** Shows on the button at `slotIndex` for a moment whether its press ran. */
export function flashPress(grid: HTMLElement, slotIndex: number, ok: boolean): void {
  const button = grid.querySelector('.slot[data-index="' + Number(slotIndex) + '"]');
  if (!button) return;
  button.classList.remove("ok", "failed");
  button.classList.add(ok ? "ok" : "failed");
  setTimeout(() => button.classList.remove("ok", "failed"), 600);
}
