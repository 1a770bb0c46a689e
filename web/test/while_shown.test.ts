// Timed work of a window's page runs only while the window is shown.
import assert from "node:assert/strict";
import { mock, test } from "node:test";
import { everyWhileShown, type Shown } from "../src/ui/while_shown";

class Page implements Shown {
  visibilityState = "hidden";
  private listeners = new Set<() => void>();
  addEventListener(_: "visibilitychange", listener: () => void) { this.listeners.add(listener); }
  removeEventListener(_: "visibilitychange", listener: () => void) { this.listeners.delete(listener); }
  set(state: "visible" | "hidden") {
    this.visibilityState = state;
    for (const l of Array.from(this.listeners)) l();
  }
}

test("timed work stops while the window is hidden and runs at once when it is shown again", () => {
  mock.timers.enable({ apis: ["setInterval"] });
  try {
    const cases: { name: string; start: "visible" | "hidden"; steps: [string, number][]; runs: number[] }[] = [
      // A window made hidden at start does nothing until it is shown.
      { name: "hidden at start", start: "hidden", steps: [["tick", 5000], ["visible", 0], ["tick", 2500], ["hidden", 0], ["tick", 5000]],
        runs: [0, 1, 3, 3, 3] },
      // A shown window works on its timer; hidden it stops; shown again it catches up at once.
      { name: "shown at start", start: "visible", steps: [["tick", 2000], ["hidden", 0], ["tick", 9000], ["visible", 0], ["tick", 1000]],
        runs: [2, 2, 2, 3, 4] },
      // Being told twice that it is shown neither runs twice nor starts a second timer.
      { name: "shown twice", start: "hidden", steps: [["visible", 0], ["visible", 0], ["tick", 1000]], runs: [1, 1, 2] },
    ];
    for (const c of cases) {
      const page = new Page();
      page.visibilityState = c.start;
      let runs = 0;
      const stop = everyWhileShown(1000, () => ++runs, page);
      const seen: number[] = [];
      for (const [step, ms] of c.steps) {
        if (step === "tick") mock.timers.tick(ms);
        else page.set(step as "visible" | "hidden");
        seen.push(runs);
      }
      assert.deepEqual(seen, c.runs, c.name);
      stop();
      page.set("visible");
      mock.timers.tick(5000);
      assert.equal(runs, c.runs[c.runs.length - 1], c.name + ": stopped for good");
    }
  } finally {
    mock.timers.reset();
  }
});
