// The live scout strip: a transparent band beside the game's scoreboard with
// one row per scoreboard line, at the line's height. Every push of rows is
// acknowledged at once, so the program neither pushes it again nor rebuilds
// the window; a click on an identified row opens that player's dossier.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { LiveScoutCfg, RosterPlayer, StripRow, StripState } from "../../commands";
import { badgesOf, type Badges } from "../../main/scout/badges";
import { faceitText, leetifyText, ratingText, ratingTier } from "../../main/scout/figures";
import { playerById, roster } from "../../main/scout/roster";
import { startScoutWindowPage } from "../../main/scout/window_page";
import { describeFailure } from "../../ui/failure";
import { resource } from "../../ui/resource";

const strip = signal<StripState | null>(null);
// The strip's settings: read once, then kept by the program's events.
const cfg = resource<LiveScoutCfg>(() => invoke("live_scout_get_config"), { eager: false });
const opening = signal("");
// A player whose dossier did not open, with why: shown on that row.
const refused = signal<{ id: string; why: string } | null>(null);
// The highest seq the program has taken the acknowledgement of.
let acked = 0;

/** The rows' widest extent the dossier leaves room for, in CSS pixels. */
const ROW_WIDTH = 300;

function acknowledge(seq: number): void {
  // An acknowledgement that did not arrive is no concern of the user's: the
  // program pushes the rows again until one does.
  void invoke("live_scout_ack", { seq }).then(() => {
    acked = Math.max(acked, seq);
    document.body.dataset.acked = String(acked);
  }).catch(() => {});
}

/** The height each row gets: the closest distance between two lines, within reason. */
function rowHeight(rows: StripRow[]): number {
  const ys = rows.map((r) => r.yCss).filter((y): y is number => typeof y === "number").sort((a, b) => a - b);
  let gap = Infinity;
  for (let i = 1; i < ys.length; ++i) if (ys[i] - ys[i - 1] > 1) gap = Math.min(gap, ys[i] - ys[i - 1]);
  return Number.isFinite(gap) ? Math.max(16, Math.min(44, gap - 2)) : 28;
}

function Figures(props: { p: RosterPlayer | undefined; badges: Badges }) {
  const p = props.p;
  if (!p) return null;
  const b = props.badges;
  const rating = ratingText(p);
  const leetify = leetifyText(p);
  const faceit = faceitText(p);
  return (
    <span class="figures">
      {b.rating && rating ? <span class={"rating tier-" + ratingTier(p.csRating)}>{rating}</span> : null}
      {b.leetify && leetify ? <span class="leetify" title="Leetify rating">{leetify}</span> : null}
      {b.faceit && faceit ? <span class="faceit" title="FACEIT level and Elo">{faceit}</span> : null}
      {b.marks && p.partyGroup != null ? <span class={"mark party g" + (p.partyGroup % 6)} title="Plays in a party">P{p.partyGroup}</span> : null}
      {b.marks && p.stackGroup != null ? <span class={"mark stack g" + (p.stackGroup % 6)} title="Steam friends">F{p.stackGroup}</span> : null}
      {p.vacBanned || p.gameBans > 0 ? <span class="mark ban" title="Banned before">ban</span> : null}
    </span>
  );
}

function Strip() {
  const s = strip.value;
  // Read so that a new roster redraws the rows.
  void roster.value;
  if (!s) return <div id="strip" hidden />;
  const width = Math.min(ROW_WIDTH, s.bandW ?? ROW_WIDTH);
  const h = rowHeight(s.rows);
  const badges = badgesOf(cfg.value.value ?? null);
  const unread = cfg.state.value === "failed";
  return (
    <div id="strip" class={s.sideLeft ? "side-left" : "side-right"} data-seq={s.seq}
      style={{ width: (s.bandW ?? ROW_WIDTH) + "px", height: (s.bandH ?? 0) + "px" }}>
      {unread ? <button type="button" class="strip-note" id="strip-config-failed" onClick={() => void cfg.reload()}
        title={describeFailure(cfg.error.value).details}>
        {"The strip's settings could not be read: " + describeFailure(cfg.error.value).sentence + " Click to try again."}</button> : null}
      {s.rows.map((r, i) => {
        const top = (r.yCss ?? 0) - h / 2;
        const place = { top: top + "px", height: h + "px", width: width + "px", [s.sideLeft ? "right" : "left"]: "0px" };
        if (!r.matched || !r.steamId64) return <div key={"e" + i} class="strip-row empty" style={place} />;
        const id = r.steamId64;
        const p = playerById(id);
        const why = refused.value && refused.value.id === id ? refused.value.why : "";
        return (
          <button type="button" key={id} class={"strip-row" + (p?.isSelf ? " self" : "") + (r.topBlock ? " top" : " bottom") + (why ? " refused" : "")}
            data-steam-id={id} style={place} disabled={opening.value === id} title={why || undefined}
            onClick={() => {
              opening.value = id;
              refused.value = null;
              void invoke("dossier_open", { steamId64: id })
                .catch((e) => (refused.value = { id, why: "The dossier did not open: " + describeFailure(e).sentence }))
                .finally(() => (opening.value = ""));
            }}>
            <span class="label">{r.label}</span>
            {why ? <span class="refused-note">{why}</span> : <Figures p={p} badges={badges} />}
          </button>
        );
      })}
    </div>
  );
}

const CSS = `
body.strip-window { margin: 0; overflow: hidden; background: transparent; font: 600 13px/1.2 system-ui, sans-serif; color: #f2f4f8; }
#strip { position: relative; }
.strip-row { position: absolute; box-sizing: border-box; display: flex; align-items: center; gap: 6px; padding: 0 8px; margin: 0;
  border: 0; border-radius: 6px; background: #0c0f16e6; color: inherit; font: inherit; text-align: left; cursor: pointer;
  overflow: hidden; white-space: nowrap; box-shadow: 0 1px 4px #000a; }
.strip-row.empty { background: transparent; box-shadow: none; cursor: default; pointer-events: none; }
.strip-row:hover { background: #1b2130f0; }
.strip-row.self { border-left: 3px solid #ff7a1a; }
.strip-row .label { flex: 1 1 auto; overflow: hidden; text-overflow: ellipsis; text-shadow: 0 1px 2px #000; }
.strip-row .figures { display: flex; gap: 6px; align-items: center; flex: none; font-size: 12px; }
.strip-row .leetify { color: #b4e1ff; }
.strip-row .faceit { color: #ffa764; }
.strip-row .mark.ban { background: #e5484d; }
.strip-row.refused { border-left: 3px solid #e5484d; }
.strip-row .refused-note { flex: none; max-width: 60%; overflow: hidden; text-overflow: ellipsis; color: #ffb3b5; font-size: 12px; }
.strip-note { position: absolute; top: 0; left: 0; right: 0; box-sizing: border-box; padding: 4px 8px; border: 0; border-radius: 6px;
  background: #7a2331f0; color: #fff; font: inherit; font-size: 12px; text-align: left; white-space: normal; cursor: pointer; }
`;

export function startStripWindow(): void {
  listen("livescout:rows", (s) => {
    // The acknowledgement goes first, before anything is drawn.
    if (s.visible && s.seq > 0) acknowledge(s.seq);
    document.body.dataset.seq = String(s.seq);
    strip.value = s.visible ? s : null;
  });
  listen("livescout:config", (c) => {
    cfg.set(c);
    if (!c.enabled) strip.value = null;
  });
  void cfg.load();
  startScoutWindowPage("strip", "The live scout strip", CSS, Strip);
}
