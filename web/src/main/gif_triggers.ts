// GIF manual triggers by global shortcut and by their interval timer: every
// 20 seconds the configuration is read (into the store the views show), the shortcuts re-registered when
// their bindings changed, and the interval schedule run. The deck buttons'
// hotkeys come last and are taken again whenever the layout changes; a
// configuration saved from a view is taken at once.
import { effect } from "@preact/signals";
import { invoke, shortcuts } from "../bridge";
import { notify, notifyError } from "../ui/notify";
import { IntervalSchedule, pressCall, registerShortcuts, shortcutPlan, type PlanEntry } from "../gif/gif_front";
import type { StreamingConfig } from "../records";
import { refreshStreamingConfig, streamingConfig } from "./streaming/config";
import * as deck from "./deck/service";

export function startGifTriggers(): void {
  const schedule = new IntervalSchedule();
  let held: PlanEntry[] = [];
  let bindings: string | null = null;
  let lastConfig: StreamingConfig | null = null;
  let holding: Promise<void> = Promise.resolve();
  if (shortcuts) {
    shortcuts.onPress((text) => {
      const entry = held.find((h) => h.shortcut === text);
      if (entry && entry.kind === "deck") return deck.runButton(entry.id);
      const call = entry && pressCall(entry);
      if (call) invoke(call.cmd, call.args).catch((e) => notifyError("The shortcut " + text + " did not fire its trigger", e));
    });
  }
  // One registration round at a time, in the order of the changes.
  function hold(config: StreamingConfig) {
    holding = holding.then(async () => {
      const plan = shortcutPlan(config, [], deck.hotkeyButtons());
      const key = JSON.stringify(plan);
      if (!shortcuts || key === bindings) return;
      bindings = key;
      held = await registerShortcuts(shortcuts, plan, (line) => notify(line, "error"));
    }).catch((e) => notifyError("The shortcuts could not be set up", e));
    return holding;
  }
  async function turn() {
    // A read in the background every 20 s through the views' store: the
    // views that show these settings say why they cannot be read, and the
    // next turn reads again.
    const config = await refreshStreamingConfig();
    if (!config) return;
    lastConfig = config;
    await hold(config);
    schedule.turn(config, Date.now(), (id) =>
      invoke("streaming_giphy_fire_manual", { args: { id: id } }).catch((e) => notifyError("A timed GIF alert did not play", e)));
  }
  deck.onButtonsChange(() => {
    if (lastConfig) void hold(lastConfig);
  });
  effect(() => {
    const saved = streamingConfig.value;
    if (!saved) return;
    lastConfig = saved;
    void hold(saved);
  });
  void turn();
  setInterval(turn, 20000);
}
