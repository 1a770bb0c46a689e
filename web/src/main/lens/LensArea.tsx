// The Lenses area: the lens hub, the virtual camera, the lens sources in
// OBS with the takeover and the latency test, the catalogue, the manual
// triggers and the lens settings.
import { useEffect } from "preact/hooks";
import { Later } from "../../ui/later";
import * as conn from "../obs/connection";
import { CatalogCard, readCatalog, SettingsCard, startCatalogEvents, TriggersCard } from "./CatalogView";
import { followVcamFps, HubCard, readConfigQuietly, readHub, RemoteCard, startHubEvents, VcamCard } from "./HubView";
import { readSetup, startSetupEvents } from "./SetupView";
import { LatencyCard, TargetsCard } from "./TargetsView";

export function LensArea() {
  useEffect(() => {
    startHubEvents();
    startCatalogEvents();
    startSetupEvents();
    void readHub();
    // The set-up panel shows a failed read where its state would be, with a retry.
    void readSetup();
    void readConfigQuietly();
    void readCatalog();
    void conn.loadConnection();
    return followVcamFps();
  }, []);
  return (
    <div class="cards">
      <VcamCard />
      <HubCard />
      {/* Below the first screen: drawn once the area is on it. */}
      <Later height={1200}>
        <TargetsCard />
        <CatalogCard />
        <TriggersCard />
        <LatencyCard />
        <RemoteCard />
        <SettingsCard />
      </Later>
    </div>
  );
}
