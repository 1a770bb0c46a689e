// The History area: the matches and their statistics, the Premier ratings,
// the players met, the player's Steam profile figures and the match sync.
import { areaTab } from "../goto";
import { EncountersView, startEncounters } from "./EncountersView";
import { MatchesView } from "./MatchesView";
import { startHistory } from "./model";
import { ProfileView } from "./ProfileView";
import { RatingsView, startRatings } from "./RatingsView";
import { startSync, SyncView } from "./SyncView";
import { Tabs } from "../../ui/tabs";
import { addHistoryStyle } from "./style";
import { startTracker } from "./tracker";

const VIEWS = [
  { id: "matches", name: "Matches", view: MatchesView },
  { id: "ratings", name: "Ratings", view: RatingsView },
  { id: "encounters", name: "Encounters", view: EncountersView },
  { id: "profile", name: "Steam profile", view: ProfileView },
  { id: "sync", name: "Match sync", view: SyncView },
] as const;

const current = areaTab("history", "matches");

/** The events the area follows from the start, shown or not. */
export function startHistoryArea(): void {
  addHistoryStyle();
  startHistory();
  startRatings();
  startEncounters();
  startSync();
  startTracker();
}

export function HistoryArea() {
  startHistoryArea();
  return <Tabs views={VIEWS} current={current} class="history-area" />;
}
