// The streaming accounts: Twitch sign-in by a code for the streamer and the
// bot, Kick sign-in through the token service, each account's state, a
// sign-in-again prompt when a token expired, the disconnect, and the chat
// bot's connections.
import { signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import type { AuthEntry, AuthPollResult, DisconnectArgs, KickAccount, TwitchAccount } from "../../commands";
import { errorText } from "../../errors";
import { action } from "../../ui/action";
import { formatTime } from "../../ui/format";
import { notify } from "../../ui/notify";
import { Badge, Facts, Outcome, Section } from "../../ui/parts";
import { askConfirm } from "../../ui/confirm";
import { accounts, accountsRead } from "../shell/accounts";
import { ReadFailure } from "../../ui/loaded";
import { FailureText } from "../../ui/failure_text";
import { refusals, type Refusal } from "./results";

type Identity = "streamer" | "bot";

// --- the Twitch code flow ------------------------------------------------------
interface Flow {
  identity: Identity;
  userCode: string;
  verificationUri: string;
  expiresAt: number;
  interval: number;
  /** "waiting", "authorized", "expired", "error", "cancelled" */
  state: string;
  text: string;
}
export const flow = signal<Flow | null>(null);
const perms = signal({ requestPredictions: true, requestBroadcast: true, requestChatRead: true, requestViewerEvents: true });
const twitchAction = action();
let pollTimer: ReturnType<typeof setTimeout> | null = null;

function stopPolling() {
  if (pollTimer) clearTimeout(pollTimer);
  pollTimer = null;
}

function refreshStatus(): Promise<void> {
  return accountsRead.load();
}

function schedulePoll(seconds: number) {
  stopPolling();
  pollTimer = setTimeout(() => void pollTwitch(), Math.max(1, seconds) * 1000);
}

/** One poll of a sign-in; a failed call reads as the sign-in's failure. */
async function pollOnce(command: "streaming_twitch_poll_device_flow" | "streaming_kick_poll_auth"): Promise<AuthPollResult> {
  try {
    return await invoke(command);
  } catch (e) {
    return { status: "error", account: null, error: errorText(e) };
  }
}

async function pollTwitch(): Promise<void> {
  const f = flow.value;
  if (!f || f.state !== "waiting") return;
  const answer = await pollOnce("streaming_twitch_poll_device_flow");
  const now = flow.value;
  if (!now || now !== f) return; // cancelled or replaced meanwhile
  switch (answer.status) {
    case "pending":
      schedulePoll(f.interval);
      return;
    case "slow_down":
      flow.value = { ...f, interval: f.interval + 5 };
      schedulePoll(f.interval + 5);
      return;
    case "authorized": {
      const login = answer.account && "login" in answer.account ? answer.account.login : "";
      flow.value = { ...f, state: "authorized", text: "Signed in as " + login + "." };
      notify("Twitch: signed in as " + login + (f.identity === "bot" ? " (bot)." : "."));
      await refreshStatus();
      return;
    }
    case "expired":
      flow.value = { ...f, state: "expired", text: answer.error || "The code expired before it was entered. Start the sign-in again for a new code." };
      return;
    default:
      flow.value = { ...f, state: "error", text: answer.error || "The sign-in failed. Start it again." };
  }
}

async function beginTwitch(identity: Identity): Promise<void> {
  stopPolling();
  const start = await twitchAction.run(() => invoke("streaming_twitch_begin_device_flow", { args: { identity, ...perms.value } }));
  if (!start) return;
  flow.value = {
    identity, userCode: start.userCode, verificationUri: start.verificationUri, expiresAt: Date.now() + start.expiresIn * 1000,
    interval: start.interval > 0 ? start.interval : 5, state: "waiting", text: "",
  };
  schedulePoll(flow.value.interval);
}

async function cancelTwitch(): Promise<void> {
  stopPolling();
  flow.value = null;
  await twitchAction.run(() => invoke("streaming_twitch_cancel_flow"), () => "The sign-in was cancelled.");
}

function copyCode(code: string): Promise<void> {
  if (navigator.clipboard && navigator.clipboard.writeText) return navigator.clipboard.writeText(code);
  const field = document.createElement("textarea");
  field.value = code;
  document.body.appendChild(field);
  field.select();
  const ok = document.execCommand("copy");
  field.remove();
  return ok ? Promise.resolve() : Promise.reject(new Error("The code could not be copied: select it and copy it by hand."));
}

function FlowPanel() {
  const f = flow.value;
  if (!f) return null;
  const who = f.identity === "bot" ? "the bot's account" : "your streaming account";
  return (
    <div class={"device-flow " + f.state} id="twitch-flow" aria-live="polite">
      {f.state === "waiting" ? (
        <>
          <p>On Twitch's page, signed in as {who}, enter this code:</p>
          <p class="user-code" id="twitch-user-code">{f.userCode}</p>
          <p class="actions">
            <button type="button" id="twitch-copy-code" onClick={() => twitchAction.run(() => copyCode(f.userCode), () => "The code is copied.")}>
              Copy the code</button>
            <button type="button" id="twitch-open-page" onClick={() => twitchAction.run(() => invoke("open_url", { url: f.verificationUri }))}>
              Open {f.verificationUri}</button>
            <button type="button" id="twitch-cancel" onClick={() => void cancelTwitch()}>Cancel</button>
          </p>
          <p class="detail">Waiting for Twitch… The code is valid until {formatTime(f.expiresAt / 1000)}.</p>
        </>
      ) : (
        <p id="twitch-flow-text" class={f.state === "authorized" ? "outcome" : "outcome failed"}>{f.text}</p>
      )}
    </div>
  );
}

// --- Kick ------------------------------------------------------------------------
const kickFlow = signal<{ url: string; state: string; text: string } | null>(null);
const kickAction = action();
let kickTimer: ReturnType<typeof setTimeout> | null = null;

async function pollKick(): Promise<void> {
  const k = kickFlow.value;
  if (!k || k.state !== "waiting") return;
  const answer = await pollOnce("streaming_kick_poll_auth");
  if (kickFlow.value !== k) return;
  if (answer.status === "authorized") {
    const name = answer.account && "username" in answer.account ? answer.account.username : "";
    kickFlow.value = { ...k, state: "authorized", text: "Signed in to Kick as " + name + "." };
    notify("Kick: signed in as " + name + ".");
    await refreshStatus();
  } else if (answer.status === "expired" || answer.status === "error") {
    kickFlow.value = { ...k, state: answer.status, text: answer.error || (answer.status === "expired"
      ? "The Kick sign-in expired. Start it again." : "The Kick sign-in failed. Start it again.") };
  } else {
    kickTimer = setTimeout(() => void pollKick(), 2000);
  }
}

async function beginKick(): Promise<void> {
  if (kickTimer) clearTimeout(kickTimer);
  const start = await kickAction.run(() => invoke("streaming_kick_begin_auth", { args: {} }));
  if (!start) return;
  kickFlow.value = { url: start.authorizeUrl, state: "waiting", text: "" };
  kickTimer = setTimeout(() => void pollKick(), 2000);
}

// --- the accounts ------------------------------------------------------------------
const expired = signal<string[]>([]);
const bots = signal<Record<string, { connected: boolean; error?: string | null }>>({});
const disconnectAction = action();
const botAction = action();

export function startAccountsView(): void {
  listen("streaming:token_expired", ({ platform }) => {
    if (!expired.value.includes(platform)) expired.value = [...expired.value, platform];
    notify((platform === "kick" ? "Kick" : "Twitch") + ": the sign-in expired. Sign in again in Streaming › Accounts.", "error");
  });
  listen("streaming:auth_status", (s) => {
    expired.value = expired.value.filter((p) => (p === "kick" ? s.kick.state : s.twitch.state) !== "connected");
  });
  listen("streaming:bot_status", (b) => {
    bots.value = { ...bots.value, [b.platform]: { connected: b.connected, error: b.error ?? null } };
  });
}

async function disconnect(platform: string, identity?: Identity): Promise<void> {
  const args: DisconnectArgs = identity ? { platform, identity } : { platform };
  await disconnectAction.run(() => invoke("streaming_disconnect", { args }), (s) => {
    accounts.value = s;
    return "Signed out. Qivo forgot the account and its token.";
  });
}

function stateBadge(entry: AuthEntry<unknown> | undefined, id: string) {
  const state = entry ? entry.state : "disconnected";
  if (state === "connected") return <Badge tone="good" id={id}>Signed in</Badge>;
  if (state === "expired") return <Badge tone="warn" id={id}>Sign-in expired</Badge>;
  return <Badge tone="idle" id={id}>Not signed in</Badge>;
}

// What each feature needs of a Twitch sign-in, and the box that asks for it.
const NEEDS: { feature: string; scope: string; ask: string; streamerOnly: boolean }[] = [
  { feature: "Posting in chat", scope: "user:write:chat", ask: "", streamerOnly: false },
  { feature: "Reading chat (commands, bets, raffles)", scope: "user:read:chat", ask: "Read the chat (commands, raffles)", streamerOnly: false },
  { feature: "Predictions", scope: "channel:manage:predictions", ask: "Polls and predictions", streamerOnly: true },
  { feature: "Polls", scope: "channel:manage:polls", ask: "Polls and predictions", streamerOnly: true },
  { feature: "Clips", scope: "clips:edit", ask: "Stream title, markers and clips", streamerOnly: true },
];

/** The features a signed-in account's token cannot serve, each with what to do. */
export function blockedFeatures(account: TwitchAccount, identity: Identity): string[] {
  const out: string[] = [];
  for (const n of NEEDS) {
    if (n.streamerOnly && identity === "bot") continue;
    if (!account.scopes.includes(n.scope)) {
      out.push(n.feature + (/s$/.test(n.feature) ? " are" : " is") + " blocked: the sign-in lacks the " + n.scope + " permission. Sign in again" +
        (n.ask ? " with \u201c" + n.ask + "\u201d ticked under Permissions asked for at sign-in." : "."));
    }
  }
  if (identity === "streamer" && !account.isAffiliate) {
    out.push("Predictions and polls are blocked: Twitch offers them only to Affiliate and Partner channels.");
  }
  return out;
}

/**
 * The features a sign-in cannot serve: those its permissions lack, then
 * those the platform refused when they were asked for, each refusal in
 * words with the platform's answer behind "details".
 */
function Blocked(props: { id: string; lines: string[]; refused: Refusal[]; platform: string }) {
  if (props.lines.length === 0 && props.refused.length === 0) return null;
  return (
    <ul class="blocked" id={props.id}>
      {props.lines.map((b) => <li key={b}><Badge tone="warn">Blocked</Badge> {b}</li>)}
      {props.refused.map((r) => (
        <li key={"refused:" + r.kind} data-kind={r.kind}>
          <Badge tone="bad">Refused</Badge> {r.feature} {r.feature.endsWith("s") ? "are" : "is"} blocked: {props.platform} refused {r.feature.endsWith("s") ? "them" : "it"} for this sign-in.
          <FailureText error={r.detail} />
        </li>
      ))}
    </ul>
  );
}

function TwitchAccountCard(props: { identity: Identity }) {
  const a = accounts.value;
  const entry: AuthEntry<TwitchAccount> | undefined = a ? (props.identity === "bot" ? a.twitchBot : a.twitchStreamer) : undefined;
  const id = "twitch-" + props.identity;
  const account = entry && entry.account;
  const busy = twitchAction.busy.value || (flow.value !== null && flow.value.state === "waiting");
  return (
    <div class="account" id={id}>
      <h3>{props.identity === "bot" ? "Twitch bot (optional)" : "Twitch streamer"}</h3>
      {stateBadge(entry, id + "-state")}
      {account ? <Facts rows={[
        ["Login", <span id={id + "-login"}>{account.login}</span>],
        ["Permissions", <span class="detail">{account.scopes.length ? account.scopes.join(", ") : "–"}</span>],
      ]} /> : null}
      {entry && entry.state === "expired" ? <p class="detail">The token expired and could not be renewed: sign in again.</p> : null}
      {account && entry && entry.state === "connected" ? (
        <Blocked id={id + "-blocked"} lines={blockedFeatures(account, props.identity)}
          refused={props.identity === "streamer" ? refusals.value["twitch"] ?? [] : []} platform="Twitch" />) : null}
      <p class="actions">
        <button type="button" id={id + "-sign-in"} disabled={busy} onClick={() => void beginTwitch(props.identity)}>
          {entry && entry.state !== "disconnected" ? "Sign in again" : "Sign in with Twitch"}</button>
        {entry && entry.state !== "disconnected" ? (
          <button type="button" class="danger" id={id + "-disconnect"} disabled={disconnectAction.busy.value}
            onClick={async () => (await askConfirm({ question: "Sign out of Twitch (" + props.identity + ")? Qivo forgets the account.", confirm: "Sign out", danger: true })) && void disconnect("twitch", props.identity)}>
            Sign out</button>) : null}
      </p>
    </div>
  );
}

function KickAccountCard() {
  const a = accounts.value;
  const entry: AuthEntry<KickAccount> | undefined = a ? a.kick : undefined;
  const k = kickFlow.value;
  return (
    <div class="account" id="kick">
      {stateBadge(entry, "kick-state")}
      {entry && entry.account ? <Facts rows={[["User", <span id="kick-login">{entry.account.username}</span>]]} /> : null}
      {entry && entry.account && entry.state === "connected" ? <Blocked id="kick-blocked" lines={[]} refused={refusals.value["kick"] ?? []} platform="Kick" /> : null}
      {k && k.state === "waiting" ? (
        <div id="kick-flow">
          <p>Finish the sign-in on Kick's page in your browser.</p>
          <p class="actions">
            <button type="button" id="kick-open-page" onClick={() => kickAction.run(() => invoke("open_url", { url: k.url }))}>Open Kick's sign-in page</button>
            <button type="button" onClick={() => { if (kickTimer) clearTimeout(kickTimer); kickFlow.value = null; }}>Cancel</button>
          </p>
          <p class="detail">Waiting for Kick…</p>
        </div>
      ) : k ? <p id="kick-flow-text" class={k.state === "authorized" ? "outcome" : "outcome failed"}>{k.text}</p> : null}
      <p class="actions">
        <button type="button" id="kick-sign-in" disabled={kickAction.busy.value || (k !== null && k.state === "waiting")}
          onClick={() => void beginKick()}>{entry && entry.state !== "disconnected" ? "Sign in again" : "Sign in with Kick"}</button>
        {entry && entry.state !== "disconnected" ? (
          <button type="button" class="danger" id="kick-disconnect" disabled={disconnectAction.busy.value}
            onClick={async () => (await askConfirm({ question: "Sign out of Kick? Qivo forgets the account.", confirm: "Sign out", danger: true })) && void disconnect("kick")}>Sign out</button>) : null}
      </p>
      <Outcome of={kickAction} id="kick-outcome" />
    </div>
  );
}

function BotStatus() {
  const b = bots.value;
  const rows = Object.keys(b).sort().map((p): [string, ComponentChildren] => [p === "kick" ? "Kick" : p === "twitch" ? "Twitch" : p,
    <span id={"bot-" + p}>{b[p]!.connected ? "connected" : "not connected"}
      {!b[p]!.connected && b[p]!.error ? <FailureText error={b[p]!.error} /> : null}</span>]);
  return (
    <Section title="Chat bot" id="bot-status">
      {rows.length ? <Facts rows={rows} /> : <p class="detail">No chat connection reported yet. Sign in, then ask again.</p>}
      <p class="actions">
        <button type="button" id="bot-resync" disabled={botAction.busy.value}
          onClick={() => botAction.run(() => invoke("streaming_resync_bot_status"), () => "Asked the chat connections for their state.")}>
          Check the connections again</button>
      </p>
      <Outcome of={botAction} />
    </Section>
  );
}

export function AccountsView() {
  // The chat connections tell their state again for the view just shown.
  useEffect(() => void botAction.run(() => invoke("streaming_resync_bot_status")), []);
  const p = perms.value;
  const flag = (key: keyof typeof p, label: string) => (
    <label class="check"><input type="checkbox" id={"perm-" + key} checked={p[key]}
      onChange={(e) => (perms.value = { ...p, [key]: e.currentTarget.checked })} /> {label}</label>
  );
  return (
    <div class="cards">
      {accountsRead.state.value === "failed" ? (
        <Section title="Accounts" id="accounts-read" wide><ReadFailure of={accountsRead} what="the accounts' state" /></Section>
      ) : null}
      {expired.value.length ? (
        <Section title="Sign in again" id="token-expired" wide>
          <p class="outcome failed">{expired.value.map((x) => (x === "kick" ? "Kick" : "Twitch")).join(" and ")}: the sign-in
            expired and could not be renewed. Chat features on that platform are paused until you sign in again below.</p>
        </Section>
      ) : null}
      <Section title="Twitch" id="twitch-accounts">
        <FlowPanel />
        <TwitchAccountCard identity="streamer" />
        <TwitchAccountCard identity="bot" />
        <details class="perms">
          <summary>Permissions asked for at sign-in</summary>
          {flag("requestPredictions", "Polls and predictions")}
          {flag("requestBroadcast", "Stream title, markers and clips")}
          {flag("requestChatRead", "Read the chat (commands, raffles)")}
          {flag("requestViewerEvents", "Subscriptions and channel points")}
        </details>
        <Outcome of={twitchAction} id="twitch-outcome" />
        <Outcome of={disconnectAction} id="disconnect-outcome" />
      </Section>
      <Section title="Kick" id="kick-accounts">
        <KickAccountCard />
      </Section>
      <BotStatus />
    </div>
  );
}
