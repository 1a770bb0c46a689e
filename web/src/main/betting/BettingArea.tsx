// The Betting area: the open markets and the manual bet, the viewer ledger,
// and the betting and market settings of the streaming configuration.
import { signal } from "@preact/signals";
import { Section } from "../../ui/parts";
import { Tabs } from "../../ui/tabs";
import { BetsView } from "./BetsView";
import { LedgerView } from "./LedgerView";
import { startBetting } from "./model";
import { boolField as bool, boundedField as whole, type Field, textField as text } from "../../ui/docform";
import { StreamingSection } from "../streaming/config";

const PAYOUTS = [["parimutuel", "Shared pool (winners split the pool)"], ["fixed", "Fixed multiple of the stake"]] as const;

function marketFields(key: string, name: string, lockRound = false): Field[] {
  return [
    bool(key + ".enabled", name + ": opens by itself"),
    { key: key + ".payout", label: name + ": payout", type: { kind: "choice", options: PAYOUTS } },
    whole(key + ".multiplier", name + ": fixed multiple in hundredths (200 = 2.00×)", 110, 100000),
    whole(key + ".maxStake", name + ": largest stake (0: no cap)", 0, 10000000),
    ...(lockRound ? [whole(key + ".lockRound", name + ": stops taking bets at round", 1, 60)] : []),
    bool(key + ".start.enabled", name + ": announce the opening"),
    text(key + ".start.template", name + ": opening message"),
    bool(key + ".settle.enabled", name + ": announce the result"),
    text(key + ".settle.template", name + ": result message"),
  ];
}

const GENERAL: Field[] = [
  bool("enabled", "Betting on (needs the viewer currency)"),
  { key: "platformScope", label: "Chats that take bets", type: { kind: "choice", options: [["both", "Twitch and Kick"], ["twitch", "Twitch only"], ["kick", "Kick only"]] } },
  bool("includeBroadcaster", "The broadcaster may bet too"),
  bool("placed.enabled", "Confirm each bet in chat"),
  text("placed.template", "Bet placed message"),
  bool("closed.enabled", "Answer bets while nothing is open"),
  text("closed.template", "No bet open message"),
  bool("void.enabled", "Announce voided bets"),
  text("void.template", "Voided message"),
  bool("pool.enabled", "Answer !pool"),
  text("pool.template", "!pool message"),
  bool("mybets.enabled", "Answer !mybets"),
  text("mybets.template", "!mybets message"),
];

function SettingsView() {
  return (
    <div class="cards">
      <Section title="Betting" id="betting-settings">
        <StreamingSection path={["betting"]} id="betting-general" fields={GENERAL} />
      </Section>
      <Section title="Round bet" id="betting-round">
        <StreamingSection path={["betting"]} id="betting-round-form" fields={marketFields("round", "Round")} />
      </Section>
      <Section title="Survive bet" id="betting-survive">
        <StreamingSection path={["betting"]} id="betting-survive-form" fields={marketFields("survive", "Survive")} />
      </Section>
      <Section title="Match bet" id="betting-match">
        <StreamingSection path={["betting"]} id="betting-match-form" fields={marketFields("match", "Match", true)} />
      </Section>
    </div>
  );
}

const VIEWS = [
  { id: "bets", name: "Bets", view: BetsView },
  { id: "ledger", name: "Ledger", view: LedgerView },
  { id: "settings", name: "Settings", view: SettingsView },
] as const;

const current = signal("bets");

export function BettingArea() {
  startBetting();
  return <Tabs views={VIEWS} current={current} class="betting-area" />;
}
