// The set-up page for the streaming PC: opening it, each device that asks
// for the lens link with Allow and Refuse, and the device that took it with
// the way to take it back (a new lens token).
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { LensSetupStatus } from "../../commands";
import { action } from "../../ui/action";
import { askConfirm } from "../../ui/confirm";
import { plural } from "../../ui/format";
import { Outcome } from "../../ui/parts";
import { FailureText } from "../../ui/failure_text";
import { once } from "../../ui/once";

export const setup = signal<LensSetupStatus | null>(null);
const setupAction = action();
let closing: ReturnType<typeof setTimeout> | undefined;
/** Why the page's state could not be read; undefined once it was. */
const unread = signal<unknown>(undefined);

function show(s: LensSetupStatus): void {
  setup.value = s;
  // The page closes by itself when its time is up: read it again then.
  clearTimeout(closing);
  if (s.open) closing = setTimeout(() => void readSetup(), s.secondsLeft * 1000 + 500);
}

/** Reads the page's state; a failure is kept for the panel, which shows it with a retry. True when it was read. */
export async function readSetup(): Promise<boolean> {
  try {
    show(await invoke("lens_setup_status"));
    unread.value = undefined;
    return true;
  } catch (e) {
    unread.value = e;
    return false;
  }
}

export const startSetupEvents = once(() => {
  listen("lens:setup", show);
});

function minutes(seconds: number): string {
  return plural(Math.max(1, Math.round(seconds / 60)), "minute");
}

export function SetupPanel(props: { onOpened?: () => void }) {
  const s = setup.value;
  if (unread.value !== undefined) {
    return <div class="loaded failed" id="lens-setup-read"><p class="muted">Qivo could not read the set-up page's state.</p>
      <FailureText error={unread.value} retry={() => void readSetup()} /></div>;
  }
  if (!s) return <p class="detail">Reading the set-up page…</p>;
  const busy = setupAction.busy.value;
  const answer = (address: string, allow: boolean) => setupAction.run(
    () => invoke("lens_setup_answer", { address, allow }),
    () => allow ? address + " may fetch the set-up page once: it gets it when the page reloads there." : address + " is refused.",
    "ask");
  return (
    <div id="lens-setup">
      <label class="check"><input type="checkbox" id="lens-setup-arm" checked={s.open} disabled={busy} onChange={(e) => {
        const on = e.currentTarget.checked;
        void setupAction.run(async () => {
          await invoke("lens_setup_page_arm", { armed: on });
          if (!(await readSetup())) throw unread.value;
          props.onOpened?.();
        }, () => on
          ? "The set-up page is open for " + minutes(s.openSeconds) + ". Load it on the streaming PC, then allow that PC here."
          : "The set-up page is closed.");
      }} />Open the set-up page for the streaming PC</label>
      {s.open ? (
        <p class="detail" id="lens-setup-left">Open for {minutes(s.secondsLeft)} more. It goes once, to the device you
          allow here, and closes behind it.</p>
      ) : null}
      {s.asking.length ? (
        <ul class="devices" id="lens-setup-asking">
          {s.asking.map(({ address, code }) => (
            <li key={address}>
              <span class="name">{address} asks for the lens link</span>{" "}
              <span class="detail lens-setup-code" title="The code the set-up page shows on that device">code {code}</span>
              <button type="button" class="lens-setup-allow" disabled={busy} onClick={() => void answer(address, true)}>Allow</button>
              <button type="button" class="lens-setup-refuse" disabled={busy} onClick={() => void answer(address, false)}>Refuse</button>
            </li>
          ))}
        </ul>
      ) : null}
      {s.allowed ? <p class="detail" id="lens-setup-allowed">{s.allowed} is allowed: it gets the set-up page the next time it loads it.</p> : null}
      {s.takenBy ? (
        <p id="lens-setup-taken">The lens link went to {s.takenBy}.{" "}
          <button type="button" id="lens-setup-revoke" disabled={busy} onClick={async () => {
            const taker = s.takenBy;
            if (!await askConfirm({
              question: "Take the lens link back from " + taker + "? This makes a new lens token: OBS sources and pages with the old address stop working until they get the new one.",
              confirm: "Take it back",
              danger: true,
            })) return;
            void setupAction.run(() => invoke("lens_regenerate_token"), () => "The link is taken back from " + taker + ": apply the lens source in OBS again.");
          }}>Take it back</button>
        </p>
      ) : null}
      <Outcome of={setupAction} id="lens-setup-outcome" />
    </div>
  );
}
