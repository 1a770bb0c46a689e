// Discord and Telegram: the webhook stored (shown only as the status shows
// it), the Telegram pairing by code, the tests, the banner test and the last
// match posted by hand, and what each channel posts by itself.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import type { MatchPost } from "../../commands";
import { action, nothing } from "../../ui/action";
import { Badge, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { boolField, type Field } from "../../ui/docform";
import { StreamingSection } from "../streaming/config";
import { ReadFailure } from "../../ui/loaded";
import { accounts as status, accountsRead } from "../shell/accounts";
import { once } from "../../ui/once";

const discord = action();
const telegram = action();
const pairing = signal<{ code: string; botUsername: string; until: number } | null>(null);
// The pairing's watch: paired, the code expired, or why the state could not be read (it is asked again).
const pairWatch = action();

const postFields = (name: string): Field[] => [
  boolField("postMatchResults", "Post every finished match to " + name),
  boolField("attachBanner", "With the result banner"),
  boolField("postClips", "Post clip links"),
  boolField("postMilestones", "Post rating milestones"),
];

/** A result banner drawn for the banner test: its PNG bytes. */
export async function bannerPng(label: string): Promise<number[]> {
  const canvas = document.createElement("canvas");
  canvas.width = 800;
  canvas.height = 200;
  const g = canvas.getContext("2d");
  if (!g) return [];
  g.fillStyle = "#101217";
  g.fillRect(0, 0, 800, 200);
  g.fillStyle = "#16f2b3";
  g.font = "bold 56px sans-serif";
  g.fillText(label, 40, 120);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  return blob ? Array.from(new Uint8Array(await blob.arrayBuffer())) : [];
}

/** The summary of the newest recorded match, as the posts take it; null without one. */
export async function lastMatchPost(): Promise<MatchPost | null> {
  const page = await invoke("stats_get_history", { limit: 1, offset: 0, mapFilter: null });
  const m = page.items[0];
  if (!m) return null;
  const session = await invoke("stats_get_session", { maxIdleMs: null });
  return {
    map: m.map, result: m.result, scoreSelf: m.scoreSelf ?? null, scoreEnemy: m.scoreEnemy ?? null,
    kills: m.kills, deaths: m.deaths, assists: m.assists, hsPct: m.hsPct ?? null, adr: m.adr ?? null,
    rating: m.csRating ?? null, ratingDelta: m.csRatingDelta ?? null,
    sessionWins: session ? session.wins : 0, sessionLosses: session ? session.losses : 0,
    sessionTies: session ? session.ties : 0, sessionForm: session ? session.recentResults.map((r) => r.charAt(0).toUpperCase()).join("") : "",
  };
}

async function postLast(channel: "discord" | "telegram"): Promise<string> {
  const data = await lastMatchPost();
  if (!data) throw new Error("No match is recorded yet: play one (or sync your matches) first.");
  const png = await bannerPng(data.result.toUpperCase() + " on " + data.map);
  if (channel === "discord") await invoke("streaming_discord_post_match", { args: { data, png } });
  else await invoke("streaming_telegram_post_match", { args: { data, png } });
  return "Sent: " + data.map + ", " + data.result + ". It appears in a few seconds unless posting is off below.";
}

const startPosts = once(() => {
  // The accounts' state (the webhook and the pairing shown) is the window's own store's.
  if (accountsRead.state.value === "idle") void accountsRead.load();
});

function DiscordCard() {
  const [url, setUrl] = useState("");
  const s = status.value?.discord;
  return (
    <Section title="Discord" id="posts-discord">
      <p>{s?.configured ? <Badge tone="good" id="discord-state">Webhook {s.label}</Badge> : <Badge tone="idle" id="discord-state">No webhook</Badge>}</p>
      <form class="slot-form" onSubmit={(ev) => {
        ev.preventDefault();
        void discord.run(async () => {
          await invoke("streaming_discord_set_webhook", { args: { url } });
          setUrl("");
        }, () => "Webhook saved. Send a test to check it.");
      }}>
        <label>Webhook URL (Server Settings → Integrations → Webhooks → Copy URL)
          <input id="discord-url" type="password" autocomplete="off" value={url} onInput={(e) => setUrl(e.currentTarget.value)} />
        </label>
        <div class="actions">
          <button type="submit" id="discord-save" disabled={discord.busy.value}>Save webhook</button>
          <button type="button" id="discord-remove" disabled={discord.busy.value || !s?.configured}
            onClick={async () => (await askConfirm({ question: "Remove the Discord webhook?", confirm: "Remove the webhook", danger: true })) && discord.run(() => invoke("streaming_discord_set_webhook", { args: { url: null } }), () => "Webhook removed.")}>Remove</button>
          <button type="button" id="discord-test" disabled={discord.busy.value}
            onClick={() => discord.run(() => invoke("streaming_discord_test"), () => "Test sent: look in your Discord channel.")}>Send test</button>
          <button type="button" id="discord-banner" disabled={discord.busy.value}
            onClick={() => discord.run(async () => invoke("streaming_discord_test_banner", { args: { label: "Qivo banner", png: await bannerPng("VICTORY") } }),
              () => "Banner test sent.")}>Banner test</button>
          <button type="button" id="discord-post-match" disabled={discord.busy.value} onClick={() => discord.run(() => postLast("discord"), (t) => t)}>Post last match</button>
        </div>
      </form>
      <Outcome of={discord} id="discord-outcome" />
      <StreamingSection path={["discord"]} id="discord-settings" fields={postFields("Discord")} />
    </Section>
  );
}

function TelegramCard() {
  const s = status.value?.telegram;
  const p = pairing.value;
  useEffect(() => {
    if (!p) return;
    let stop = false;
    const poll = async () => {
      if (stop) return;
      if (Date.now() > p.until) {
        pairing.value = null;
        void pairWatch.run(async () => undefined, () => nothing("The code expired. Ask for a new one."));
        return;
      }
      const state = await pairWatch.run(() => invoke("streaming_telegram_pair_status"),
        (st) => (st.status === "paired" ? "Paired with " + (st.title || "your chat") + "." : undefined));
      if (state?.status === "paired") {
        pairing.value = null;
        return;
      }
      setTimeout(poll, 3000);
    };
    const first = setTimeout(poll, 1500);
    return () => { stop = true; clearTimeout(first); };
  }, [p]);
  return (
    <Section title="Telegram" id="posts-telegram">
      <p>{s?.configured ? <Badge tone="good" id="telegram-state">Paired {s.label || ""}</Badge> : <Badge tone="idle" id="telegram-state">Not paired</Badge>}</p>
      {p ? (
        <div id="telegram-pairing">
          <p>Add <strong>@{p.botUsername}</strong> to your Telegram channel or group, then post this code there:</p>
          <p class="pair-code" id="telegram-code">{p.code}</p>
          <p class="detail">Waiting for the pairing… the code works for {Math.max(0, Math.round((p.until - Date.now()) / 60000))} more minutes.</p>
        </div>
      ) : null}
      <Outcome of={pairWatch} id="telegram-pair-state" />
      <div class="actions">
        <button type="button" id="telegram-pair" disabled={telegram.busy.value} onClick={() => telegram.run(async () => {
          pairWatch.clear();
          const code = await invoke("streaming_telegram_pair_start");
          pairing.value = { code: code.code, botUsername: code.botUsername, until: Date.now() + Math.max(0, code.expiresIn) * 1000 };
        })}>{s?.configured ? "Pair again" : "Pair"}</button>
        <button type="button" id="telegram-unpair" disabled={telegram.busy.value || !s?.configured}
          onClick={async () => (await askConfirm({ question: "Unpair Telegram?", confirm: "Unpair", danger: true })) && telegram.run(() => invoke("streaming_telegram_unpair"), () => "Unpaired.")}>Unpair</button>
        <button type="button" id="telegram-test" disabled={telegram.busy.value}
          onClick={() => telegram.run(() => invoke("streaming_telegram_test"), () => "Test sent: look in your Telegram chat.")}>Send test</button>
        <button type="button" id="telegram-banner" disabled={telegram.busy.value}
          onClick={() => telegram.run(async () => invoke("streaming_telegram_test_banner", { args: { label: "Qivo banner", png: await bannerPng("VICTORY") } }),
            () => "Banner test sent.")}>Banner test</button>
        <button type="button" id="telegram-post-match" disabled={telegram.busy.value} onClick={() => telegram.run(() => postLast("telegram"), (t) => t)}>Post last match</button>
      </div>
      <Outcome of={telegram} id="telegram-outcome" />
      <StreamingSection path={["telegram"]} id="telegram-settings" fields={postFields("Telegram")} />
    </Section>
  );
}

export function PostsView() {
  startPosts();
  return (
    <div class="cards">
      {accountsRead.state.value === "failed" ? <Section title="Discord and Telegram" id="posts-read" wide>
        <ReadFailure of={accountsRead} what="whether a webhook and a chat are set" /></Section> : null}
      <DiscordCard />
      <TelegramCard />
    </div>
  );
}
