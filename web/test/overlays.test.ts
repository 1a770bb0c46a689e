// The overlays' pure helpers: the crosshair record read as the program reads
// it, the crosshair's bars, and the OBS page's HUD settings.
import assert from "node:assert/strict";
import { test } from "node:test";
import { crosshairRects, defaultCrosshair, readCrosshair } from "../src/windows/overlay/crosshair";
import { readLayout } from "../src/pages/obs/hud";

test("readCrosshair takes the whole record or nothing", () => {
  const good = defaultCrosshair();
  assert.deepEqual(readCrosshair(good), good);
  assert.deepEqual(readCrosshair({ ...good, extra: 1 }), good, "unknown keys are skipped");
  // The array form of a part, in key order.
  assert.deepEqual(readCrosshair({ ...good, dot: [true, 3] })?.dot, { enabled: true, size: 3 });
  const bad: [string, unknown][] = [
    ["null", null], ["missing key", { ...good, circle: undefined }],
    ["number as text", { ...good, scale: "2" }], ["0 for a boolean", { ...good, tStyle: 0 }],
    ["nested wrong type", { ...good, outline: { ...good.outline, color: 1 } }],
    ["short array form", { ...good, dot: [true] }], ["not finite", { ...good, opacity: Infinity }],
  ];
  for (const [name, value] of bad) assert.equal(readCrosshair(value), null, name);
});

test("crosshairRects places four arms past the gap, three in T style, the outer lines past the inner", () => {
  const c = defaultCrosshair();
  c.innerLines = { enabled: true, length: 5, thickness: 2, gap: 3, opacity: 1 };
  c.outerLines = { enabled: true, length: 4, thickness: 2, gap: 2, opacity: 0.5 };
  c.dot = { enabled: true, size: 2 };
  const rects = crosshairRects(c);
  assert.equal(rects.length, 9);
  assert.deepEqual(rects[0], { x: 3, y: -1, w: 5, h: 2, alpha: 1 });   // inner right
  assert.deepEqual(rects[3], { x: -1, y: -8, w: 2, h: 5, alpha: 1 });  // inner top
  assert.deepEqual(rects[4], { x: 10, y: -1, w: 4, h: 2, alpha: 0.5 }); // outer right starts at 3 + 5 + 2
  assert.deepEqual(rects[8], { x: -1, y: -1, w: 2, h: 2, alpha: 1 });  // the dot
  c.tStyle = true;
  assert.equal(crosshairRects(c).filter((r) => r.y < -1).length, 0, "no top arm in T style");
  c.innerLines.enabled = c.outerLines.enabled = c.dot.enabled = false;
  assert.deepEqual(crosshairRects(c), []);
});

test("readLayout keeps the known HUD settings and defaults the rest", () => {
  assert.deepEqual(readLayout(null).anchor, "top");
  const l = readLayout({ anchor: "bottom-left", scale: 1.5, show: { money: false, bomb: "no" } });
  assert.equal(l.anchor, "bottom-left");
  assert.equal(l.scale, 1.5);
  assert.equal(l.show.money, false);
  assert.equal(l.show.bomb, true, "a mistyped switch stays on");
  assert.equal(readLayout({ anchor: "middle", scale: 100 }).anchor, "top");
  assert.equal(readLayout({ scale: 100 }).scale, 1);
});
