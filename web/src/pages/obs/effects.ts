// The effects layer: draws each effect play the effects player sends, on one
// canvas at the design size, while any runs. The crosshair effects and the
// game key presses belong to the in-game overlay and are not drawn here.
import { at, num, str } from "./dom";

const MAX_RUNNING = 8;
const MAX_MS = 30000;

interface Particle { x: number; y: number; vx: number; vy: number; r: number; hue: number; spin: number; glyph: string }
interface Running {
  nonce: string;
  kind: string;
  start: number;
  ms: number;
  intensity: number;
  color: string;
  parts: Particle[];
}

const DRAWN = new Set(["fake_flash", "screen_tint", "emote_bomb", "confetti", "hurt_vignette"]);

export class Effects {
  private canvas: HTMLCanvasElement;
  private ctx: CanvasRenderingContext2D;
  private running: Running[] = [];
  private frame = 0;
  // The last frames' drawing times, ms (for the benchmark).
  readonly frameTimes: number[] = [];
  // The time between the last frames, ms.
  readonly frameGaps: number[] = [];
  private last = 0;

  constructor(canvas: HTMLCanvasElement) {
    this.canvas = canvas;
    this.ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
  }

  get count(): number {
    return this.running.length;
  }

  play(payload: unknown) {
    const kind = str(at(payload, "kind"));
    if (!DRAWN.has(kind)) return;
    const ms = Math.min(MAX_MS, Math.max(200, num(at(payload, "durationMs"), 3000)));
    const intensity = Math.min(1, Math.max(0, num(at(payload, "intensity"), 0.8)));
    const params = (at(payload, "params") || {}) as Record<string, unknown>;
    const run: Running = {
      nonce: str(at(payload, "nonce")), kind, start: performance.now(), ms, intensity,
      color: /^#[0-9a-fA-F]{3,8}$/.test(str(params.color)) ? str(params.color) : kind === "screen_tint" ? "#ff2d55" : "#ffffff",
      parts: [],
    };
    if (kind === "confetti" || kind === "emote_bomb") {
      const count = Math.min(400, Math.max(1, Math.round(num(Number(params.count), kind === "confetti" ? 120 : 30))));
      const glyph = kind === "emote_bomb" ? Array.from(str(params.emote) || "🔥")[0] || "🔥" : "";
      for (let i = 0; i < count; i++)
        run.parts.push({
          x: 960 + (Math.random() - 0.5) * 400, y: kind === "confetti" ? -20 - Math.random() * 300 : 540,
          vx: (Math.random() - 0.5) * (kind === "confetti" ? 6 : 24), vy: kind === "confetti" ? 2 + Math.random() * 5 : (Math.random() - 0.8) * 24,
          r: 6 + Math.random() * 10, hue: Math.random() * 360, spin: Math.random() * Math.PI, glyph,
        });
    }
    this.running.push(run);
    if (this.running.length > MAX_RUNNING) this.running.shift();
    if (!this.frame) this.frame = requestAnimationFrame((t) => this.tick(t));
  }

  clear() {
    this.running = [];
    this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  private tick(now: number) {
    const began = performance.now();
    const ctx = this.ctx;
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.running = this.running.filter((r) => now - r.start < r.ms);
    for (const r of this.running) drawOne(ctx, r, Math.max(0, (now - r.start) / r.ms));
    this.frameTimes.push(performance.now() - began);
    if (this.last) this.frameGaps.push(now - this.last);
    this.last = now;
    if (this.frameTimes.length > 600) this.frameTimes.shift();
    if (this.frameGaps.length > 600) this.frameGaps.shift();
    this.frame = this.running.length ? requestAnimationFrame((t) => this.tick(t)) : 0;
    if (!this.frame) this.last = 0;
  }
}

function drawOne(ctx: CanvasRenderingContext2D, r: Running, t: number) {
  const fade = 1 - t;
  switch (r.kind) {
    case "fake_flash":
      ctx.fillStyle = "rgba(255,255,255," + (r.intensity * fade).toFixed(3) + ")";
      ctx.fillRect(0, 0, 1920, 1080);
      break;
    case "screen_tint":
      ctx.globalAlpha = 0.5 * r.intensity * Math.min(1, fade * 3);
      ctx.fillStyle = r.color;
      ctx.fillRect(0, 0, 1920, 1080);
      ctx.globalAlpha = 1;
      break;
    case "hurt_vignette": {
      const g = ctx.createRadialGradient(960, 540, 300, 960, 540, 1100);
      g.addColorStop(0, "rgba(200,0,0,0)");
      g.addColorStop(1, "rgba(200,0,0," + (0.8 * r.intensity * fade).toFixed(3) + ")");
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 1920, 1080);
      break;
    }
    default:
      ctx.globalAlpha = Math.min(1, fade * 2);
      ctx.font = "48px sans-serif";
      for (const p of r.parts) {
        p.x += p.vx;
        p.y += p.vy;
        p.vy += r.kind === "confetti" ? 0.05 : 0.6;
        p.spin += 0.1;
        if (p.glyph) {
          ctx.fillText(p.glyph, p.x, p.y);
        } else {
          ctx.fillStyle = "hsl(" + p.hue + ",90%,60%)";
          ctx.save();
          ctx.translate(p.x, p.y);
          ctx.rotate(p.spin);
          ctx.fillRect(-p.r / 2, -p.r / 4, p.r, p.r / 2);
          ctx.restore();
        }
      }
      ctx.globalAlpha = 1;
  }
}
