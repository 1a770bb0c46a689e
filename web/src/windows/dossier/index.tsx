// The dossier beside the strip: one player's whole record as the roster
// holds it (profile, every look-up's figures, bans) and the matches the user
// played with or against the player. Cleared when the program closes it.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { EncounterRow, RosterPlayer, ScorelineRow } from "../../commands";
import { action } from "../../ui/action";
import { formatDateTime } from "../../ui/format";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { Outcome } from "../../ui/parts";
import { resource, type Resource } from "../../ui/resource";
import {
  accountAgeText, avatarUrl, banText, bansKnown, faceitText, fixed, identified, leetifyText, lookupOf, lookupSentence,
  percent, profileUrl, ratingText, ratingTier, whole, type Service,
} from "../../main/scout/figures";
import { FailureText } from "../../ui/failure_text";
import { playerById, rosterRead } from "../../main/scout/roster";
import { startScoutWindowPage } from "../../main/scout/window_page";

const shown = signal<string | null>(null);
interface Met { rows: EncounterRow[]; lines: ScorelineRow[] }
// The user's matches with the player shown: one read per player.
const met = signal<{ id: string; read: Resource<Met> } | null>(null);
// The window's own steps (the profile link, closing): their failures show in the window.
const steps = action();

function loadEncounters(id: string): void {
  met.value = /^\d+$/.test(id) ? {
    id,
    read: resource(async () => {
      const [rows, lines] = await Promise.all([invoke("encounters_for_player", { steamId64: id }), invoke("encounters_scorelines", { steamId64: id })]);
      return { rows, lines };
    }),
  } : null;
}

function Row(props: { name: string; value: string; id?: string }) {
  return <><dt>{props.name}</dt><dd id={props.id}>{props.value}</dd></>;
}

// A look-up that brought no data: where it stands, and a failure in words.
function NoData(props: { p: RosterPlayer; service: Service }) {
  const l = lookupOf(props.p, props.service);
  return (
    <div class="lookup-state" id={"dossier-" + props.service + "-state"} data-state={l.state}>
      <p class="detail">{lookupSentence(props.service, l)}</p>
      {l.state === "failed" ? <FailureText error={l.error ?? ""} /> : null}
    </div>
  );
}

function Bans(props: { p: RosterPlayer }) {
  const p = props.p;
  if (!bansKnown(p)) {
    const l = lookupOf(p, "steam");
    return <p id="dossier-bans" class="bans unknown" data-state={l.state}>Bans not known. {lookupSentence("steam", l)}</p>;
  }
  const bans = banText(p);
  return <p id="dossier-bans" class={bans ? "bans bad" : "bans"} data-state="found">{bans ? "Banned: " + bans : "No bans on record."}</p>;
}

function Steam(props: { p: RosterPlayer }) {
  const p = props.p;
  if (lookupOf(p, "steam").state !== "found") return <NoData p={p} service="steam" />;
  return (
    <dl id="dossier-steam">
      <Row name="Account age" value={accountAgeText(p) + (p.smurf ? " · new account" : "")} />
      <Row name="Steam level" value={whole(p.steamLevel)} />
      <Row name="Games owned" value={whole(p.gameCount)} />
      <Row name="Friends" value={whole(p.friends)} />
      <Row name="Hours (2 weeks)" value={whole(p.hours) + " (" + whole(p.twoWeekHours) + ")"} />
      <Row name="K/D · HS · win rate" value={fixed(p.kd) + " · " + percent(p.hsPct) + " · " + percent(p.winRate)} />
      <Row name="Matches · MVPs" value={whole(p.matchesPlayed) + " · " + whole(p.mvps)} />
      <Row name="Accuracy · weapon" value={percent(p.accuracy) + " · " + (p.favWeapon ?? "–")} />
      <Row name="Country" value={p.country ?? "–"} />
      <Row name="Profile" value={p.profilePrivate ? "private" : p.gameDetailsPrivate ? "public, game details private" : "public"} />
    </dl>
  );
}

