// The main window's areas, in the navigation's order. An area is a folder of
// main/ with its view; one entry here puts it into the navigation.
import type { FunctionComponent } from "preact";
import { DeckArea } from "./deck/DeckArea";
import { GameArea } from "./game/GameArea";
import { HistoryArea } from "./history/HistoryArea";
import { ScoutArea } from "./scout/ScoutArea";
import { SettingsArea } from "./settings/SettingsArea";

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
  { id: "streaming", name: "Streaming" },
  { id: "betting", name: "Betting" },
  { id: "alerts", name: "Alerts" },
  { id: "obs", name: "OBS" },
  { id: "lenses", name: "Lenses" },
  { id: "hub", name: "Hub" },
  { id: "deck", name: "Deck", view: DeckArea },
  { id: "settings", name: "Settings", view: SettingsArea },
];
