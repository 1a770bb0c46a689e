// Channel-point rewards mapped to effects: the streamer picks one of the
// channel's rewards (as Twitch lists them) and one of the effects, and a
// viewer's redemption of that reward plays the effect. Saved in the
// streaming settings; the program listens for redemptions as soon as one
// is mapped, without reconnecting.
import type { JsonObject } from "../../commands";
import type { TwitchReward } from "../../records";
import { useEffect } from "preact/hooks";
import { invoke } from "../../bridge";
import type { Field } from "../../ui/docform";
import { ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { SectionList, streamingConfig } from "./config";
import { EffectsOffNote } from "./effects_switch";

/** The channel's rewards as Twitch last listed them. */
export const twitchRewards = resource<TwitchReward[]>(() => invoke("streaming_twitch_rewards"), { eager: false });

const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const triggers = () => streamingConfig.value?.tickets?.channelPointTriggers ?? [];
const specs = () => streamingConfig.value?.effects?.specs ?? [];
const rewardOf = (id: string) => (twitchRewards.value.value ?? []).find((r) => r.id === id);

/** A reward's name in the window: its title, or what is known of it. */
export function rewardName(id: string): string {
  if (id === "") return "No reward picked";
  const r = rewardOf(id);
  if (r) return r.title || "A reward without a title";
  return twitchRewards.state.value === "ready" ? "A reward Twitch no longer lists" : "A reward (" + id + ")";
}

const effectName = (id: string) => {
  const e = specs().find((s) => s.id === id);
  return e ? e.label || e.id : id === "" ? "no effect" : "“" + id + "” (no such effect)";
};

function rewardChoices(): [string, string][] {
  const listed = (twitchRewards.value.value ?? []).map((r): [string, string] =>
    [r.id, (r.title || "A reward without a title") + " · " + r.cost + " points" + (r.is_enabled ? "" : " · paused on Twitch")]);
  const known = new Set(listed.map(([id]) => id));
  const held = [...new Set(triggers().map((t) => str(t.rewardId)).filter((id) => id !== "" && !known.has(id)))];
  return [["", "Pick a reward"], ...listed, ...held.map((id): [string, string] => [id, rewardName(id)])];
}

function effectChoices(): [string, string][] {
  const ids = new Set(specs().map((s) => s.id));
  const gone = [...new Set(triggers().map((t) => str(t.action)).filter((a) => a !== "" && !ids.has(a)))];
  return [["", "Pick an effect"], ...specs().map((s): [string, string] => [s.id, s.label || s.id]),
    ...gone.map((a): [string, string] => [a, effectName(a)])];
}

const fields = (): readonly Field[] => [
  { key: "rewardId", label: "Channel-point reward", type: { kind: "choice", options: rewardChoices() } },
  { key: "action", label: "Effect it plays", type: { kind: "choice", options: effectChoices() },
    aside: (_v, t, id) => str(t["action"]) !== "" && !specs().some((s) => s.id === str(t["action"]))
      ? <p class="notice" id={id + "-gone"}>There is no effect “{str(t["action"])}”: a redemption of this reward plays nothing. Pick one of your effects.</p>
      : null },
];

const rewardCount = (n: number) =>
  n === 0 ? "Twitch lists no channel-point reward for your channel." : "Twitch lists " + n + (n === 1 ? " reward." : " rewards.");

export function RewardsView() {
  useEffect(() => {
    if (twitchRewards.state.peek() === "idle") void twitchRewards.load();
  }, []);
  const mapped = triggers().some((t) => str(t.rewardId) !== "" && str(t.action) !== "");
  return (
    <SectionList id="rewards" noun="reward" title="Channel-point rewards" path={["tickets", "channelPointTriggers"]} fields={fields()}
      add="Map a reward" make={() => ({ rewardId: "", action: "" })}
      titleOf={(t: JsonObject) => rewardName(str(t["rewardId"]))}
      rowOf={(t: JsonObject) => ({ detail: "plays " + effectName(str(t["action"])) })}
      keyOf={(_t, i) => "r" + i}
      empty="No reward is mapped yet. Map one of your channel's channel-point rewards to an effect: a viewer who redeems it plays the effect.">
      <p class="detail">Viewers redeem the reward on Twitch; the effect plays on the OBS page. Rewards are made on Twitch (Creator Dashboard › Viewer
        Rewards).</p>
      <p class="actions"><button type="button" id="rewards-read" disabled={twitchRewards.state.value === "loading"}
        onClick={() => void twitchRewards.load()}>{twitchRewards.state.value === "ready" ? "Read the rewards again" : "Read the rewards from Twitch"}</button>
        {twitchRewards.state.value === "ready" ? <>{" "}<span class="detail" id="rewards-count">{rewardCount((twitchRewards.value.value ?? []).length)}</span></>
          : null}</p>
      <ReadFailure of={twitchRewards} what="your channel-point rewards from Twitch" id="rewards-failed" />
      <EffectsOffNote id="rewards-effects-off" what="Channel-point rewards play no effect" setUp={mapped} />
    </SectionList>
  );
}
