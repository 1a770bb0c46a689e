// The match card: a finished match drawn on a canvas and saved as PNG in the
// program's cards folder.
import { invoke } from "../../bridge";
import type { MatchRow } from "../../commands";
import { formatDateTime } from "../../ui/format";
import { kdOf, recordedFromText, resultText, scoreText } from "./model";

export const CARD_WIDTH = 1200;
export const CARD_HEIGHT = 630;

const RESULT_COLOUR: Record<string, string> = { win: "#3ecf8e", loss: "#ff5d63", tie: "#c9a227" };

/** Draws the card of `m` on a new canvas of the card's size. */
export function drawCard(m: MatchRow): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = CARD_WIDTH;
  canvas.height = CARD_HEIGHT;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("The card cannot be drawn: this window has no 2D canvas.");
  const accent = RESULT_COLOUR[m.result] ?? "#9aa3b5";
  g.fillStyle = "#14171f";
  g.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  g.fillStyle = accent;
  g.fillRect(0, 0, 16, CARD_HEIGHT);

  g.fillStyle = "#e8ebf2";
  g.font = "bold 64px sans-serif";
  g.fillText(m.map || "Unknown map", 70, 120);
  g.fillStyle = "#9aa3b5";
  g.font = "28px sans-serif";
  const from = recordedFromText(m);
  g.fillText(m.mode + " · " + formatDateTime(m.startedAt) + (from ? " · " + from : ""), 70, 170);

  g.fillStyle = accent;
  g.font = "bold 120px sans-serif";
  g.fillText(scoreText(m), 70, 330);
  g.font = "bold 44px sans-serif";
  g.fillText(resultText(m.result).toUpperCase(), 70, 400);

  const figures: [string, string][] = [
    ["K / D / A", m.kills + " / " + m.deaths + " / " + m.assists],
    ["K/D", kdOf(m).toFixed(2)],
    ["ADR", m.adr != null ? m.adr.toFixed(0) : "–"],
    ["HS %", m.hsPct != null ? m.hsPct.toFixed(0) + "%" : "–"],
    ["MVPs", String(m.mvps)],
  ];
  if (m.csRating != null) {
    const delta = m.csRatingDelta != null ? " (" + (m.csRatingDelta >= 0 ? "+" : "") + m.csRatingDelta + ")" : "";
    figures.push(["Rating", m.csRating + delta]);
  }
  figures.forEach(([name, value], i) => {
    const x = 70 + (i % 3) * 360;
    const y = 480 + Math.floor(i / 3) * 90;
    g.fillStyle = "#9aa3b5";
    g.font = "24px sans-serif";
    g.fillText(name, x, y);
    g.fillStyle = "#e8ebf2";
    g.font = "bold 40px sans-serif";
    g.fillText(value, x, y + 44);
  });
  g.fillStyle = "#5d6578";
  g.font = "22px sans-serif";
  g.textAlign = "right";
  g.fillText("Qivo", CARD_WIDTH - 40, CARD_HEIGHT - 30);
  return canvas;
}

async function pngBytes(canvas: HTMLCanvasElement): Promise<number[]> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("The card could not be encoded as PNG.");
  return Array.from(new Uint8Array(await blob.arrayBuffer()));
}

/** Saves the card of `m`; answers the file's path. */
export async function saveCard(m: MatchRow): Promise<string> {
  const bytes = await pngBytes(drawCard(m));
  const name = "qivo-" + (m.map || "match") + "-" + m.id + ".png";
  return invoke("match_card_save_png", { bytes, filename: name });
}
