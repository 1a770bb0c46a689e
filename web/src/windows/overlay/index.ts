// The overlay window over the game: the custom crosshair at the screen
// centre, the effects and the GIF plays. The tray's "Toggle crosshair"
// shows and hides the whole window (the main window asks for it).
import { invoke, listen } from "../../bridge";
import { create } from "../../gif/giphy_layer";
import { Effects } from "../../pages/obs/effects";
import { everyWhileShown } from "../../ui/while_shown";
import { CrosshairConfig, drawCrosshair, readCrosshair } from "./crosshair";

// The stored crosshair is read again this often while the overlay is shown
// (the editor in the main window saves it, and a page's events reach only
// the program), and at once when it is shown again; a hidden overlay draws
// nothing, so it reads nothing.
const RELOAD_MS = 1500;

let crosshair: CrosshairConfig | null = null;
let stored = "";
let canvas: HTMLCanvasElement;

function redraw() {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(innerWidth * ratio);
  const h = Math.round(innerHeight * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.scale(ratio, ratio);
  if (crosshair) drawCrosshair(ctx, crosshair, Math.floor(innerWidth / 2), Math.floor(innerHeight / 2));
}

async function load() {
  let next: CrosshairConfig | null = null;
  try {
    next = readCrosshair(await invoke("get_active_config"));
  } catch {
    // The overlay lets every click through to the game and has no place for
    // a message: it keeps drawing the crosshair it has and reads again at the
    // next turn; the crosshair editor of the main window shows the failure.
    return;
  }
  const text = JSON.stringify(next);
  if (text === stored) return;
  stored = text;
  crosshair = next;
  redraw();
}

export function startOverlayWindow(): void {
  document.body.style.background = "transparent";
  canvas = document.body.appendChild(document.createElement("canvas"));
  canvas.id = "crosshair";
  canvas.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;pointer-events:none;z-index:1";
  const fx = document.body.appendChild(document.createElement("canvas"));
  fx.width = 1920;
  fx.height = 1080;
  fx.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;pointer-events:none;z-index:0";
  const effects = new Effects(fx);
  const layer = create(null);
  listen("overlay:giphy", (payload) => layer.play(payload));
  listen("overlay:effect", (payload) => effects.play(payload));
  listen("overlay:effect_clear", () => effects.clear());
  everyWhileShown(RELOAD_MS, () => void load());
  addEventListener("resize", redraw);
  Object.assign(window, { qivoOverlay: { crosshair: () => crosshair, reload: load } });
  redraw();
  void load();
}