function Leetify(props: { p: RosterPlayer }) {
  const l = props.p.leetify;
  if (!l) return <NoData p={props.p} service="leetify" />;
  return (
    <>
      <dl id="dossier-leetify">
        <Row name="Rating" value={leetifyText(props.p) || "–"} />
        <Row name="Aim · utility · positioning" value={whole(l.aim) + " · " + whole(l.utility) + " · " + whole(l.positioning)} />
        <Row name="Opening · clutch" value={fixed(l.opening) + " · " + fixed(l.clutch)} />
        <Row name="Premier (peak)" value={whole(l.premier) + " (" + whole(l.premierPeak) + ")"} />
        <Row name="Win rate · K/D · matches" value={percent(l.winrate) + " · " + fixed(l.kd) + " · " + whole(l.totalMatches)} />
        <Row name="Reaction · pre-aim" value={whole(l.reactionTimeMs) + " ms · " + fixed(l.preaim, 1)} />
      </dl>
      {l.recent.length ? (
        <p class="detail">Recent: {l.recent.slice(0, 10).map((m, i) => (
          <span key={i} class={"form-letter " + m.outcome}>{m.outcome === "win" ? "W" : m.outcome === "loss" ? "L" : "T"}</span>
        ))}</p>
      ) : null}
    </>
  );
}

function Faceit(props: { p: RosterPlayer }) {
  const f = props.p.faceit;
  if (!f) return <NoData p={props.p} service="faceit" />;
  return (
    <dl id="dossier-faceit">
      <Row name="Nickname" value={f.nickname} />
      <Row name="Level · Elo" value={faceitText(props.p) || "–"} />
      <Row name="Matches · win rate" value={whole(f.matches) + " · " + percent(f.winRate)} />
      <Row name="K/D · HS · ADR" value={fixed(f.kd) + " · " + percent(f.hsPct) + " · " + whole(f.adr)} />
    </dl>
  );
}

function Encounters() {
  const m = met.value;
  if (!m) return <p class="detail" id="dossier-met" data-state="name-only">Known by name only: there are no stored matches to look up.</p>;
  return <Loaded of={m.read} what="your matches with this player" id="dossier-met">{(r) => <EncounterRows m={r} />}</Loaded>;
}

function EncounterRows(props: { m: Met }) {
  const m = props.m;
  if (!m.rows.length) return <p class="detail" id="dossier-never-met">You have not played with this player before.</p>;
  return (
    <table class="list" id="dossier-encounters">
      <thead><tr><th>Match</th><th>Map</th><th>Side</th><th>Result</th><th>K / D / A</th></tr></thead>
      <tbody>{m.rows.slice(0, 12).map((r, i) => {
        const line = m.lines.find((l) => l.startedAt === r.startedAt);
        return (
          <tr key={i}><td>{formatDateTime(r.startedAt)}</td><td>{r.map ?? "–"}</td>
            <td>{r.wasEnemy == null ? "–" : r.wasEnemy ? "against you" : "with you"}</td><td>{r.result ?? "–"}</td>
            <td>{line ? line.kills + " / " + line.deaths + " / " + line.assists : "–"}</td></tr>
        );
      })}</tbody>
    </table>
  );
}

function Dossier() {
  const id = shown.value;
  if (!id) return <div id="dossier" hidden />;
  const p = playerById(id);
  const avatar = p ? avatarUrl(p) : null;
  return (
    <div id="dossier" data-steam-id={id}>
      <header>
        {avatar ? <img class="avatar" src={avatar} alt="" width={64} height={64} /> : <span class="avatar none" />}
        <div class="title" id="dossier-title">
          <h1 id="dossier-name">{p ? p.persona || id : id}</h1>
          <p class="detail">
            {p && identified(p)
              ? <a href={profileUrl(p)} onClick={(e) => { e.preventDefault(); void steps.run(() => invoke("open_url", { url: profileUrl(p) }), undefined, id); }}>Steam profile</a>
              : "Known by name only"}
            {p && identified(p) && p.accountId > 0 && p.csFriendcode ? " · friend code " + p.csFriendcode : ""}
          </p>
        </div>
        <button type="button" id="dossier-close" aria-label="Close" disabled={steps.busy.value}
          onClick={() => void steps.run(() => invoke("dossier_close"), undefined, id)}>×</button>
      </header>
      <Outcome of={steps} about={id} id="dossier-outcome" />
      <ReadFailure of={rosterRead} what="the roster" id="dossier-roster-failed" />
      {!p ? <p class="detail" id="dossier-unknown">This player is no longer in the roster.</p> : (
        <>
          <div class="headline">
            <span class={"rating tier-" + ratingTier(p.csRating)} id="dossier-rating">{ratingText(p) || "no rating read"}</span>
            <span>{p.isSelf ? "you" : p.isFriendly ? "your team" : p.side ? "enemy" : "side not known"}{p.side ? " · " + p.side : ""}</span>
            {p.partyGroup != null ? <span class={"mark party g" + (p.partyGroup % 6)}>party {p.partyGroup}</span> : null}
            {p.stackGroup != null ? <span class={"mark stack g" + (p.stackGroup % 6)}>friends {p.stackGroup}</span> : null}
          </div>
          <Bans p={p} />
          <h2>Steam</h2><Steam p={p} />
          <h2>Leetify</h2><Leetify p={p} />
          <h2>FACEIT</h2><Faceit p={p} />
        </>
      )}
      <h2>Your matches together</h2><Encounters />
    </div>
  );
}

