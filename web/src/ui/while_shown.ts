// Timed work that only matters to what a window shows: it runs while the
// window is shown, never while it is hidden (the windows over the game are
// hidden most of the time), and once at once when the window is shown again,
// so what it shows is up to date as it appears.

/** The page's document, as far as this needs it (a stand-in in node's tests). */
export interface Shown {
  readonly visibilityState: string;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

/** Runs `work` every `ms` while `doc` is visible; returns the way to stop. */
export function everyWhileShown(ms: number, work: () => void, doc: Shown = document): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  const stopTimer = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const follow = () => {
    if (doc.visibilityState === "visible") {
      if (timer !== null) return;
      work();
      timer = setInterval(work, ms);
    } else {
      stopTimer();
    }
  };
  doc.addEventListener("visibilitychange", follow);
  if (doc.visibilityState === "visible") timer = setInterval(work, ms);
  return () => {
    doc.removeEventListener("visibilitychange", follow);
    stopTimer();
  };
}
