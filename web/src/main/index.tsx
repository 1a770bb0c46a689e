// The page every window of the program loads: the main window shows the app,
// the overlay draws over the game; the other windows stay transparent until
// their views exist.
import { render } from "preact";
import { invoke, listen, windowLabel } from "../bridge";
import { notify, notifyError } from "../ui/notify";
import { startBoardWindow } from "../windows/board";
import { startDeckWindow } from "../windows/deck";
import { startDossierWindow } from "../windows/dossier";
import { startStripWindow } from "../windows/livescout";
import { startOverlayWindow } from "../windows/overlay";
import * as deck from "./deck/service";
import { startHighlights } from "./game/GameArea";
import { startLink } from "./game/link";
import { startLive } from "./game/live";
import { startGifTriggers } from "./gif_triggers";
import { startHistoryArea } from "./history/HistoryArea";
import { startScoutArea } from "./scout/ScoutArea";
import { startSettings } from "./settings/SettingsArea";
import { startAccounts } from "./shell/accounts";
import { App, startShell } from "./shell/App";
import { startStreamingArea } from "./streaming/StreamingArea";

// The windows by what the user sees in them.
const WINDOW_NAMES: Record<string, string> = {
  overlay: "crosshair overlay",
  board: "scoreboard",
  deck: "deck",
  livescout: "live scout",
  dossier: "player dossier",
};
function restartedText(window: string): string {
  if (window === "main") return "This window stopped working for a moment and was loaded again. Anything you had typed and not saved may need entering again.";
  const name = WINDOW_NAMES[window];
  return (name ? "The " + name + " window" : "Another window of Qivo") + " stopped working for a moment and was loaded again.";
}

function startMain() {
  document.body.classList.add("main");
  startShell();
  startLink();
  startLive();
  startHighlights();
  startSettings();
  startHistoryArea();
  startScoutArea();
  startAccounts();
  startStreamingArea();
  deck.startDeck();
  startGifTriggers();
  deck.followDeckLive(deck.setLive);
  // The tray's "Toggle crosshair".
  listen("tray:toggle-crosshair", () => {
    invoke("toggle_overlay_cmd").catch((e) => notifyError("Toggle crosshair", e));
  });
  listen("streaming:notify", (n) => {
    const who = n.user ? n.user + (n.platform ? " (" + n.platform + ")" : "") : "";
    const amount = n.amount ? " · " + n.amount + (n.currency ? " " + n.currency : "") : "";
    notify([who, n.label].filter((s) => s).join(": ") + amount);
  });
  listen("shell:page_restarted", (p) => notify(restartedText(p.window)));
  window.addEventListener("unhandledrejection", (e) => notifyError("Unexpected failure", e.reason));
  render(<App />, document.getElementById("root")!);
}

if (windowLabel === "overlay") startOverlayWindow();
else if (windowLabel === "board") startBoardWindow();
else if (windowLabel === "deck") startDeckWindow();
else if (windowLabel === "livescout") startStripWindow();
else if (windowLabel === "dossier") startDossierWindow();
else if (windowLabel === "main") startMain();
