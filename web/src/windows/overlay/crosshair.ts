// The custom crosshair: its stored record (the settings key "config"), read
// as the program reads it, and its drawing on a canvas at the screen centre.
import type { CrosshairConfig, LineGroup } from "../../commands";
export type { CrosshairConfig, LineGroup } from "../../commands";

export function defaultCrosshair(): CrosshairConfig {
  return {
    color: "#00ff00", opacity: 1, scale: 1, rotation: 0, offsetX: 0, offsetY: 0, tStyle: false,
    innerLines: { enabled: true, length: 6, thickness: 2, gap: 3, opacity: 1 },
    outerLines: { enabled: false, length: 4, thickness: 2, gap: 4, opacity: 0.6 },
    dot: { enabled: false, size: 2 },
    outline: { enabled: true, thickness: 1, color: "#000000", opacity: 0.8 },
    circle: { enabled: false, radius: 12, thickness: 1 },
  };
}

const SHAPE: Record<string, Record<string, "b" | "n" | "s" | string>> = {
  root: { color: "s", opacity: "n", scale: "n", rotation: "n", offsetX: "n", offsetY: "n", tStyle: "b",
    innerLines: "line", outerLines: "line", dot: "dot", outline: "outline", circle: "circle" },
  line: { enabled: "b", length: "n", thickness: "n", gap: "n", opacity: "n" },
  dot: { enabled: "b", size: "n" },
  outline: { enabled: "b", thickness: "n", color: "s", opacity: "n" },
  circle: { enabled: "b", radius: "n", thickness: "n" },
};

function readPart(value: unknown, shape: string): Record<string, unknown> | null {
  const fields = SHAPE[shape];
  const keys = Object.keys(fields);
  let obj: Record<string, unknown>;
  if (Array.isArray(value)) {
    if (value.length !== keys.length) return null;
    obj = Object.fromEntries(keys.map((k, i) => [k, value[i]]));
  } else if (value && typeof value === "object") obj = value as Record<string, unknown>;
  else return null;
  const out: Record<string, unknown> = {};
  for (const k of keys) {
    const v = obj[k];
    const t = fields[k];
    if (t === "b") { if (typeof v !== "boolean") return null; out[k] = v; }
    else if (t === "n") { if (typeof v !== "number" || !isFinite(v)) return null; out[k] = v; }
    else if (t === "s") { if (typeof v !== "string") return null; out[k] = v; }
    else { const part = readPart(v, t); if (!part) return null; out[k] = part; }
  }
  return out;
}

// The record, or null when any key is missing or of the wrong type.
export function readCrosshair(value: unknown): CrosshairConfig | null {
  return readPart(value, "root") as CrosshairConfig | null;
}

// A CSS colour the canvas accepts: #rgb, #rrggbb, #rrggbbaa; else the default.
function colour(text: string, fallback: string): string {
  return /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(text) ? text : fallback;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export interface Rect { x: number; y: number; w: number; h: number; alpha: number }

// The crosshair's bars around (0, 0) before rotation and scale: the top arm
// is left out in T style.
export function crosshairRects(c: CrosshairConfig): Rect[] {
  const rects: Rect[] = [];
  const arms = (g: LineGroup, start: number) => {
    if (!g.enabled || g.length <= 0 || g.thickness <= 0) return;
    const t = g.thickness;
    const a = clamp01(g.opacity);
    const s = start + Math.max(0, g.gap);
    rects.push({ x: s, y: -t / 2, w: g.length, h: t, alpha: a });             // right
    rects.push({ x: -s - g.length, y: -t / 2, w: g.length, h: t, alpha: a }); // left
    rects.push({ x: -t / 2, y: s, w: t, h: g.length, alpha: a });             // bottom
    if (!c.tStyle) rects.push({ x: -t / 2, y: -s - g.length, w: t, h: g.length, alpha: a }); // top
  };
  arms(c.innerLines, 0);
  const inner = c.innerLines.enabled ? Math.max(0, c.innerLines.gap) + c.innerLines.length : 0;
  arms(c.outerLines, inner);
  if (c.dot.enabled && c.dot.size > 0) rects.push({ x: -c.dot.size / 2, y: -c.dot.size / 2, w: c.dot.size, h: c.dot.size, alpha: 1 });
  return rects;
}

// Draws the crosshair centred at (cx, cy) plus its offset.
export function drawCrosshair(ctx: CanvasRenderingContext2D, c: CrosshairConfig, cx: number, cy: number): void {
  const scale = c.scale > 0 ? Math.min(c.scale, 20) : 1;
  const rects = crosshairRects(c);
  ctx.save();
  ctx.translate(Math.round(cx + c.offsetX), Math.round(cy + c.offsetY));
  ctx.rotate((c.rotation * Math.PI) / 180);
  ctx.scale(scale, scale);
  const overall = clamp01(c.opacity);
  if (c.outline.enabled && c.outline.thickness > 0) {
    const o = c.outline.thickness;
    ctx.fillStyle = colour(c.outline.color, "#000000");
    for (const r of rects) {
      ctx.globalAlpha = overall * r.alpha * clamp01(c.outline.opacity);
      ctx.fillRect(r.x - o, r.y - o, r.w + 2 * o, r.h + 2 * o);
    }
  }
  ctx.fillStyle = colour(c.color, "#00ff00");
  for (const r of rects) {
    ctx.globalAlpha = overall * r.alpha;
    ctx.clearRect(r.x, r.y, r.w, r.h);
    ctx.fillRect(r.x, r.y, r.w, r.h);
  }
  if (c.circle.enabled && c.circle.radius > 0 && c.circle.thickness > 0) {
    ctx.globalAlpha = overall;
    ctx.strokeStyle = colour(c.color, "#00ff00");
    ctx.lineWidth = c.circle.thickness;
    ctx.beginPath();
    ctx.arc(0, 0, c.circle.radius, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.restore();
}
