// The lenses: the catalogue the lens pages reported, by price group, with
// prices, pins, test fires and usage counts; the sync; finding a lens by
// name; the manual triggers with their results; and the lens settings of
// the streaming configuration (prices, cooldowns, chat commands, triggers).
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import { action, nothing, type Nothing } from "../../ui/action";
import { formatDateTime, formatMoney, plural } from "../../ui/format";
import { Loaded, ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { Badge, Outcome, Progress, Section } from "../../ui/parts";
import { documentRead, lenses, readDocument, saveLenses, type LensCategory, type LensManualTrigger, type LensOverride, type Obj } from "./config";
import type { JsonObject, LensCatalogEntry, LensFireResult, ResolvedLens } from "../../commands";
export type { LensCatalogEntry } from "../../commands";
import { askConfirm } from "../../ui/confirm";
import { boolField, type Field, intField, textField } from "../../ui/docform";
import { EntryList, type EntryRow, PERMISSION_WORDS } from "../../ui/entry_list";
import { useUnsaved } from "../../ui/unsaved";
import { rowOfRecord, StreamingSection, useNewEntry } from "../streaming/config";
import { currencyName } from "../streaming/templates";
import { postAndWait } from "../streaming/results";
import { once } from "../../ui/once";

type FireResult = LensFireResult;

const catalog = signal<LensCatalogEntry[]>([]);
const usage = signal<Record<string, number>>({});
const results = signal<Record<string, FireResult>>({});
const lastResult = signal<FireResult | null>(null);
const catalogAction = action();
const syncStep = signal<{ step: number; text: string } | null>(null);

// The catalogue and how often each lens was used, read together.
const catalogRead = resource<LensCatalogEntry[]>(async () => {
  const entries = await invoke("streaming_lenses_get_catalog");
  usage.value = await invoke("lens_usage_counts");
  return (catalog.value = entries);
}, { eager: false });

/** Reads the catalogue; a failure is thrown to the caller and kept for the card. */
export async function readCatalog(): Promise<void> {
  await catalogRead.load();
  if (catalogRead.state.value === "failed") throw catalogRead.error.value;
}

export const startCatalogEvents = once(() => {
  listen("lens:usage", (u) => {
    usage.value = { ...usage.value, [u.lensId]: u.count };
  });
  listen("lens:fire_result", (r) => {
    lastResult.value = r;
    if (r.requestId) results.value = { ...results.value, [r.requestId]: r };
  });
});

let nextRequest = 1;
const newRequestId = () => "front-" + Date.now().toString(36) + "-" + nextRequest++;

/** The fire's report, or null when none came within `ms`. */
function waitForResult(id: string, ms = 5000): Promise<FireResult | null> {
  return new Promise((resolve) => {
    const end = Date.now() + ms;
    const look = () => {
      const r = results.value[id];
      if (r) resolve(r);
      else if (Date.now() > end) resolve(null);
      else setTimeout(look, 100);
    };
    look();
  });
}

// The lens page's answer to a fire: applied, refused (a failure), or none (nothing was done).
function resultText(r: FireResult | null, none: string): string | Nothing {
  if (!r) return nothing(none);
  if (!r.ok) throw new Error("The lens page did not apply it: " + (r.error ?? "no reason given") + ".");
  return "The lens page applied the lens.";
}

const FIRE_CODES: Record<string, string> = {
  cam_offline: "No lens page is connected: turn the virtual camera on or add the lens source to OBS",
  no_result: "No lens could be fired: the catalogue has no lens for it",
};
function fireFailure(e: unknown): Error {
  const text = e instanceof Error ? e.message : String(e);
  return new Error(FIRE_CODES[text] ? FIRE_CODES[text] + " (" + text + ")." : text);
}

async function testFire(id: string | null): Promise<FireResult | null> {
  const requestId = newRequestId();
  try {
    await invoke("streaming_lenses_test_fire", { args: id ? { id, requestId } : { requestId } });
  } catch (e) {
    throw fireFailure(e);
  }
  return waitForResult(requestId);
}

/** A lens's price and shown name from the price groups and overrides. */
export function priceOf(entry: LensCatalogEntry, categories: LensCategory[], overrides: LensOverride[]): { price: number | null; name: string; hidden: boolean } {
  const group = categories.find((c) => c.groupId === entry.groupId);
  const o = overrides.find((x) => x.lensId === entry.id);
  const name = o && o.displayName ? o.displayName : entry.name;
  if (!group) return { price: null, name, hidden: true };
  // A group without a price of its own makes its lenses free, as the program prices them.
  return { price: o && typeof o.price === "number" ? o.price : group.defaultPrice ?? 0, name, hidden: group.hidden || !!(o && o.hidden) };
}

async function sync(): Promise<number> {
  syncStep.value = { step: 0, text: "Reading the price groups…" };
  try {
    await invoke("streaming_lenses_refresh_categories");
    syncStep.value = { step: 1, text: "Storing the lenses the lens pages reported…" };
    const entries = await invoke("streaming_lenses_get_catalog");
    await invoke("streaming_lenses_sync_catalog", { args: { entries } });
    syncStep.value = { step: 2, text: "Reading the catalogue…" };
    await readDocument();
    await readCatalog();
    syncStep.value = { step: 3, text: "Synced." };
    return catalog.value.length;
  } catch (e) {
    syncStep.value = null;
    throw e;
  }
}

const nameQuery = signal("");
const nameMatch = signal<ResolvedLens | null | undefined>(undefined);

export function CatalogCard() {
  const l = lenses();
  const categories: LensCategory[] = Array.isArray(l["categories"]) ? l["categories"] : [];
  const overrides: LensOverride[] = Array.isArray(l["overrides"]) ? l["overrides"] : [];
  const pinned = typeof l["pinnedLensId"] === "string" ? l["pinnedLensId"] : "";
  const groups = [...categories.map((c) => c.groupId), ...catalog.value.map((e) => e.groupId)].filter((g, i, all) => all.indexOf(g) === i);
  const s = syncStep.value;
  const run = catalogAction.run;
  return (
    <Section title="Lens catalogue" id="lens-catalog" wide>
      <p>The lenses your lens pages can show, by price group. Pin one to keep it on, or test one on the lens page.</p>
      <p class="actions">
        <button type="button" id="lens-sync" disabled={catalogAction.busy.value} onClick={() => run(sync, (n) => "Synced: " + plural(n, "lens", "lenses") + " in the catalogue.")}>Sync the catalogue</button>
        <button type="button" id="lens-clear-pin" disabled={catalogAction.busy.value || !pinned} onClick={() => run(async () => {
          await invoke("streaming_lenses_clear");
          await readDocument();
        }, () => "No lens is pinned now.")}>Clear the pin</button>
        <button type="button" id="lens-test-random" disabled={catalogAction.busy.value} onClick={() => run(() => testFire(null),
          (r) => resultText(r, "The lens page did not answer."))}>Test a random lens</button>
        <button type="button" id="lens-announce" disabled={catalogAction.busy.value} onClick={() => run(
          () => postAndWait("lenses_announce", () => invoke("streaming_lenses_announce_now"), "The lens commands were posted"), (said) => said)}>Announce in chat now</button>
      </p>
      {s ? <Progress id="lens-sync-progress" value={s.step} max={3} text={s.text} /> : null}
      <Outcome of={catalogAction} id="lens-catalog-outcome" />
      <ReadFailure of={catalogRead} what="the lens catalogue" id="lens-catalog-failed" />
      <ReadFailure of={documentRead} what="the lens settings" id="lens-document-failed" />
      {catalogRead.state.value !== "ready" ? null : catalog.value.length === 0 ? <p class="detail" id="lens-catalog-empty">No lens yet: the lens page reports the catalogue once Camera Kit has loaded; then sync.</p> : null}
      {groups.map((g) => {
        const cat = categories.find((c) => c.groupId === g);
        const entries = catalog.value.filter((e) => e.groupId === g);
        if (entries.length === 0 && !cat) return null;
        return (
          <div key={g} class="lens-group" data-group={g}>
            <h3>{cat ? cat.name : "Not a price group"}{cat ? " · " + formatMoney(cat.defaultPrice, currencyName.value) : ""}{cat && cat.hidden ? " · hidden" : ""}</h3>
            <table class="list">
              <thead><tr><th>Lens</th><th>Price</th><th>Used</th><th></th></tr></thead>
              <tbody>
                {entries.length === 0 ? <tr><td colSpan={4} class="detail">No lens of this group reported yet.</td></tr> : entries.map((e) => {
                  const p = priceOf(e, categories, overrides);
                  return (
                    <tr key={e.id} class="lens-row" data-lens={e.id}>
                      <td>{p.name} {pinned === e.id ? <Badge tone="good">pinned</Badge> : null}</td>
                      <td>{p.price === null ? "–" : p.price}{p.hidden ? " (hidden)" : ""}</td>
                      <td class="lens-usage">{usage.value[e.id] ?? 0}</td>
                      <td>
                        <button type="button" class="lens-pin" data-lens={e.id} disabled={catalogAction.busy.value || pinned === e.id}
                          onClick={() => run(async () => {
                            await invoke("streaming_lenses_set_pin", { args: { lensId: e.id, groupId: e.groupId } });
                            await readDocument();
                          }, () => "“" + p.name + "” is pinned.")}>Pin</button>{" "}
                        <button type="button" class="lens-test" data-lens={e.id} disabled={catalogAction.busy.value}
                          onClick={() => run(() => testFire(e.id), (r) => resultText(r, "The lens page did not answer."))}>Test</button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        );
      })}
      <h3>Find a lens by name</h3>
      <p class="row">
        <input id="lens-find" placeholder="as a viewer would type it" value={nameQuery.value} onInput={(e) => (nameQuery.value = e.currentTarget.value)} />
        <button type="button" id="lens-find-button" disabled={catalogAction.busy.value || !nameQuery.value.trim()} onClick={() => run(async () => {
          nameMatch.value = await invoke("streaming_lenses_resolve_name", { args: { typed: nameQuery.value } });
        })}>Find</button>
      </p>
      {nameMatch.value !== undefined ? <p id="lens-find-result">{nameMatch.value ? "“" + nameMatch.value.displayName + "” for " + formatMoney(nameMatch.value.price, currencyName.value) : "No lens matches that name."}</p> : null}
    </Section>
  );
}

// --- the manual triggers ------------------------------------------------------------
const fireAction = action();

export function TriggersCard() {
  const triggers: LensManualTrigger[] = Array.isArray(lenses()["manualTriggers"]) ? lenses()["manualTriggers"] : [];
  const r = lastResult.value;
  return (
    <Section title="Manual lens triggers" id="lens-triggers">
      <p>Fire a lens by hand, as the trigger's hotkey or a deck button would.</p>
      {triggers.length === 0 ? <p class="detail">No manual trigger yet: add one in the lens settings.</p> : (
        <ul class="devices" id="lens-trigger-list">
          {triggers.map((t) => (
            <li key={t.id}>
              <span class="name">{t.name || t.id}</span>
              <span class="state">{t.enabled ? "on" : "off"} · cooldown {t.cooldownSeconds} s</span>
              <button type="button" class="lens-fire" data-trigger={t.id} disabled={fireAction.busy.value} onClick={() => fireAction.run(async () => {
                const requestId = newRequestId();
                await invoke("streaming_lenses_fire_manual", { args: { id: t.id, requestId } });
                return waitForResult(requestId);
              }, (got) => resultText(got, "Nothing was fired: the trigger is off or cooling down, lenses are off, or no lens page is connected."))}>Fire</button>
            </li>
          ))}
        </ul>
      )}
      <Outcome of={fireAction} id="lens-fire-outcome" />
      {r ? <p class="detail" id="lens-last-result">Last result ({r.source}): {r.ok ? "applied" : r.error ?? "not applied"}</p> : null}
    </Section>
  );
}

// --- the lens settings of the configuration -------------------------------------------
const settingsAction = action();
const draft = signal<Obj | null>(null);
const openedEntry = signal<string | null>(null);

function num(value: string, fallback: number): number {
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 ? Math.floor(n) : fallback;
}

/** A key for element ids out of a record's id. */
const keyOf = (id: unknown, i: number) => (typeof id === "string" ? id.replace(/[^A-Za-z0-9_-]/g, "_") : "") || String(i);

// The lens a command or trigger fires: one lens, any lens of a price group, or any lens.
function pickField(categories: LensCategory[]): Field {
  return {
    key: "pick", label: "Lens", type: {
      kind: "choice",
      options: [["", "any lens"], ...categories.map((c) => ["group:" + c.groupId, "any lens of " + c.name] as const),
        ...catalog.value.map((e) => [e.id, e.name] as const)],
      read: (v) => {
        const pick = v && typeof v === "object" && !Array.isArray(v) ? v : {};
        if (pick["kind"] === "specific" && typeof pick["lensId"] === "string") return pick["lensId"];
        return typeof pick["groupId"] === "string" && pick["groupId"] ? "group:" + pick["groupId"] : "";
      },
      write: (chosen) => {
        if (chosen.startsWith("group:")) return { kind: "random_category", lensId: "", groupId: chosen.slice(6) };
        const entry = catalog.value.find((x) => x.id === chosen);
        return chosen ? { kind: "specific", lensId: chosen, groupId: entry ? entry.groupId : "" } : { kind: "random_category", lensId: "", groupId: "" };
      },
    },
  };
}

const PERMISSIONS = Object.entries(PERMISSION_WORDS) as [string, string][];

/** The lens chat commands and the manual triggers: rows, each opening its form. */
function LensEntries(props: { what: "commands" | "manualTriggers" }) {
  const l = lenses();
  const items: Obj[] = Array.isArray(l[props.what]) ? l[props.what] : [];
  const categories: LensCategory[] = Array.isArray(l["categories"]) ? l["categories"] : [];
  const commands = props.what === "commands";
  const id = commands ? "lens-commands" : "lens-trigger-settings";
  const noun = commands ? "lens command" : "lens trigger";
  const nameOf = (x: Obj) => (commands ? "!" + (x["trigger"] || "…") : x["name"] || x["id"] || "A trigger");
  const fields: Field[] = commands ? [
    boolField("enabled", "On"), textField("trigger", "Word (after \"!\")", 32),
    { key: "permission", label: "Who may use it", type: { kind: "choice", options: PERMISSIONS } },
    intField("price", "Price in " + currencyName.value, 0), intField("cooldownSeconds", "Cooldown for everyone (seconds)", 0),
    intField("userCooldownSeconds", "Cooldown per viewer (seconds)", 0), pickField(categories),
  ] : [
    boolField("enabled", "On"), textField("name", "Name", 60), pickField(categories), intField("cooldownSeconds", "Cooldown (seconds)", 0),
  ];
  const at = new Map(items.map((x, i) => [keyOf(x["id"], i), i]));
  const edit = (key: string, change: (x: Obj) => Obj | null) => saveLenses((x) => {
    const list: Obj[] = Array.isArray(x[props.what]) ? x[props.what] : [];
    x[props.what] = list.map((v, i) => (keyOf(v["id"], i) === key ? change(v) : v)).filter((v) => v !== null);
  });
  const made = useNewEntry(items, openedEntry, (x, i) => keyOf(x["id"], i));
  const rows: EntryRow[] = items.map((x, i) => ({
    ...rowOfRecord(keyOf(x["id"], i), nameOf(x), x as JsonObject),
    detail: commands ? (x["price"] > 0 ? formatMoney(x["price"], currencyName.value) : undefined) : x["hotkey"] || undefined,
  }));
  return (
    <EntryList id={id} noun={noun} rows={rows} opened={openedEntry}
      empty={commands ? "No lens chat command." : "No manual trigger yet: add one, then fire it here, by its hotkey or from the deck."}
      toggle={(key, on) => edit(key, (x) => ({ ...x, enabled: on }))}
      form={(key) => {
        const i = at.get(key);
        if (i === undefined) return null;
        const name = nameOf(items[i]!);
        return <StreamingSection id={id + "-" + key} path={["lenses", props.what, i]} fields={fields} what={"the " + noun + " “" + name + "”"}
          extra={commands ? null : <button type="button" class="danger" id={id + "-" + key + "-delete"} onClick={async () => {
            if (!(await askConfirm({ question: "Delete the lens trigger " + name + "?", confirm: "Delete", danger: true }))) return;
            void settingsAction.run(() => edit(key, () => null), () => "Deleted.");
          }}>Delete</button>} />;
      }}
      // A new trigger is stored once its form is saved.
      add={commands || made.adding ? undefined : { label: "Add a trigger", run: () => {
        made.start({ id: "manual-" + Date.now().toString(36), enabled: true, name: "Lens " + (items.length + 1), hotkey: "", cooldownSeconds: 10,
          pick: { kind: "random_category", lensId: "", groupId: "" }, durationMs: 10000 });
        return null;
      } }}
      draft={made.adding ? { key: keyOf(made.adding.item["id"], made.adding.at), title: "New " + noun, form: (
        <StreamingSection id={id + "-new"} path={["lenses", props.what, made.adding.at]} fields={fields} fresh={made.adding.item}
          what={"the new " + noun} extra={<button type="button" id={id + "-new-discard"} onClick={made.discard}>Discard</button>} />
      ) } : undefined} />
  );
}

export function SettingsCard() {
  useUnsaved(draft.value !== null, "the lens settings", () => (draft.value = null));
  // Edited only once read: a save must not replace settings that could not be read.
  if (!draft.value && (documentRead.value.value === undefined || documentRead.state.value === "failed")) {
    return <Section title="Lens settings" id="lens-settings" wide>
      <Loaded of={documentRead} what="the lens settings" id="lens-settings-read">{() => null}</Loaded></Section>;
  }
  const d = draft.value ?? structuredClone(lenses());
  const categories: LensCategory[] = Array.isArray(d["categories"]) ? d["categories"] : [];
  const edit = (change: (x: Obj) => void) => {
    const next = structuredClone(d);
    change(next);
    draft.value = next;
  };
  const synced = lenses()["syncedAt"];
  return (
    <Section title="Lens settings" id="lens-settings" wide>
      <label class="check"><input type="checkbox" id="lenses-enabled" checked={!!d["enabled"]}
        onChange={(e) => { const on = e.currentTarget.checked; edit((x) => (x["enabled"] = on)); }} />Lenses on (chat commands and triggers may fire them)</label>
      {typeof synced === "number" && synced > 0 ? <p class="detail">Catalogue synced {formatDateTime(synced)}.</p> : null}
      <h3>Prices of the price groups</h3>
      <table class="list" id="lens-prices">
        <thead><tr><th>Group</th><th>Price</th><th>Hidden</th></tr></thead>
        <tbody>{categories.map((c, i) => (
          <tr key={c.groupId}>
            <td>{c.name}</td>
            <td><input type="number" min={0} class="lens-price" data-group={c.groupId} value={c.defaultPrice ?? 0} aria-label={"Price of " + c.name}
              onInput={(e) => { const v = e.currentTarget.value; edit((x) => (x["categories"][i].defaultPrice = num(v, c.defaultPrice ?? 0))); }} /></td>
            <td><input type="checkbox" checked={c.hidden} aria-label={"Hide " + c.name}
              onChange={(e) => { const on = e.currentTarget.checked; edit((x) => (x["categories"][i].hidden = on)); }} /></td>
          </tr>
        ))}</tbody>
      </table>
      <p class="actions">
        <button type="button" id="lens-settings-save" disabled={settingsAction.busy.value || !draft.value} onClick={() => settingsAction.run(async () => {
          const mine = draft.value!;
          await saveLenses((x) => {
            for (const key of ["enabled", "categories"]) x[key] = mine[key];
          });
          draft.value = null;
        }, () => "Saved.")}>Save</button>
        <button type="button" disabled={!draft.value} onClick={() => (draft.value = null)}>Discard the changes</button>
      </p>
      <h3>Chat commands</h3>
      <LensEntries what="commands" />
      <h3>Manual triggers</h3>
      <LensEntries what="manualTriggers" />
      <Outcome of={settingsAction} id="lens-settings-outcome" />
    </Section>
  );
}
