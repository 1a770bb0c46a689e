// The Alerts area: GIF alerts, event clips, and the Discord and Telegram
// posts.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke } from "../../bridge";
import type { AuthStatus } from "../../commands";
import { Badge, Section } from "../../ui/parts";
import { Tabs } from "../../ui/tabs";
import { SectionForm, type SectionField } from "../betting/SectionForm";
import { CS2_EVENTS, GifView } from "./GifView";
import { PostsView } from "./PostsView";

const EVENTS = CS2_EVENTS.map((e) => [e, e.replace(/_/g, " ")] as const);

// What both platforms' clip settings share.
const clipFields = (platform: string): SectionField[] => [
  { key: "enabled", label: "Clip game moments on " + platform, kind: "bool" },
  { key: "events", label: "Moments", kind: "list", options: EVENTS },
  { key: "maxPerMatch", label: "At most per match", kind: "number", min: 0, max: 100 },
  { key: "cooldownSeconds", label: "Seconds between two clips", kind: "number", min: 0, max: 3600 },
  { key: "delaySeconds", label: "Seconds after the moment", kind: "number", min: 0, max: 60 },
];
const TWITCH_CLIPS: SectionField[] = [
  ...clipFields("Twitch"),
  { key: "postLink", label: "Post the clip's link in chat", kind: "bool" },
  { key: "linkTemplate", label: "Link message ({clipUrl} is the link)", kind: "text" },
];
const KICK_CLIPS: SectionField[] = [
  ...clipFields("Kick"),
  { key: "command", label: "Chat command of the clip bot", kind: "text" },
  { key: "readLink", label: "Read the clip bot's link from chat", kind: "bool" },
  { key: "botFilter", label: "Clip bot's name", kind: "text" },
];

const auth = signal<AuthStatus | null>(null);

function ClipsView() {
  useEffect(() => {
    invoke("streaming_get_status").then((s) => (auth.value = s)).catch(() => undefined);
  }, []);
  const twitch = auth.value?.twitchStreamer?.account || auth.value?.twitch?.account || null;
  const canClip = !!twitch && twitch.scopes.includes("clips:edit");
  return (
    <div class="cards">
      <Section title="Twitch clips" id="clips-twitch">
        <p>{!twitch ? <Badge tone="idle" id="clips-scope">Twitch not connected</Badge>
          : canClip ? <Badge tone="good" id="clips-scope">Allowed to clip</Badge>
            : <Badge tone="warn" id="clips-scope">Missing the clips:edit permission — reconnect Twitch to grant it</Badge>}</p>
        <SectionForm section="clips" id="clips-twitch-form" fields={TWITCH_CLIPS} />
      </Section>
      <Section title="Kick clips" id="clips-kick">
        <SectionForm section="kickClips" id="clips-kick-form" fields={KICK_CLIPS} />
      </Section>
    </div>
  );
}

const VIEWS = [
  { id: "gifs", name: "GIF alerts", view: GifView },
  { id: "clips", name: "Clips", view: ClipsView },
  { id: "posts", name: "Discord and Telegram", view: PostsView },
] as const;

const current = signal("gifs");

export function AlertsArea() {
  return <Tabs views={VIEWS} current={current} class="alerts-area" />;
}
