// The Alerts area: GIF alerts, event clips (the one place their settings
// are edited), and the Discord and Telegram posts.
import { areaTab } from "../goto";
import { useEffect } from "preact/hooks";
import { Badge, Section } from "../../ui/parts";
import { Tabs } from "../../ui/tabs";
import { boolField as bool, boundedField as whole, type Field, intField as int, textField as text } from "../../ui/docform";
import { StreamingSection } from "../streaming/config";
import { ReadFailure } from "../../ui/loaded";
import { accounts as auth, accountsRead } from "../shell/accounts";
import { CLIP_LINK_USE, templateField, TRIGGER_EVENTS } from "../streaming/templates";
import { GifView } from "./GifView";
import { PostsView } from "./PostsView";

// The moments a clip may be made on (a defused bomb is not one).
const EVENTS = TRIGGER_EVENTS.filter(([e]) => e !== "bomb_defused");

// What both platforms' clip settings share, in the ranges the program keeps them in.
const clipFields = (platform: string): Field[] => [
  bool("enabled", "Clip game moments on " + platform),
  { key: "events", label: "Moments", type: { kind: "many", options: EVENTS } },
  whole("maxPerMatch", "At most per match", 1, 100),
  int("cooldownSeconds", "Seconds between two clips", 0),
  whole("delaySeconds", "Seconds after the moment", 0, 20),
];
const TWITCH_CLIPS: Field[] = [
  ...clipFields("Twitch"),
  bool("postLink", "Post the clip's link in chat"),
  templateField("linkTemplate", "Link message ({clipUrl} is the link)", CLIP_LINK_USE, 500, 1),
];
const KICK_CLIPS: Field[] = [
  ...clipFields("Kick"),
  text("command", "Chat command of the clip bot"),
  bool("readLink", "Read the clip bot's link from chat"),
  text("botFilter", "Clip bot's name"),
];

function ClipsView() {
  useEffect(() => void accountsRead.load(), []);
  const twitch = auth.value?.twitchStreamer?.account || auth.value?.twitch?.account || null;
  const canClip = !!twitch && twitch.scopes.includes("clips:edit");
  return (
    <div class="cards">
      <Section title="Twitch clips" id="clips-twitch">
        <ReadFailure of={accountsRead} what="the Twitch account's permissions" id="clips-scope-failed" />
        <p>{!twitch ? <Badge tone="idle" id="clips-scope">Twitch not connected</Badge>
          : canClip ? <Badge tone="good" id="clips-scope">Allowed to clip</Badge>
            : <Badge tone="warn" id="clips-scope">Missing the clips:edit permission — reconnect Twitch to grant it</Badge>}</p>
        <StreamingSection path={["clips"]} id="clips-twitch-form" fields={TWITCH_CLIPS} />
      </Section>
      <Section title="Kick clips" id="clips-kick">
        <StreamingSection path={["kickClips"]} id="clips-kick-form" fields={KICK_CLIPS} />
      </Section>
    </div>
  );
}

const VIEWS = [
  { id: "gifs", name: "GIF alerts", view: GifView },
  { id: "clips", name: "Clips", view: ClipsView },
  { id: "posts", name: "Discord and Telegram", view: PostsView },
] as const;

/** The view the area shows. */
const alertsView = areaTab("alerts", "gifs");

export function AlertsArea() {
  return <Tabs views={VIEWS} current={alertsView} class="alerts-area" />;
}
