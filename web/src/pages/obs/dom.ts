// Small DOM helpers of the overlay pages: every outside text goes in as
// text, never as markup.
export function el(tag: string, cls: string, text?: string): HTMLElement {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function num(value: unknown, fallback = 0): number {
  return typeof value === "number" && isFinite(value) ? value : fallback;
}

export function str(value: unknown): string {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}

export function at(obj: unknown, ...path: string[]): unknown {
  let cur: unknown = obj;
  for (const key of path) {
    if (!cur || typeof cur !== "object") return undefined;
    cur = (cur as Record<string, unknown>)[key];
  }
  return cur;
}

// Shows `node` in `parent` for `ms`, then removes it.
export function flash(parent: HTMLElement, node: HTMLElement, ms: number): void {
  parent.appendChild(node);
  setTimeout(() => node.remove(), ms);
}

/**
 * The number of the round a game state shows, from 1: the next round while
 * the map is played (map.round counts the rounds over), and the round just
 * played while it is over (its end already counted) or once the map is over.
 */
export function roundNumber(mapRound: number, mapPhase: unknown, roundPhase?: unknown): number {
  return mapPhase === "gameover" || roundPhase === "over" ? Math.max(1, mapRound) : mapRound + 1;
}

/** The score with the sides named: the user's side first when it is known ("T (you) 13 : 11 CT"), else CT first. */
export function scoreLine(ct: number, t: number, ownSide: unknown): string {
  if (ownSide === "T") return "T (you) " + t + " : " + ct + " CT";
  if (ownSide === "CT") return "CT (you) " + ct + " : " + t + " T";
  return "CT " + ct + " : " + t + " T";
}
