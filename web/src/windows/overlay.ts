// The overlay window: it draws the GIF plays over the game.
import { listen } from "../bridge";
import { create } from "../gif/giphy_layer";

export function startOverlayWindow(): void {
  const layer = create(null);
  listen("overlay:giphy", (payload) => layer.play(payload));
}
