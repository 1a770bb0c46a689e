// The main window's areas, in the navigation's order. An area is a folder of
// main/ with its view; one entry here puts it into the navigation.
import type { FunctionComponent } from "preact";
import { AlertsArea } from "./alerts/AlertsArea";
import { BettingArea } from "./betting/BettingArea";
import { DeckArea } from "./deck/DeckArea";
import { GameArea } from "./game/GameArea";
import { HistoryArea } from "./history/HistoryArea";
import { HubArea } from "./hub/HubArea";
import { LensArea } from "./lens/LensArea";
import { ObsArea } from "./obs/ObsArea";
import { ScoutArea } from "./scout/ScoutArea";
import { SettingsArea } from "./settings/SettingsArea";
import { StreamingArea } from "./streaming/StreamingArea";

export interface Area {
  id: string;
  name: string;
  /** The area's view; none yet shows only its name. */
  view?: FunctionComponent;
}

export const AREAS: readonly Area[] = [
  { id: "play", name: "Play", view: GameArea },
  { id: "history", name: "History", view: HistoryArea },
  { id: "scouting", name: "Scouting", view: ScoutArea },
  { id: "streaming", name: "Streaming", view: StreamingArea },
  { id: "betting", name: "Betting", view: BettingArea },
  { id: "alerts", name: "Alerts", view: AlertsArea },
  { id: "obs", name: "OBS", view: ObsArea },
  { id: "lenses", name: "Lenses", view: LensArea },
  { id: "hub", name: "Hub", view: HubArea },
  { id: "deck", name: "Deck", view: DeckArea },
  { id: "settings", name: "Settings", view: SettingsArea },
];
