// The live roster of the match in progress: both sides, each player's
// figures from the scoreboard and the look-ups, parties and friend stacks
// grouped, the user's own row marked, and the look-up state per player.
import { invoke } from "../../bridge";
import type { RosterPlayer } from "../../commands";
import { action } from "../../ui/action";
import { formatDateTime } from "../../ui/format";
import { Badge, Outcome, Section, type BadgeTone } from "../../ui/parts";
import { FailureText } from "../../ui/failure_text";
import { WHERE_STEAM } from "../history/steam";
import {
  accountAgeText, avatarUrl, banText, bansKnown, faceitText, fixed, identified, leetifyText, lookupOf, lookupShort,
  lookupWhy, percent, profileUrl, groupedTeam, ratingText, ratingTier, SERVICES, whole, type Team,
} from "./figures";
import { coplayError, roster, rosterRead, rosterStatus } from "./roster";
import { ReadFailure } from "../../ui/loaded";
import { Name } from "../../ui/name";

const rescan = action();
// Opening a player's Steam profile in the browser.
const opening = action();
const reset = action();

const STATUS: Record<string, [BadgeTone, string]> = {
  ready: ["good", "Roster ready"],
  populating: ["warn", "Waiting for players"],
  scanning: ["warn", "Reading the players you were matched with"],
  idle: ["idle", "No match"],
};

/**
 * The scanner's "error" is its reading of the players Steam says you were
 * matched with, one source of the roster among three: the roster itself
 * stands on what it holds. The Steam library it loads exists only where
 * Steam for Windows is installed; without it there is nothing to read.
 */
function CoplayState(props: { error: string | null }) {
  if (props.error === null) return null;
  const f = { missing: /steam_api64\.dll not found at/.test(props.error), text: props.error };
  if (f.missing)
    return <p class="detail" id="roster-coplay">Steam's list of the players you were matched with is not read on this computer (it needs Steam for Windows),
      so parties and recent teammates are not shown; the roster comes from the game's status listing and the scoreboard.</p>;
  return (
    <div class="outcome failed" id="roster-coplay">
      <p>Steam's list of the players you were matched with could not be read; the roster stands on the game's status listing and the scoreboard.
        Qivo reads the list again in a minute.</p>
      <FailureText error={f.text} />
    </div>
  );
}

const TEAMS: [Team, string][] = [["own", "Your team"], ["enemy", "Enemies"], ["unknown", "Side not known yet"]];

function Marks(props: { p: RosterPlayer }) {
  const p = props.p;
  return (
    <span class="marks">
      {p.isSelf ? <span class="mark self">you</span> : null}
      {p.partyGroup != null ? <span class={"mark party g" + (p.partyGroup % 6)} title="Plays in a party with these players">party {p.partyGroup}</span> : null}
      {p.stackGroup != null ? <span class={"mark stack g" + (p.stackGroup % 6)} title="Steam friends of each other">friends {p.stackGroup}</span> : null}
      {p.smurf ? <span class="mark warn" title="The Steam account is younger than a year">new account</span> : null}
      {p.seenBefore > 0 ? <span class="mark seen" title={"Last met " + formatDateTime(p.lastSeenWith)}>met {p.seenBefore}×{p.lastWasEnemy == null ? "" : p.lastWasEnemy ? " against" : " with"}</span> : null}
    </span>
  );
}

// Each look-up's state in words; why one was not asked, and what a failed
// one met.
function Lookups(props: { p: RosterPlayer }) {
  return (
    <td class="lookups">
      {SERVICES.map(([service, name]) => {
        const l = lookupOf(props.p, service);
        return (
          <div key={service} class={"state " + l.state.replace("_", "-")} data-service={service} data-state={l.state}>
            <span class="what">{name}: {lookupShort(l)}</span>
            {l.state === "not_asked" ? <span class="why"> — {lookupWhy(l)}</span> : null}
            {l.state === "failed" ? <FailureText error={l.error ?? ""} /> : null}
          </div>
        );
      })}
    </td>
  );
}

