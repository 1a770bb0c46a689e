// The Streaming area: the accounts, engagement by hand, the activity and
// effects, and the streaming settings by section.
import { useEffect } from "preact/hooks";
import { AccountsView, startAccountsView } from "./AccountsView";
import { ActivityView, startActivity } from "./ActivityView";
import { loadStreamingConfig } from "./config";
import { CommandsView, FeaturesView, MessagesView, RulesView, TicketsView } from "./ConfigViews";
import { EngageView, startEngage } from "./EngageView";
import { Tabs } from "../../ui/tabs";
import { addStreamingStyle } from "./style";
import { currencyTabName } from "./templates";
import { once } from "../../ui/once";
import { areaTab } from "../goto";

// The currency's own tab is named by the currency, as the rest of the window names it.
const views = () => [
  { id: "accounts", name: "Accounts", view: AccountsView },
  { id: "engage", name: "Engagement", view: EngageView },
  { id: "activity", name: "Activity", view: ActivityView },
  { id: "features", name: "Features", view: FeaturesView },
  { id: "rules", name: "Rules", view: RulesView },
  { id: "commands", name: "Commands", view: CommandsView },
  { id: "messages", name: "Messages", view: MessagesView },
  { id: "tickets", name: currencyTabName(), view: TicketsView },
] as const;

/** The view the area shows. */
const streamingView = areaTab("streaming", "accounts");

/** The events the area follows from the start, shown or not. */
export const startStreamingArea = once(() => {
  addStreamingStyle();
  startAccountsView();
  startEngage();
  startActivity();
});

export function StreamingArea() {
  startStreamingArea();
  useEffect(() => void loadStreamingConfig(), []);
  return <Tabs views={views()} current={streamingView} class="streaming-area" />;
}
