// The GIF layer as one script: the OBS source page loads it before its own.
import { caption, create, isVideo, look, place, sound } from "../gif/giphy_layer";

const layer = { create, look, sound, place, caption, isVideo };
export type QivoGiphyLayer = typeof layer;
Object.assign(window, { QivoGiphyLayer: layer });
