// The GIF layer of the overlay pages (the overlay window and the OBS source
// page): draws each GIF play payload on top of the page. Captions are text,
// never markup.

import type { GiphyFilters, GiphyPlacement, GiphyPlayEvent, GiphySound } from "../records";
// A play as the program sends it; the previews give only the parts they show.
type Payload = Partial<GiphyPlayEvent>;

const BASE_WIDTH = 320;
const MAX_PLAYS = 6;
const VIDEO_MAX_MS = 15000;
const IMAGE_DEFAULT_MS = 5000;
const VIDEO_EXTENSIONS = [".mp4", ".webm", ".mov", ".m4v", ".ogv", ".ogg"];

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && isFinite(value) ? value : fallback;
}

// Whether the media address names a video file (its path, query left out).
export function isVideo(url: unknown): boolean {
  let path = String(url || "");
  const cut = path.search(/[?#]/);
  if (cut >= 0) path = path.slice(0, cut);
  path = path.toLowerCase();
  return VIDEO_EXTENSIONS.some((ext) => path.endsWith(ext));
}

export interface Look {
  width: number;
  opacity: number;
  borderRadius: string;
  boxShadow: string;
  filter: string;
}

// The look of one play: width, opacity, corners, glow and filters.
export function look(payload: Payload): Look {
  const filters: Partial<GiphyFilters> = payload.filters || {};
  const out: Look = {
    width: BASE_WIDTH * num(payload.sizePct, 100) / 100,
    opacity: num(payload.opacity, 100) / 100,
    borderRadius: num(filters.rounded, 0) > 0 ? filters.rounded + "px" : "",
    boxShadow: "",
    filter: "",
  };
  if (filters.borderGlow) {
    const bright = num(filters.glowBright, 1);
    out.boxShadow = "0 0 " + Math.round(18 * bright) + "px " + Math.round(2 * bright) + "px " +
      String(filters.glowColor || "");
  }
  const list: string[] = [];
  if (filters.grayscale) list.push("grayscale(1)");
  if (num(filters.blur, 0) > 0) list.push("blur(" + filters.blur + "px)");
  if (num(filters.hueRotate, 0) !== 0) list.push("hue-rotate(" + filters.hueRotate + "deg)");
  if (filters.invert) list.push("invert(1)");
  out.filter = list.join(" ");
  return out;
}

// How a video plays: muted unless its sound is on, volume within 0..1.
export function sound(payload: Payload): { muted: boolean; volume: number } {
  const s: Partial<GiphySound> = payload.sound || {};
  return { muted: s.enabled !== true, volume: Math.min(1, Math.max(0, num(s.volume, 0) / 100)) };
}

// Where the media goes on a screen of width x height, the media being w x h
// pixels; `random` gives a number in [0, 1).
export function place(payload: Payload, width: number, height: number, w: number, h: number,
  random: () => number): { left: number; top: number } {
  const p: Partial<GiphyPlacement> = payload.placement || {};
  if (p.random) {
    return {
      left: 8 + random() * Math.max(0, width - w - 16),
      top: 8 + random() * Math.max(0, height - h - 16),
    };
  }
  let left = (width - w) / 2;
  let top = (height - h) / 2;
  const anchor = String(p.anchor || "");
  if (anchor === "above-crosshair") {
    top = height - 0.58 * height - h;
  } else if (anchor === "below-crosshair") {
    top = 0.58 * height;
  } else {
    const parts = anchor.split("-");
    if (parts[0] === "top") top = 0.06 * height;
    else if (parts[0] === "bottom") top = height - 0.10 * height - h;
    if (parts[1] === "left") left = 0.03 * width;
    else if (parts[1] === "right") left = width - 0.03 * width - w;
  }
  const dx = num(p.dx, 0);
  const dy = num(p.dy, 0);
  if (dx !== 0 || dy !== 0) {
    left += Math.round(dx * width / 1920);
    top += Math.round(dy * height / 1080);
  }
  return { left: left, top: top };
}

// The caption under the media, or null for none.
export function caption(payload: Payload): string | null {
  const kind = payload.sourceKind;
  if (kind === "twitch" || kind === "kick") {
    let text = "@" + String(payload.sourceUser || "");
    if (payload.sourceCommand) text += ": " + String(payload.sourceCommand);
    return text;
  }
  if (kind === "test") return "Preview";
  return null;
}

export interface GiphyLayer {
  play(payload: unknown): HTMLElement | null;
  root: HTMLElement;
  count(): number;
}

// A layer drawing into `root` (a fixed, full-screen element is made when
// none is given).
export function create(given: HTMLElement | null): GiphyLayer {
  let root = given;
  if (!root) {
    root = document.createElement("div");
    root.className = "giphy-layer";
    root.style.cssText = "position:fixed;inset:0;pointer-events:none;overflow:hidden;z-index:50";
    document.body.appendChild(root);
  }
  const layer: HTMLElement = root;
  interface Item { el: HTMLElement; timer: number; payload: Payload }
  const shown: Item[] = [];

  function remove(item: Item) {
    const i = shown.indexOf(item);
    if (i >= 0) shown.splice(i, 1);
    clearTimeout(item.timer);
    if (item.el.parentNode) item.el.parentNode.removeChild(item.el);
  }

  function play(given: unknown): HTMLElement | null {
    if (!given || typeof given !== "object") return null;
    const payload = given as Payload;
    if (!payload.mediaUrl) return null;
    while (shown.length >= MAX_PLAYS) remove(shown[0]!);
    const style = look(payload);
    const box = document.createElement("div");
    box.className = "giphy-play";
    box.dataset.nonce = String(payload.nonce || "");
    box.style.position = "absolute";
    box.style.width = style.width + "px";
    box.style.opacity = String(style.opacity);
    box.style.visibility = "hidden";

    const video = isVideo(payload.mediaUrl);
    const media: HTMLVideoElement | HTMLImageElement = document.createElement(video ? "video" : "img");
    media.className = "giphy-media";
    media.style.display = "block";
    media.style.width = "100%";
    if (style.borderRadius) media.style.borderRadius = style.borderRadius;
    if (style.boxShadow) media.style.boxShadow = style.boxShadow;
    if (style.filter) media.style.filter = style.filter;
    box.appendChild(media);

    const text = caption(payload);
    if (text !== null) {
      const pill = document.createElement("div");
      pill.className = "giphy-caption";
      pill.textContent = text;
      pill.style.cssText = "margin:6px auto 0;width:max-content;max-width:100%;padding:2px 10px;" +
        "border-radius:999px;background:#06121acc;color:#e8f6ff;font:600 13px system-ui,sans-serif;" +
        "overflow:hidden;text-overflow:ellipsis;white-space:nowrap";
      box.appendChild(pill);
    }

    const item: Item = { el: box, timer: 0, payload: payload };
    function position() {
      const w = box.offsetWidth;
      const h = media.offsetHeight;
      const at = place(payload, layer.clientWidth || window.innerWidth, layer.clientHeight || window.innerHeight,
        w, h, Math.random);
      box.style.left = at.left + "px";
      box.style.top = at.top + "px";
      box.style.visibility = "visible";
    }
    const duration = num(payload.durationMs, 0);
    if (media instanceof HTMLVideoElement) {
      const snd = sound(payload);
      media.muted = snd.muted;
      media.volume = snd.volume;
      media.autoplay = true;
      media.playsInline = true;
      media.addEventListener("loadedmetadata", position);
      if (duration === 0) media.addEventListener("ended", () => remove(item));
    } else {
      media.alt = "";
      media.addEventListener("load", position);
    }
    media.addEventListener("error", position);
    media.src = String(payload.mediaUrl);
    if (media instanceof HTMLVideoElement) {
      const started = media.play && media.play();
      // A play the page may not start by itself stays on its first frame
      // until it ends: nothing for the streamer to do.
      if (started && started.catch) started.catch(() => {});
    }
    const life = duration > 0 ? duration : video ? VIDEO_MAX_MS : IMAGE_DEFAULT_MS;
    item.timer = window.setTimeout(() => remove(item), life);
    shown.push(item);
    layer.appendChild(box);
    position();
    return box;
  }

  return { play: play, root: layer, count: () => shown.length };
}
