// The main window: the navigation, the chosen area, the status bar and the
// notification area.
import { signal } from "@preact/signals";
import { useLayoutEffect, useRef } from "preact/hooks";
import { invoke } from "../../bridge";
import { dismiss, notes } from "../../ui/notify";
import { ConfirmHost } from "../../ui/confirm";
import { ErrorBoundary } from "../../ui/boundary";
import { clearOutcomes } from "../../ui/action";
import { hasUnsaved, mayLeave } from "../../ui/unsaved";
import { AREAS } from "../areas";
import { addressOf, readAddress, showTab } from "../goto";
import { formatAge } from "../../ui/format";
import { lastPostAge, LINK_TEXT, linkState } from "../game/link";
import { accounts, accountsRead } from "./accounts";

const first = AREAS[0]!.id;
const fromHash = () => {
  const at = readAddress();
  return AREAS.some((a) => a.id === at.area) ? at : { area: first, tab: null };
};
export const current = signal(fromHash().area);
window.addEventListener("hashchange", async () => {
  const { area, tab } = fromHash();
  if (area === current.value && !showTab(area, tab, false)) return;
  // A form left with unsaved changes asks first; staying keeps the address too.
  if (hasUnsaved() && !(await mayLeave())) {
    history.replaceState(null, "", addressOf(current.value));
    return;
  }
  clearOutcomes();
  showTab(area, tab, true);
  current.value = area;
});

// The areas opened in this run, each counted once as a usage event.
const counted = new Set<string>();
function countArea(id: string) {
  if (counted.has(id)) return;
  counted.add(id);
  // A usage report that does not go through is no concern of the user's (and
  // is off when they switched usage reports off): its failure is dropped.
  invoke("telemetry_event", { event: "area_" + id }).catch(() => {});
}
/** Counts the area the window opens on. */
export function startShell(): void {
  countArea(current.value);
}

export function openArea(id: string): void {
  if (!AREAS.some((a) => a.id === id)) return;
  countArea(id);
  // Another area: the outcomes of the last one's steps are forgotten.
  if (current.value !== id) clearOutcomes();
  current.value = id;
  if (location.hash !== addressOf(id)) history.replaceState(null, "", addressOf(id));
}

function Nav() {
  const list = useRef<HTMLElement>(null);
  // Up and down move between the entries, Home and End to the ends.
  function onKey(e: KeyboardEvent) {
    const buttons = Array.from(list.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let to = -1;
    if (e.key === "ArrowDown") to = (at + 1) % buttons.length;
    else if (e.key === "ArrowUp") to = (at - 1 + buttons.length) % buttons.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = buttons.length - 1;
    if (to < 0) return;
    e.preventDefault();
    buttons[to]!.focus();
  }
  return (
    <nav class="nav" ref={list} aria-label="Areas" onKeyDown={onKey}>
      <div class="brand"><img src="icon.svg" alt="" width={28} height={28} /><span>Qivo</span></div>
      {AREAS.map((a) => (
        <button type="button" key={a.id} data-area={a.id} aria-current={current.value === a.id ? "page" : undefined}
          class={current.value === a.id ? "current" : ""} onClick={async () => (await mayLeave()) && openArea(a.id)}>{a.name}</button>
      ))}
    </nav>
  );
}

function accountText(): string {
  const a = accounts.value;
  if (!a) return accountsRead.state.value === "failed" ? "Streaming: state not read (see Streaming › Accounts)" : "Streaming: …";
  const parts: string[] = [];
  const twitch = a.twitch.account ? a.twitch.account.login : "";
  parts.push("Twitch " + (a.twitch.state === "connected" ? twitch || "connected" : a.twitch.state));
  parts.push("Kick " + (a.kick.state === "connected" ? (a.kick.account ? a.kick.account.username : "connected") : a.kick.state));
  return parts.join(" · ");
}

function StatusBar() {
  const state = linkState.value;
  const age = lastPostAge.value;
  return (
    <footer class="status" aria-label="Status">
      <span class={"dot " + state} aria-hidden="true" />
      <span id="status-link">Game: {LINK_TEXT[state]}{age !== null ? " · last post " + formatAge(age) : ""}</span>
      <span id="status-accounts" class="accounts">{accountText()}</span>
    </footer>
  );
}

function Notes() {
  return (
    <div class="notes" role="status" aria-live="polite" id="notes">
      {notes.value.map((n) => (
        <div key={n.id} class={"note " + n.kind}>
          <span>{n.text}</span>
          <button type="button" aria-label="Dismiss" onClick={() => dismiss(n.id)}>×</button>
        </div>
      ))}
    </div>
  );
}

export function App() {
  const area = AREAS.find((a) => a.id === current.value) ?? AREAS[0]!;
  const View = area.view;
  const main = useRef<HTMLElement>(null);
  // Another area starts at its top, not where the last one was scrolled to,
  // before it is first drawn.
  useLayoutEffect(() => {
    if (main.current) main.current.scrollTop = 0;
  }, [area.id]);
  return (
    <div class="shell">
      <Nav />
      <main class="area" id={"area-" + area.id} aria-labelledby="area-title" tabIndex={-1} ref={main}>
        <h1 id="area-title">{area.name}</h1>
        <ErrorBoundary what={area.name} resetKey={area.id}>{View ? <View /> : null}</ErrorBoundary>
      </main>
      <StatusBar />
      <Notes />
      <ConfirmHost />
    </div>
  );
}
