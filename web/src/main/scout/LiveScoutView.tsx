// The live scout's settings and tools: the scoreboard-key trigger, the strip
// switch and what it shows, the fullscreen doctor, the live rating and a
// test scan of the current picture.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { FullscreenStatus, LiveRatingSnapshot, LiveScoutCfg, ScoreboardOcrDebug, ScoutTriggerStatus } from "../../commands";
import { action } from "../../ui/action";
import { Facts, Outcome, Section } from "../../ui/parts";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { BADGE_NAMES, badgesOf, withBadges, type Badges } from "./badges";
import { roster } from "./roster";
import { once } from "../../ui/once";

const trigger = resource<ScoutTriggerStatus>(() => invoke("scout_trigger_status"), { eager: false });
const triggerAction = action();
const cfg = signal<LiveScoutCfg | null>(null);
const draft = signal<{ enabled: boolean; badges: Badges } | null>(null);
const cfgAction = action();
const fullscreen = resource<FullscreenStatus>(() => invoke("live_scout_display_mode"), { eager: false });
const fix = action();
const rating = resource<LiveRatingSnapshot>(() => invoke("scoreboard_live_rating"), { eager: false });
const ratingAction = action();
const scan = signal<ScoreboardOcrDebug | null>(null);
const scanAction = action();
// Whether this desktop can draw the strip and the dossier at all: read each
// time the view opens, as a compositing manager may start or stop meanwhile.
const canShow = resource<boolean>(() => invoke("live_scout_can_show"), { eager: false });

function loadTrigger(): Promise<void> {
  return trigger.load();
}
// The strip's settings, read into the draft the form edits.
const cfgRead = resource<LiveScoutCfg>(async () => {
  const c = await invoke("live_scout_get_config");
  cfg.value = c;
  draft.value = { enabled: c.enabled, badges: badgesOf(c) };
  return c;
}, { eager: false });

export const startLiveScoutSettings = once(() => {
  listen("livescout:fullscreen", (s) => fullscreen.set(s));
  listen("livescout:config", (c) => {
    cfg.value = c;
    draft.value = { enabled: c.enabled, badges: badgesOf(c) };
  });
  void loadTrigger();
  void cfgRead.load();
  // An event that came while the read ran is newer: the read's answer is then dropped by the resource.
  void fullscreen.load();
  void rating.load();
});

function Trigger() {
  return (
    <Section title="Scoreboard key trigger" id="scout-trigger">
      <Loaded of={trigger} what="the trigger's state" id="trigger-read">{(t) => <TriggerOf t={t} />}</Loaded>
      <Outcome of={triggerAction} id="trigger-outcome" />
    </Section>
  );
}

function TriggerOf(props: { t: ScoutTriggerStatus }) {
  const t = props.t;
  const state = !t.resolved ? "CS2's cfg folder was not found" : t.installed ? "installed" : "not installed";
  return (
    <>
      <p class="detail">Makes CS2 print its player list each time you open the scoreboard, so the roster holds exactly the players of your match.
        It only prints names and changes nothing in the game. It takes effect at CS2's next start.</p>
      <Facts rows={[
        ["State", <span id="trigger-state">{state}</span>],
        ["File", <code id="trigger-path">{t.cfgPath ?? "not found"}</code>],
      ]} />
      <p class="actions">
        <button type="button" id="trigger-install" disabled={triggerAction.busy.value}
          onClick={() => triggerAction.run(() => invoke("scout_trigger_install"), (r) => {
            void loadTrigger();
            return "Installed at " + r.path + "." + (r.restartRequired ? " Restart CS2 for it to take effect." : "");
          })}>Install</button>
        <button type="button" id="trigger-uninstall" disabled={triggerAction.busy.value}
          onClick={() => triggerAction.run(() => invoke("scout_trigger_uninstall"), () => {
            void loadTrigger();
            return "Removed: the scoreboard key shows the scoreboard only. Restart CS2 for it to take effect.";
          })}>Uninstall</button>
      </p>
    </>
  );
}

