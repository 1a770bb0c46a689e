// The effects switch (`effects.enabled`): the one switch that lets viewers'
// effect commands and channel-point redemptions play, and lets the timed
// raffle, pokes and flash raffles run. Its place is under Streaming ›
// Features; wherever one of what it gates is set up while it is off, a note
// says so with a link to it.
import { boolField } from "../../ui/docform";
import { goToField } from "../goto";
import { streamingConfig } from "./config";

/** The switch's field in the Features view. */
export const EFFECTS_SWITCH_ID = "effects-switch-enabled";

/** What the switch gates, in the user's words. */
export const EFFECTS_GATE = "viewers' effect commands in chat, channel-point redemptions, the timed raffle, pokes and flash raffles";

export const effectsSwitchField = boolField("enabled", "Effects and raffles on",
  "This one switch runs " + EFFECTS_GATE + ". While it is off, none of them runs.");

/** Whether the switch is off in the settings as last read (unknown: not off). */
export const effectsOff = (): boolean => streamingConfig.value?.effects?.enabled === false;

/** Takes the user to the switch. */
export const goToEffectsSwitch = () => void goToField("streaming", "features", EFFECTS_SWITCH_ID);

/**
 * A note where something the switch gates is set up: shown while `setUp`
 * holds and the switch is off, saying what does not run.
 */
export function EffectsOffNote(props: { id: string; setUp: boolean; what: string }) {
  if (!props.setUp || !effectsOff()) return null;
  return (
    <p class="notice" id={props.id}>
      {props.what} while the effects switch is off.{" "}
      <button type="button" class="link effects-switch-go" onClick={goToEffectsSwitch}>Turn effects on under Features</button>
    </p>
  );
}