function PlayerRow(props: { p: RosterPlayer }) {
  const p = props.p;
  const avatar = avatarUrl(p);
  const known = bansKnown(p);
  const bans = known ? banText(p) : "";
  return (
    <tr data-id={p.steamId64} data-party={p.partyGroup ?? ""} data-stack={p.stackGroup ?? ""}
      class={(p.isSelf ? "self " : "") + (bans ? "banned" : "")}>
      <td class="who">
        {avatar ? <img class="avatar" src={avatar} alt="" width={32} height={32} /> : <span class="avatar none" />}
        <span class="name-block">
          {identified(p)
            ? <a class="name" href={profileUrl(p)} onClick={(e) => { e.preventDefault(); void opening.run(() => invoke("open_url", { url: profileUrl(p) }), undefined, p.steamId64); }}><Name text={p.persona} fallback={p.steamId64} /></a>
            : <span class="name"><Name text={p.persona} fallback="" /></span>}
          <Marks p={p} />
        </span>
      </td>
      <td class={"rating tier-" + ratingTier(p.csRating)}>{ratingText(p) || "–"}</td>
      <td class="leetify">{leetifyText(p) || "–"}{p.leetify?.premier != null ? <span class="sub"> · Premier {p.leetify.premier}</span> : null}</td>
      <td class="faceit">{faceitText(p) || "–"}</td>
      <td class="steam">{known ? accountAgeText(p) + " · " + whole(p.hours) + " h · K/D " + fixed(p.kd) + " · HS " + percent(p.hsPct) : "–"}</td>
      <td class={bans ? "bans bad" : "bans"} title={known ? "" : "Known once Steam has found the player"}>{known ? bans || "none" : "not known"}</td>
      <Lookups p={p} />
    </tr>
  );
}

function TeamTable(props: { team: Team; title: string; players: RosterPlayer[] }) {
  const list = groupedTeam(props.players, props.team);
  if (!list.length && props.team === "unknown") return null;
  const sides = [...new Set(list.map((p) => p.side).filter((s) => s))];
  return (
    <div class={"team team-" + props.team} data-team={props.team}>
      <h3>{props.title}{sides.length === 1 ? " · " + sides[0] : ""} <span class="detail">({list.length})</span></h3>
      {list.length ? (
        <table class="list roster">
          <thead><tr><th>Player</th><th>CS Rating</th><th>Leetify</th><th>FACEIT</th><th>Steam: age · hours · K/D · HS</th><th>Bans</th><th>Look-ups</th></tr></thead>
          <tbody>{list.map((p) => <PlayerRow key={p.steamId64} p={p} />)}</tbody>
        </table>
      ) : <p class="detail">Nobody yet.</p>}
    </div>
  );
}

export function RosterView() {
  const r = roster.value;
  const status = rosterStatus.value;
  const players = r?.players ?? [];
  // The co-play reading's failure and its next try are its own (below); the roster shows what it holds.
  const own = status?.status === "error" || (status?.status === "scanning" && coplayError.value !== null) ? null : status;
  const [tone, text] = own ? STATUS[own.status] ?? STATUS.idle
    : players.length ? STATUS.ready : status ? STATUS.populating : STATUS.idle;
  return (
    <Section title="Live roster" id="roster" wide>
      <div class="row">
        <Badge tone={tone} id="roster-status">{text}</Badge>
        <span class="detail" id="roster-facts">
          {players.length} player{players.length === 1 ? "" : "s"}
          {r?.confirmed ? " · confirmed by the game's status listing" : ""}
          {r?.fetchedAt ? " · updated " + formatDateTime(r.fetchedAt) : ""}
        </span>
      </div>
      <CoplayState error={coplayError.value} />
      <ReadFailure of={rosterRead} what="the roster" id="roster-read-failed" />
      {r && !r.hasApiKey ? (
        <p class="notice" id="roster-no-key">No Steam Web API key is set, so players show only their names and what the scoreboard tells:
          without the key Qivo looks up no bans, account age or hours, and asks neither Leetify nor FACEIT. Set your key in {WHERE_STEAM};
          the next roster looks everybody up.</p>
      ) : null}
      <p class="detail">Leetify and FACEIT are asked for every player Steam has found. A player they do not know is asked again at the next match;
        a look-up that failed is tried again a few times.</p>
      {!players.length ? (
        <p class="detail" id="roster-empty">No players yet. The roster fills when a match starts with CS2 running: from the players Steam says you were matched with,
          the game's status listing when you hold the scoreboard key, and the scoreboard itself.</p>
      ) : (
        <div id="roster-players">{TEAMS.map(([team, title]) => <TeamTable key={team} team={team} title={title} players={players} />)}</div>
      )}
      <p class="actions">
        <button type="button" id="roster-rescan" disabled={rescan.busy.value}
          onClick={() => rescan.run(() => invoke("scoreboard_rescan"), () => "The scoreboard is read again the next time you hold its key.")}>Read the scoreboard again</button>
        <button type="button" id="roster-reset" disabled={reset.busy.value}
          onClick={() => reset.run(() => invoke("scout_reset"), () => "The roster was cleared; it fills again from the next status listing.")}>Start the roster afresh</button>
      </p>
      <Outcome of={rescan} id="rescan-outcome" />
      <Outcome of={reset} id="reset-outcome" />
      <Outcome of={opening} id="roster-link-outcome" />
    </Section>
  );
}
