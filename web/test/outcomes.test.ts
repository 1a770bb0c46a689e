// What a read, an action and a failure say to the user.
import assert from "node:assert/strict";
import { test } from "node:test";
import { describeFailure, failureKindText } from "../src/ui/failure";
import { resource } from "../src/ui/resource";
import { action, clearOutcomes, nothing } from "../src/ui/action";
import { CommandError } from "../src/errors";
import { actionLine, noteReport, refusals } from "../src/main/streaming/results";

test("outside services' answers become sentences, the raw text kept as the details", () => {
  const cases: [string, RegExp][] = [
    ['Discord webhook failed: HTTP 404 {"message": "Unknown Webhook", "code": 10015}', /webhook no longer exists.*Paste a new/],
    ['Discord webhook failed: HTTP 429 {"message": "You are being rate limited.", "retry_after": 3.2, "global": false}',
      /^Discord asks to slow down\. Try again in 4 seconds\.$/],
    ["Discord is rate-limiting posts", /^Discord is limiting how often Qivo may post\. Wait a minute/],
    ["Discord webhook failed: HTTP 500 ", /Discord did not take the message\. Try again in a few minutes/],
    ["Dns: Could not resolve host: id.twitch.tv", /^The address id\.twitch\.tv could not be found\. Check the internet connection/],
    ["ProxyConnect: Received HTTP code 407 from proxy after CONNECT", /proxy refused/],
    ["ProxyUnauthorized: Received HTTP code 407 from proxy after CONNECT", /user name and password/],
    ["Io: Operation timed out after 8001 milliseconds with 0 bytes received", /did not answer in time/],
    ["ConnectionFailed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", /^Could not connect\./],
    ["http://127.0.0.1:5000/kick/poll: status code 404", /^Kick's sign-in service no longer knows this sign-in/],
    ["https://kick-proxy.example/kick/refresh: status code 502", /^Kick's sign-in service has a problem/],
    ["Kick proxy URL not configured", /^Kick's sign-in service refused/],
    ['HTTP 403 {"error":"Forbidden","status":403,"message":"channel is not an affiliate"}', /Affiliate or Partner/],
    ['twitch clip failed: HTTP 401 {"error":"Unauthorized","status":401,"message":"Invalid OAuth token"}', /^Twitch no longer accepts the sign-in\. Sign in again/],
    ["Twitch authorization expired — reconnect Twitch", /^Twitch no longer accepts the sign-in/],
    ['Helix: HTTP 429 {"error":"Too Many Requests","status":429,"message":"try again in 12 s"}', /Try again in 12 seconds\./],
    ["not paired", /Telegram is not paired.*Pair again/],
    ["install not paired", /Telegram is not paired/],
    ["no_result", /GIF service found nothing/],
    ["rate_limited", /GIF service asks to slow down/],
    ["Operation timed out after 10001 milliseconds", /did not answer in time/],
    ["stream did not contain valid UTF-8", /^The file is not plain text \(UTF-8\), so Qivo cannot show it\. Open it in a text editor/],
    ["Permission denied (os error 13)", /^Qivo may not open this file \(access denied\)\. Close any program/],
    ["kick chat send failed: You are banned from this chat", /^Kick did not post the message\. Check that the account may post/],
    ["kick chat send failed: Forbidden", /^Kick refused: the account lacks the permission/],
    ["twitch rejected message: Your message is identical to the one you sent within the last 30 seconds.", /^Twitch did not post the message\. Check/],
    ["twitch chat send failed: HTTP 400", /^Twitch did not post the message\./],
    ['twitch create prediction failed: HTTP 403 {"error":"Forbidden","status":403,"message":"Missing scope: channel:manage:predictions"}',
      /^Twitch refused: the account lacks the permission/],
    // The roster's look-ups: each service's refusal in its own words, never a streaming account's.
    ["Steam Web API answered HTTP 403", /^Steam refused your Web API key\. Check the key under Settings → Integrations/],
    ["Steam Web API answered HTTP 500", /^Steam had a problem of its own\. Qivo asks again later/],
    ["Leetify answered HTTP 503", /^Leetify had a problem of its own/],
    ["Leetify answered HTTP 429", /^Leetify asks to slow down\. Qivo asks again in a minute/],
    ["FACEIT answered HTTP 401", /^FACEIT refused this installation's key\. Update Qivo/],
    ["FACEIT sent an answer Qivo cannot read", /^FACEIT sent an answer Qivo cannot read\. Qivo asks again later/],
    ["ConnectionFailed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", /^Could not connect\./],
    // The program's refusals of what a view sent.
    ["invalid args `config` for command `network_set_config`: `config` leaves out `proxyMode`, `proxyUrl`: a save takes the whole " +
      "record, as the settings view sends it, so nothing was changed", /^Nothing was saved: the view sent only part of these settings/],
    ["invalid args `args` for command `streaming_save_config`: `args.config.giphy` leaves out `apiKey`; `args.config.tickets.raffle` " +
      "leaves out `enabled`, `amount`: a save takes the whole record, as the settings view sends it, so nothing was changed",
      /^Nothing was saved: the view sent only part of these settings/],
    ["the arguments of command `stats_get_history` could not be read: expected value at line 1 column 10",
      /^Qivo could not read what this view sent, so nothing was done\./],
    // A GIF command that no longer exists is that command's, not a command this version lacks.
    ["command not found", /^Qivo has no saved GIF command by this name/],
    ["Command roster_get_everything not found", /^This version of Qivo cannot do that\. Update Qivo\.$/],
    ["command lens_future is not available in this build yet", /^This version of Qivo cannot do that\. Update Qivo\.$/],
    // The statistics file refusing a write (a finished match then waits to be stored).
    ["database is locked", /^Another program is using your statistics file \(stats\.db\).*as soon as it can\.$/],
    ["database or disk is full", /^The disk that holds your statistics file \(stats\.db\) is full\. Free some space/],
    ["attempt to write a readonly database", /^Your statistics file \(stats\.db\) cannot be written/],
    ["disk I/O error", /^The disk reported an error while Qivo wrote your statistics file/],
  ];
  for (const [raw, said] of cases) {
    const f = describeFailure(new CommandError("any", raw));
    assert.match(f.sentence, said, raw);
    assert.equal(f.details, raw);
    assert.notEqual(f.sentence, raw);
  }
});

test("Twitch's refusal of a poll or prediction says what Twitch said, with advice only where its answer gives the reason", () => {
  const body = (status: number, error: string, message: string) =>
    "Twitch refused (HTTP " + status + "): " + JSON.stringify({ error, status, message });
  const cases: [string, string][] = [
    [body(403, "Forbidden", "The broadcaster must be a partner or affiliate to use predictions."),
      "Twitch refused: \u201cThe broadcaster must be a partner or affiliate to use predictions.\u201d Twitch offers predictions and polls only to Affiliate and Partner channels."],
    [body(401, "Unauthorized", "Missing scope: channel:manage:predictions"),
      "Twitch refused: \u201cMissing scope: channel:manage:predictions.\u201d The sign-in lacks that permission: sign in to Twitch again under Streaming › Accounts and grant it."],
    [body(401, "Unauthorized", "Invalid OAuth token"),
      "Twitch refused: \u201cInvalid OAuth token.\u201d Sign in to Twitch again under Streaming › Accounts and retry."],
    // A reason Twitch gives that is neither: its words alone, no guess.
    [body(403, "Forbidden", "A prediction is already active for this channel"),
      "Twitch refused: \u201cA prediction is already active for this channel.\u201d"],
    [body(400, "Bad Request", "The parameter \"title\" was malformed: the value must be 45 characters or less"),
      "Twitch refused: \u201cThe parameter \"title\" was malformed: the value must be 45 characters or less.\u201d"],
    ["Twitch refused (HTTP 403): <html>forbidden</html>", "Twitch refused without saying why."],
    ["Twitch refused (HTTP 403)", "Twitch refused without saying why."],
    ["Twitch refused (HTTP 503): ", "Twitch had a problem of its own. Try again in a few minutes."],
  ];
  for (const [raw, said] of cases) {
    const f = describeFailure(new CommandError("any", raw));
    assert.equal(f.sentence, said, raw);
    assert.equal(f.details, raw);
  }
});

test("a lens page's camera errors, as the browser words them, read as what to do", () => {
  const cases: [string, RegExp][] = [
    ["Requested device not found", /^No camera was found\. Connect the camera/],
    ["NotFoundError: Requested device not found", /^No camera was found\./],
    ["NotReadableError: Could not start video source", /^The camera is in use by another program\./],
    ["NotAllowedError: Permission denied", /^The camera was not allowed\./],
  ];
  for (const [raw, said] of cases) {
    const f = describeFailure(raw);
    assert.match(f.sentence, said, raw);
    assert.equal(f.details, raw);
  }
});

test("the program's own sentences stand; raw JSON and error kinds' names never do", () => {
  assert.equal(describeFailure("Steam is not running").sentence, "Steam is not running");
  assert.equal(describeFailure("CS2 window not found").sentence, "CS2 window not found");
  for (const own of ["Manual proxy URL must look like http://host:port or socks5://host:port",
    "That doesn't look like a Discord webhook URL (Server Settings → Integrations → Webhooks → Copy URL)"]) {
    assert.equal(describeFailure(own).sentence, own);
  }
  for (const raw of ['{"ok":false}', "ProxyConnect", "Dns", "NoResult", "status code 500 from somewhere", "giphy_failed", ""]) {
    assert.notEqual(describeFailure(raw).sentence, raw, raw);
  }
});

test("a connection test's failure kinds read as words", () => {
  assert.equal(failureKindText("Dns"), "Not found on the network");
  assert.match(failureKindText("ProxyConnect"), /^The proxy refused/);
  assert.equal(failureKindText("Something new"), "Something new");
});

test("a read keeps its failure, retries, and ignores an answer that comes after a newer read", async () => {
  let answers: (() => Promise<number>)[] = [() => Promise.reject(new Error("The database is locked."))];
  const r = resource(() => answers.shift()!());
  await Promise.resolve();
  await new Promise((done) => setTimeout(done, 0));
  assert.equal(r.state.value, "failed");
  assert.equal((r.error.value as Error).message, "The database is locked.");

  let releaseSlow: (n: number) => void = () => {};
  answers = [() => new Promise((done) => (releaseSlow = done)), () => Promise.resolve(2)];
  const slow = r.reload();
  await r.reload();
  assert.equal(r.value.value, 2);
  releaseSlow(1);
  await slow;
  assert.equal(r.value.value, 2);
  assert.equal(r.state.value, "ready");
  assert.equal(r.error.value, undefined);
});

test("an action tells done, nothing done and failed apart, and forgets its outcome", async () => {
  const a = action();
  await a.run(async () => 1, () => "Saved.", "match:1");
  assert.deepEqual([a.kind.value, a.message.value, a.about.value], ["done", "Saved.", "match:1"]);
  await a.run(async () => ({ created: false }), (v) => (v.created ? "Made." : nothing("Clips are off.")));
  assert.deepEqual([a.kind.value, a.message.value, a.failed.value], ["nothing", "Clips are off.", false]);
  await a.run(() => Promise.reject(new CommandError("x", "Steam is not running")));
  assert.deepEqual([a.kind.value, a.failed.value], ["failed", true]);
  assert.equal(describeFailure(a.error.value).sentence, "Steam is not running");
  a.clear();
  assert.deepEqual([a.kind.value, a.message.value], ["", ""]);
});

test("an answer carrying its failure and a value refused before the call are failures; another view forgets every outcome but a running one's", async () => {
  const a = action();
  await a.run(async () => ({ state: "steam_not_found", message: "Steam is not running" }), (r) => {
    if (r.state !== "connected") throw new Error(r.message);
    return r.message;
  });
  assert.deepEqual([a.kind.value, a.failed.value, describeFailure(a.error.value).sentence], ["failed", true, "Steam is not running"]);
  const b = action();
  b.fail("A SteamID64 has 17 digits.", "lookup");
  assert.deepEqual([b.kind.value, b.about.value, b.message.value], ["failed", "lookup", "A SteamID64 has 17 digits."]);
  const running = action();
  let finish: (v: number) => void = () => {};
  const pending = running.run(() => new Promise<number>((r) => (finish = r)), () => "Done.");
  clearOutcomes();
  assert.deepEqual([a.kind.value, b.kind.value, b.about.value], ["", "", ""]);
  finish(1);
  await pending;
  assert.deepEqual([running.kind.value, running.message.value], ["done", "Done."]);
});

test("the system's locale is taken in the environment's forms, and one Intl refuses leaves Intl's default", async () => {
  const { systemLocale } = await import("../src/ui/format");
  const cases: [string, string | undefined][] = [["C", undefined], ["POSIX", undefined], ["en_US.UTF-8", "en-US"],
    ["de-DE", "de-DE"], ["", undefined]];
  const saved = Object.getOwnPropertyDescriptor(globalThis, "navigator");
  try {
    for (const [given, tag] of cases) {
      Object.defineProperty(globalThis, "navigator", { value: { language: given }, configurable: true });
      assert.equal(systemLocale(), tag, given);
    }
  } finally {
    if (saved) Object.defineProperty(globalThis, "navigator", saved);
  }
});

test("a hint that names an address's form stands; an answer quoting an address does not", () => {
  const hint = "Manual proxy URL must look like http://host:port or socks5://host:port";
  assert.equal(describeFailure(hint).sentence, hint);
  assert.notEqual(describeFailure("http://127.0.0.1:5000/x failed").sentence, "http://127.0.0.1:5000/x failed");
});

test("a chat action's report reads as a line of words; a refusal for want of a permission blocks its feature until it works", () => {
  const lines: [Parameters<typeof actionLine>[0], string][] = [
    [{ kind: "clip", platform: "twitch", ok: true, detail: "https://clips.twitch.tv/Brave", event: "ace" }, "Clip on Twitch (Ace): https://clips.twitch.tv/Brave"],
    [{ kind: "chat", platform: "kick", ok: true, event: "clip_link" }, "Chat message on Kick (the clip's link) done."],
    [{ kind: "prediction", platform: "twitch", ok: false, detail: "HTTP 403" }, "Prediction on Twitch was not done:"],
    [{ kind: "chat", platform: "twitch", ok: false, detail: "x", event: "command" }, "Chat message on Twitch (a chat command's answer or a bet's message) was not done:"],
  ];
  for (const [r, text] of lines) assert.equal(actionLine(r).text, text);

  refusals.value = {};
  noteReport({ kind: "chat", platform: "kick", ok: false, detail: "kick chat send failed: Forbidden" });
  noteReport({ kind: "clip", platform: "twitch", ok: false, detail: "twitch clip failed: HTTP 503 down" });
  noteReport({ kind: "poll", platform: "twitch", ok: false, detail: "Missing the channel:manage:polls permission — reconnect Twitch" });
  noteReport({ kind: "prediction", platform: "twitch", ok: false, detail: 'HTTP 403 {"message":"channel is not an affiliate"}' });
  assert.deepEqual(refusals.value["kick"]?.map((r) => r.feature), ["Posting in chat"]);
  assert.deepEqual(refusals.value["twitch"]?.map((r) => r.feature), ["Polls", "Predictions"], "a passing failure blocks nothing");
  noteReport({ kind: "chat", platform: "kick", ok: true });
  assert.deepEqual(refusals.value["kick"], []);
  assert.equal(refusals.value["twitch"]?.length, 2, "another platform's success leaves Twitch's refusal");
});