const CSS = `
body.dossier-window { margin: 0; background: transparent; color: #eef0f5; font: 14px/1.35 system-ui, sans-serif; }
#dossier { box-sizing: border-box; height: 100vh; overflow-y: auto; padding: 14px 18px; border-radius: 14px; background: #0d1017f0;
  border: 1px solid #2c3240; }
#dossier header { display: flex; gap: 12px; align-items: center; }
#dossier header .title { flex: 1; min-width: 0; }
#dossier h1 { margin: 0; font-size: 20px; overflow-wrap: anywhere; }
#dossier h2 { margin: 14px 0 6px; font-size: 14px; color: #b9bfcc; }
#dossier a { color: #8cc6ff; }
#dossier .avatar { width: 64px; height: 64px; border-radius: 10px; background: #2a2e3a; flex: none; }
#dossier-close { align-self: flex-start; font-size: 20px; line-height: 1; padding: 2px 10px; background: #2a2e3a; color: inherit;
  border: 1px solid #3a3f4c; border-radius: 8px; cursor: pointer; }
#dossier .headline { display: flex; gap: 10px; align-items: baseline; margin-top: 10px; font-size: 16px; }
#dossier .headline .rating { font-size: 22px; }
#dossier .bans.bad { color: #ff8b8e; font-weight: 700; }
#dossier .bans.unknown { color: #8a91a3; }
#dossier dl { display: grid; grid-template-columns: max-content minmax(0, 1fr); gap: 3px 14px; margin: 0; font-size: 13px; }
#dossier dt { color: #8a91a3; }
#dossier dd { margin: 0; }
#dossier .detail { color: #8a91a3; font-size: 13px; margin: 4px 0 0; }
#dossier .list { width: 100%; border-collapse: collapse; font-size: 12px; }
#dossier .list td, #dossier .list th { padding: 3px 6px; border-top: 1px solid #2a2e3a; text-align: left; }
#dossier .form-letter { display: inline-block; width: 18px; margin-right: 2px; text-align: center; border-radius: 4px; background: #2a2e3a; }
#dossier .form-letter.win { background: #2f6f55; }
#dossier .form-letter.loss { background: #7a2f33; }
#dossier .outcome.failed, #dossier .failure-sentence { color: #ff8b8e; }
#dossier .failure-actions { display: flex; gap: 8px; margin-top: 4px; }
#dossier .failure-actions button { font: inherit; background: #2a2e3a; color: inherit; border: 1px solid #3a3f4c; border-radius: 6px; padding: 2px 8px; }
`;

export function startDossierWindow(): void {
  listen("dossier:player", (d) => {
    const id = d && typeof d.steamId64 === "string" ? d.steamId64 : null;
    shown.value = id;
    steps.clear();
    if (id) loadEncounters(id);
    else met.value = null;
  });
  const root = startScoutWindowPage("dossier", "The dossier", CSS, Dossier);
  // The player is drawn while the window is still hidden; once the program
  // shows and sizes it, the page paints it afresh.
  const repaint = () => {
    root.style.opacity = "0.99";
    requestAnimationFrame(() => (root.style.opacity = ""));
  };
  document.addEventListener("visibilitychange", repaint);
  window.addEventListener("resize", repaint);
}
