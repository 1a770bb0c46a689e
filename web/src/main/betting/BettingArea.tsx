// The Betting area: the open markets and the manual bet, the viewer ledger,
// and the betting and market settings of the streaming configuration.
import { areaTab } from "../goto";
import { Section } from "../../ui/parts";
import { Tabs } from "../../ui/tabs";
import { BetsView } from "./BetsView";
import { LedgerView } from "./LedgerView";
import { startBetting } from "./model";
import { boolField as bool, boundedField as whole, type Field } from "../../ui/docform";
import { loadStreamingConfig, streamingConfig, StreamingSection } from "../streaming/config";
import { useEffect } from "preact/hooks";
import { named, templateField, type TemplateUse } from "../streaming/templates";

// The values each betting message is given.
const betUse = (moment: string, ...names: string[]): TemplateUse => ({ event: null, moment, named: () => named(...names) });
const SETTLE_USE = betUse("a market settled", "market", "result", "winners", "payoutVerb", "payout", "currency", "payoutModel", "mult");
const START_USES: Record<string, TemplateUse> = {
  round: betUse("a round bet opens", "round", "currency"),
  survive: betUse("a survive bet opens", "round", "currency"),
  match: betUse("the match bet opens", "currency", "lockRound"),
};
const bet = (key: string, label: string, use: TemplateUse) => templateField(key, label, use, 500, 1);

const PAYOUTS = [["parimutuel", "Shared pool (winners split the pool)"], ["fixed", "Fixed multiple of the stake"]] as const;

function marketFields(key: string, name: string, lockRound = false): Field[] {
  return [
    bool(key + ".enabled", name + ": opens by itself"),
    { key: key + ".payout", label: name + ": payout", type: { kind: "choice", options: PAYOUTS } },
    whole(key + ".multiplier", name + ": fixed multiple in hundredths (200 = 2.00×)", 110, 100000),
    whole(key + ".maxStake", name + ": largest stake (0: no cap)", 0, 10000000),
    ...(lockRound ? [whole(key + ".lockRound", name + ": stops taking bets at round", 1, 60)] : []),
    bool(key + ".start.enabled", name + ": announce the opening"),
    bet(key + ".start.template", name + ": opening message", START_USES[key]!),
    bool(key + ".settle.enabled", name + ": announce the result"),
    bet(key + ".settle.template", name + ": result message", SETTLE_USE),
  ];
}

const GENERAL: Field[] = [
  bool("enabled", "Betting on (viewers bet their currency: switch it on under Streaming › Features)"),
  { key: "platformScope", label: "Chats that take bets", type: { kind: "choice", options: [["both", "Twitch and Kick"], ["twitch", "Twitch only"], ["kick", "Kick only"]] } },
  bool("includeBroadcaster", "The broadcaster may bet too"),
  bool("placed.enabled", "Confirm each bet in chat"),
  bet("placed.template", "Bet placed message", betUse("a bet placed", "user", "amount", "currency", "option", "poolA", "poolB")),
  bool("closed.enabled", "Answer bets while nothing is open"),
  bet("closed.template", "No bet open message", betUse("no bet open", "user")),
  bool("void.enabled", "Announce voided bets"),
  bet("void.template", "Voided message", betUse("a market voided", "market")),
  bool("pool.enabled", "Answer !pool"),
  bet("pool.template", "!pool message", betUse("a viewer's !pool", "market", "optionA", "totalA", "optionB", "totalB", "currency")),
  bool("mybets.enabled", "Answer !mybets"),
  bet("mybets.template", "!mybets message", betUse("a viewer's !mybets", "user", "bets")),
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

/** The view the area shows. */
const bettingView = areaTab("betting", "bets");

export function BettingArea() {
  startBetting();
  // The currency's name and the switches the views name come from the streaming settings.
  useEffect(() => {
    if (!streamingConfig.value) void loadStreamingConfig();
  }, []);
  return <Tabs views={VIEWS} current={bettingView} class="betting-area" />;
}