/** Why the strip and the dossier cannot show here, whatever the setting says. */
export const NO_STRIP_HERE = "This desktop cannot draw see-through windows (no compositing manager is running), so neither the strip "
  + "nor the player dossier, which opens from the strip, can show over the game: Qivo keeps them hidden rather than cover the game "
  + "in black. Turn on your desktop's compositing (its effects, or a compositor such as picom) and open Scouting again. "
  + "The roster above shows every player's figures meanwhile.";

function StripSettings() {
  const d = draft.value;
  const hidden = canShow.value.value === false;
  return (
    <Section title="Live scout strip" id="livescout-settings">
      <p class="detail">While you hold the scoreboard key in a match, a strip beside the scoreboard shows what is known of each player.
        Click a player there for the full dossier.</p>
      {hidden ? <p class="notice" id="livescout-cannot-show" role="status">{NO_STRIP_HERE}</p> : null}
      <Loaded of={cfgRead} what="the strip's settings" id="livescout-read">{() => d ? (
        <form onSubmit={(e) => {
          e.preventDefault();
          const now = draft.value!;
          const next = withBadges({ enabled: now.enabled, badges: cfg.value?.badges ?? null }, now.badges);
          void cfgAction.run(async () => {
            try {
              await invoke("live_scout_set_config", { cfg: next });
            } catch (e) {
              // Refused: nothing changed, and the switch shows what is kept.
              const kept = cfg.value;
              if (kept && draft.value) draft.value = { ...draft.value, enabled: kept.enabled };
              void canShow.load();
              throw e;
            }
            // The program reads its stored settings only at start: keep them in step.
            await invoke("store_set", { key: "liveScout", value: next });
            await invoke("store_save");
            cfg.value = next;
          }, () => "Saved.");
        }}>
          <label class="check"><input type="checkbox" id="livescout-enabled" checked={d.enabled}
            onChange={(e) => (draft.value = { ...draft.value!, enabled: e.currentTarget.checked })} /> Show the strip beside the scoreboard</label>
          <p class="detail">The strip shows:</p>
          {BADGE_NAMES.map(([key, name]) => (
            <label class="check" key={key}><input type="checkbox" id={"badge-" + key} checked={d.badges[key]}
              onChange={(e) => { const now = draft.value!; draft.value = { ...now, badges: { ...now.badges, [key]: e.currentTarget.checked } }; }} /> {name}</label>
          ))}
          <p class="actions"><button type="submit" id="livescout-save" disabled={cfgAction.busy.value}>Save</button></p>
        </form>
      ) : null}</Loaded>
      <Outcome of={cfgAction} id="livescout-outcome" />
    </Section>
  );
}

function Fullscreen() {
  return (
    <Section title="Display mode" id="fullscreen-doctor">
      <p class="detail">The strip cannot show over CS2 in exclusive fullscreen without throwing the game out of it.
        Fullscreen windowed looks the same and lets the strip show.</p>
      <Loaded of={fullscreen} what="CS2's display mode" id="fullscreen-read">{(f) => <FullscreenOf f={f} />}</Loaded>
      <Outcome of={fix} id="fullscreen-outcome" />
    </Section>
  );
}

function FullscreenOf(props: { f: FullscreenStatus }) {
  const f = props.f;
  const mode = f.configured === null ? "not known (CS2's video settings could not be read)" : f.configured ? "exclusive fullscreen" : "fullscreen windowed or windowed";
  return (
    <>
      <Facts rows={[
        ["CS2's setting", <span id="fullscreen-mode">{mode}</span>],
        ["CS2", <span id="fullscreen-running">{f?.cs2Running ? "running" : "not running"}</span>],
        ["Exclusive fullscreen now", <span id="fullscreen-exclusive">{f?.exclusive ? "yes: the strip stays hidden" : "no"}</span>],
      ]} />
      {f?.queued ? <p class="notice" id="fullscreen-queued">The switch to fullscreen windowed waits for CS2 to close.</p> : null}
      <p class="actions">
        <button type="button" id="fullscreen-fix" disabled={fix.busy.value || !!f?.queued}
          onClick={() => fix.run(() => invoke("cs2_set_fullscreen_windowed"), (text) => text)}>Switch CS2 to fullscreen windowed</button>
      </p>
    </>
  );
}

