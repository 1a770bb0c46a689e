// The Scouting area: the live roster of the match in progress and the live
// scout's settings.
import { startRoster } from "./roster";
import { RosterView } from "./RosterView";
import { LiveScoutView, startLiveScoutSettings } from "./LiveScoutView";
import { addScoutStyle } from "./style";

/** The events the area follows from the start, shown or not. */
export function startScoutArea(): void {
  addScoutStyle();
  startRoster();
  startLiveScoutSettings();
}

export function ScoutArea() {
  startScoutArea();
  return (
    <div class="scout-area">
      <div class="cards"><RosterView /></div>
      <h2 class="area-part">Live scout</h2>
      <LiveScoutView />
    </div>
  );
}
