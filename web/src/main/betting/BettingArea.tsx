// The Betting area: the open markets and the manual bet, the viewer ledger,
// and the betting and market settings of the streaming configuration.
import { signal } from "@preact/signals";
import { Section } from "../../ui/parts";
import { Tabs } from "../../ui/tabs";
import { BetsView } from "./BetsView";
import { LedgerView } from "./LedgerView";
import { startBetting } from "./model";
import { SectionForm, type SectionField } from "./SectionForm";

const PAYOUTS = [["parimutuel", "Shared pool (winners split the pool)"], ["fixed", "Fixed multiple of the stake"]] as const;

function marketFields(key: string, name: string, lockRound = false): SectionField[] {
  return [
    { key: key + ".enabled", label: name + ": opens by itself", kind: "bool" },
    { key: key + ".payout", label: name + ": payout", kind: "select", options: PAYOUTS },
    { key: key + ".multiplier", label: name + ": fixed multiple in hundredths (200 = 2.00×)", kind: "number", min: 110, max: 100000 },
    { key: key + ".maxStake", label: name + ": largest stake (0: no cap)", kind: "number", min: 0, max: 10000000 },
    ...(lockRound ? [{ key: key + ".lockRound", label: name + ": stops taking bets at round", kind: "number", min: 1, max: 60 } as SectionField] : []),
    { key: key + ".start.enabled", label: name + ": announce the opening", kind: "bool" },
    { key: key + ".start.template", label: name + ": opening message", kind: "text" },
    { key: key + ".settle.enabled", label: name + ": announce the result", kind: "bool" },
    { key: key + ".settle.template", label: name + ": result message", kind: "text" },
  ];
}

const GENERAL: SectionField[] = [
  { key: "enabled", label: "Betting on (needs the viewer currency)", kind: "bool" },
  { key: "platformScope", label: "Chats that take bets", kind: "select", options: [["both", "Twitch and Kick"], ["twitch", "Twitch only"], ["kick", "Kick only"]] },
  { key: "includeBroadcaster", label: "The broadcaster may bet too", kind: "bool" },
  { key: "placed.enabled", label: "Confirm each bet in chat", kind: "bool" },
  { key: "placed.template", label: "Bet placed message", kind: "text" },
  { key: "closed.enabled", label: "Answer bets while nothing is open", kind: "bool" },
  { key: "closed.template", label: "No bet open message", kind: "text" },
  { key: "void.enabled", label: "Announce voided bets", kind: "bool" },
  { key: "void.template", label: "Voided message", kind: "text" },
  { key: "pool.enabled", label: "Answer !pool", kind: "bool" },
  { key: "pool.template", label: "!pool message", kind: "text" },
  { key: "mybets.enabled", label: "Answer !mybets", kind: "bool" },
  { key: "mybets.template", label: "!mybets message", kind: "text" },
];

function SettingsView() {
  return (
    <div class="cards">
      <Section title="Betting" id="betting-settings">
        <SectionForm section="betting" id="betting-general" fields={GENERAL} />
      </Section>
      <Section title="Round bet" id="betting-round">
        <SectionForm section="betting" id="betting-round-form" fields={marketFields("round", "Round")} />
      </Section>
      <Section title="Survive bet" id="betting-survive">
        <SectionForm section="betting" id="betting-survive-form" fields={marketFields("survive", "Survive")} />
      </Section>
      <Section title="Match bet" id="betting-match">
        <SectionForm section="betting" id="betting-match-form" fields={marketFields("match", "Match", true)} />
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