// A player of a scan by the name the roster knows: a scan names a player by
// SteamID64, or as "name:<name>" when the scoreboard gave only the name.
function playerLabel(id: string): string {
  if (id.startsWith("name:")) return id.slice("name:".length);
  const p = roster.value?.players.find((r) => r.steamId64 === id);
  if (!p) return "a player not in the roster";
  return p.isSelf ? (p.persona || "you") + " (you)" : p.persona || "a player without a name";
}

// The user's own rating of a scan: what it read for the user's row when it
// gave none of its own.
function selfRatingOf(s: ScoreboardOcrDebug): number | null {
  if (s.selfRating !== null) return s.selfRating;
  const self = roster.value?.players.find((p) => p.isSelf);
  const read = self ? s.ratingReads.find(([id]) => id === self.steamId64) : undefined;
  return read ? read[1] : null;
}

function Reading() {
  const s = scan.value;
  return (
    <Section title="Scoreboard reading" id="scoreboard-reading">
      <Loaded of={rating} what="the rating read from the scoreboard" id="live-rating-read">{(r) => <Facts rows={[
        ["Your rating read from the scoreboard", <span id="live-rating">{r.rating !== null ? r.rating + " (" + r.confidence + " % sure, " + (r.map || "no map") + ")" : "none read yet in this match"}</span>],
      ]} />}</Loaded>
      <p class="actions">
        <button type="button" id="live-rating-refresh" disabled={ratingAction.busy.value}
          onClick={() => ratingAction.run(() => invoke("scoreboard_live_rating"), (v) => { rating.set(v); })}>Refresh</button>
        <button type="button" id="test-scan" disabled={scanAction.busy.value}
          onClick={() => scanAction.run(async () => JSON.parse(await invoke("scoreboard_test_scan")) as ScoreboardOcrDebug,
            (v) => {
              scan.value = v;
              // No picture of the game's window: the scan could not run.
              if (!v.captured) throw new Error(v.note);
              return v.note;
            })}>Test scan of the current picture</button>
      </p>
      <p class="detail">The test scan reads CS2's window as it is now: open the scoreboard in the game first.</p>
      <Outcome of={scanAction} id="test-scan-outcome" />
      <Outcome of={ratingAction} />
      {s ? (
        <div id="test-scan-result">
          <Facts rows={[
            ["Picture", s.captured ? s.width + " × " + s.height : "no picture of CS2's window"],
            ["Your rating", <span id="test-scan-self">{selfRatingOf(s) ?? "–"}</span>],
            ["Ratings read", <span id="test-scan-ratings">{s.ratingReads.length ? s.ratingReads.map(([id, v]) => playerLabel(id) + ": " + v).join(", ") : "none"}</span>],
            ["Shown without a rating", <span id="test-scan-unranked">{s.unrankedReads.length ? s.unrankedReads.map(playerLabel).join(", ") : "none"}</span>],
            ["Lines read", String(s.ocrLineCount)],
          ]} />
          {s.ocrLines.length ? <pre id="test-scan-lines">{s.ocrLines.join("\n")}</pre> : null}
        </div>
      ) : null}
    </Section>
  );
}

export function LiveScoutView() {
  useEffect(() => void canShow.load(), []);
  return (
    <div class="cards">
      <StripSettings />
      <Trigger />
      <Fullscreen />
      <Reading />
    </div>
  );
}
