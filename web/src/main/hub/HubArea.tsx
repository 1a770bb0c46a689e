// The Hub area: the viewer hub link's state and statistics, the public page
// link, the hub settings, and the commands and lenses the hub page offers.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { HubCatalogEntry, HubConfig, HubInfo, HubLensCatalog, HubStats, Json, JsonObject } from "../../commands";
import { action } from "../../ui/action";
import { named, templateField } from "../streaming/templates";
import { Badge, Outcome, Section } from "../../ui/parts";
import { formatNumber, formatTime } from "../../ui/format";
import { memberValue, RecordFacts } from "../../ui/record";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { boolField as bool, boundedField as whole, DocPart, type DocSource, type Field, textField as text } from "../../ui/docform";
import { once } from "../../ui/once";
import { linkFailureText, linkStateText } from "./link_words";

const info = resource<HubInfo>(() => invoke("streaming_hub_info"), { eager: false });
// The hub service's statistics message, shown as its members: none before the first.
const statsOf = (s: HubStats): JsonObject | null => (s !== null && typeof s === "object" && !Array.isArray(s) ? s : null);
// The statistics as last read; the hub's events keep them.
const stats = resource<JsonObject | null>(async () => statsOf(await invoke("streaming_hub_stats")), { eager: false });
const energy = signal<Json | null>(null);
const hubConfig = signal<JsonObject | null>(null);
const catalog = resource<HubCatalogEntry[]>(() => invoke("streaming_hub_catalog"), { eager: false });
const lenses = resource<HubLensCatalog>(() => invoke("streaming_hub_lens_catalog"), { eager: false });
const open = action();

const HUB_DOC: DocSource = {
  current: () => hubConfig.value,
  async read() {
    hubConfig.value = await invoke("streaming_hub_get_config");
    return hubConfig.value;
  },
  async edit(change) {
    const fresh: JsonObject = structuredClone(await invoke("streaming_hub_get_config"));
    // The form edits the record as a document; the program answers it as saved.
    const changed = (change(fresh) || fresh) as HubConfig;
    hubConfig.value = await invoke("streaming_hub_save_config", { args: { config: changed } });
    void loadCatalogs();
    return hubConfig.value;
  },
};

const FIELDS: Field[] = [
  bool("enabled", "Viewer hub on (needs a signed-in Twitch or Kick account)"),
  text("tagline", "Tagline"),
  text("statusLine", "Status line"),
  text("offlineMessage", "Message while you are offline"),
  whole("delaySeconds", "Delay of the match state (seconds, against stream sniping)", 0, 600),
  bool("announce.enabled", "Announce the hub in chat"),
  whole("announce.intervalMinutes", "Announce every (minutes)", 1, 1440),
  templateField("announce.message", "Announcement", { event: null, moment: "the hub announced", named: () => named("link") }, 500, 1),
  bool("announce.onMatchStart", "Also when a match starts"),
  bool("announce.commandEnabled", "Answer the hub's chat command"),
  bool("reactions.enabled", "Viewers' reactions on the hub page"),
];

function loadInfo(): Promise<void> {
  return info.load();
}
function loadCatalogs(): Promise<unknown> {
  return Promise.all([catalog.load(), lenses.load()]);
}

const startHub = once(() => {
  listen("streaming:hub_status", () => void loadInfo());
  listen("streaming:hub_announce_held", () => void loadInfo());
  listen("streaming:hub_link", () => void loadInfo());
  listen("streaming:hub_stats", (s) => stats.set(statsOf(s)));
  listen("streaming:hub_energy", (e) => (energy.value = e));
  void loadInfo();
  void stats.load();
  void loadCatalogs();
});

const shown = (v: Json) => (typeof v === "number" ? formatNumber(v) : v !== null && typeof v === "object" && !Array.isArray(v)
  ? <RecordFacts value={v} /> : memberValue("energy", v));

/** The link's last failure where the link is shown: the sentence, the raw text behind "details". */
function LinkFailure(props: { raw: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div class="outcome failed failure" id="hub-error" role="alert">
      <p class="failure-sentence">Last failure: {linkFailureText(props.raw)}</p>
      <div class="failure-actions">
        <button type="button" class="link details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>{open ? "Hide details" : "details"}</button>
      </div>
      {open ? <pre class="failure-details">{props.raw || "(the hub gave no reason)"}</pre> : null}
    </div>
  );
}

export function HubArea() {
  startHub();
  useEffect(() => {
    void loadInfo();
  }, []);
  const i = info.value.value;
  return (
    <div class="cards">
      <Section title="Hub link" id="hub-link">
        <ReadFailure of={info} what="the hub link's state" id="hub-info-failed" />
        <p>{i?.relayConnected ? <Badge tone="good" id="hub-state">Connected</Badge>
          : <Badge tone={i?.link === "waiting" ? "warn" : "idle"} id="hub-state">{i?.link === "connecting" ? "Connecting" : "Not connected"}</Badge>}</p>
        {i ? <p id="hub-link-state">{linkStateText(i)}</p> : null}
        {i && (i.link === "waiting" || i.link === "connecting") && i.lastError !== null ? <LinkFailure raw={i.lastError} /> : null}
        {!i?.relayConnected && i?.announceHeld ? (
          <p class="notice" id="hub-announce-held">
            {(i.announceHeld === "match_start" ? "At the match start" : "At its interval") + " (" + formatTime(i.announceHeldAt) + ")"}, the hub
            announcement did not go to chat: the hub is not connected, so the page it links to does not exist yet. It is announced again once
            the link connects.</p>
        ) : null}
        {i?.publicUrl ? (
          <div class="row">
            <span>Your viewers' page: <a id="hub-public-url" href={i.publicUrl} onClick={(ev) => {
              ev.preventDefault();
              void open.run(() => invoke("open_url", { url: i.publicUrl! }));
            }}>{i.publicUrl}</a></span>
            <button type="button" onClick={() => void navigator.clipboard?.writeText(i.publicUrl!)}>Copy link</button>
          </div>
        ) : null}
        {i?.handle ? <p class="detail">Hub name: <span id="hub-handle">{i.handle}</span></p> : null}
        <Outcome of={open} />
      </Section>
      <Section title="Statistics" id="hub-stats">
        <Loaded of={stats} what="the hub's statistics" id="hub-stats-read">{(s) => s && Object.keys(s).length ? <RecordFacts value={s} />
          : <p class="detail">No statistics yet: they arrive from the hub while the link is connected.</p>}</Loaded>
        {energy.value !== null ? <p>Viewer energy: <strong id="hub-energy">{shown(energy.value)}</strong></p> : null}
      </Section>
      <Section title="Hub settings" id="hub-settings">
        <DocPart source={HUB_DOC} path={[]} id="hub-settings-form" fields={FIELDS} />
      </Section>
      <Section title="On the hub page" id="hub-catalog">
        <h3>Commands</h3>
        <Loaded of={catalog} what="the hub page's commands">{(list) => list.length
          ? <ul class="plain columns" id="hub-commands">{list.map((c) => <li key={c.id}>{c.trigger}</li>)}</ul>
          : <p class="detail">No chat command is offered on the hub page.</p>}</Loaded>
        <h3>Lenses</h3>
        <Loaded of={lenses} what="the hub page's lenses">{(l) => <>
          {l.catalog.length
            ? <ul class="plain columns" id="hub-lenses">{l.catalog.map((c) => <li key={c.id}>{c.name}</li>)}</ul>
            : <p class="detail">No lens is offered on the hub page.</p>}
          <p class="detail">Prices are in {l.currencyName}.</p>
        </>}</Loaded>
      </Section>
    </div>
  );
}
