// A setting that is a list of entries (chat commands, scheduled messages,
// trigger rules, GIF commands, lens triggers), edited as a list: one compact
// row an entry (its name, an on/off switch that saves at once, who may use
// it, its cooldowns and aliases), a search box and a sort, and the form of
// the one entry opened from its row. Opening another entry, like leaving the
// tab or the area, asks first when the open form has unsaved changes.
import type { Signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { action } from "./action";
import { Outcome } from "./parts";
import { addStyle } from "./style";
import { mayLeave } from "./unsaved";

export interface EntryRow {
  /** The entry's key within the list: its row is "<list>-row-<key>", its form's id the caller's. */
  key: string;
  name: string;
  /** Whether it is on; none: the entry has no switch. */
  on?: boolean;
  /** Who may use it ("Everyone", "Moderators"). */
  who?: string;
  /** Its cooldowns in words ("30 s, 10 s a viewer"), and the longest of them in seconds for the sort. */
  cooldowns?: string;
  cooldownSeconds?: number;
  aliases?: readonly string[];
  /** A word more about it ("built-in", "every 15 min"). */
  detail?: string;
}

type SortId = "listed" | "name" | "on" | "cooldown";
const SORTS: readonly [SortId, string][] = [["listed", "As listed"], ["name", "Name"], ["on", "On first"], ["cooldown", "Shortest cooldown"]];

/** The rows the search finds, in the order chosen. */
export function shownRows(rows: readonly EntryRow[], search: string, sort: string): EntryRow[] {
  const words = search.toLowerCase().split(/\s+/).filter((w) => w !== "");
  const text = (r: EntryRow) => [r.name, r.who ?? "", r.detail ?? "", ...(r.aliases ?? [])].join(" ").toLowerCase();
  const found = rows.filter((r) => words.every((w) => text(r).includes(w)));
  const byName = (a: EntryRow, b: EntryRow) => a.name.localeCompare(b.name, undefined, { sensitivity: "base", numeric: true });
  if (sort === "name") return found.sort(byName);
  if (sort === "on") return found.sort((a, b) => Number(b.on === true) - Number(a.on === true));
  if (sort === "cooldown") return found.sort((a, b) => (a.cooldownSeconds ?? 0) - (b.cooldownSeconds ?? 0));
  return found;
}

export interface EntryListProps {
  /** The list's id: its rows are "<id>-row-<key>", its search "<id>-search", its sort "<id>-sort". */
  id: string;
  /** What an entry is, for the labels: "rule", "command". */
  noun: string;
  rows: readonly EntryRow[];
  /** The key of the entry whose form is open; null: none. */
  opened: Signal<string | null>;
  /** The open entry's form. */
  form: (key: string) => ComponentChildren;
  /** Saves an entry's switch at once. */
  toggle?: (key: string, on: boolean) => Promise<unknown>;
  /** Adds an entry (or starts a new one's form) and answers the key to open; none: entries cannot be added here. */
  add?: { label: string; run: () => Promise<string | null> | string | null };
  /** Shown when the list has no entry. */
  empty: string;
  /**
   * An entry not saved yet: its form, open, after the rows, under the key it
   * will have once saved (so that its form, and what it said of the save,
   * stays open as the entry's own).
   */
  draft?: { key: string; title: string; form: ComponentChildren };
  /** Set when the list cannot be shown yet (being read, or its read failed). */
  unread?: ComponentChildren;
}

// The switches' saves and the adds, of every list: each outcome is about its row or its list.
const toggling = action();
const adding = action();

export function EntryList(props: EntryListProps) {
  addStyle("entry-list", CSS);
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<string>("listed");
  const rows = shownRows(props.rows, search, sort);
  const rowId = (key: string) => props.id + "-row-" + key;
  async function open(key: string | null) {
    if (props.opened.value === key) key = null;
    if (!(await mayLeave())) return;
    props.opened.value = key;
  }
  if (props.unread) return <>{props.unread}</>;
  return (
    <div class="entry-list" id={props.id + "-list"}>
      {props.rows.length > 1 ? (
        <div class="entry-tools">
          <label class="block">Search
            <input type="search" id={props.id + "-search"} value={search} placeholder={"Find a " + props.noun}
              onInput={(e) => setSearch(e.currentTarget.value)} /></label>
          <label class="block">Sort by
            <select id={props.id + "-sort"} value={sort} onChange={(e) => setSort(e.currentTarget.value)}>
              {SORTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
            </select></label>
        </div>
      ) : null}
      {props.rows.length === 0 && !props.draft ? <p class="detail" id={props.id + "-empty"}>{props.empty}</p> : null}
      {props.rows.length > 0 && rows.length === 0 ? <p class="detail" id={props.id + "-none-found"}>No {props.noun} matches “{search}”.</p> : null}
      <ul class="plain entries" id={props.id + "-rows"}>
        {/* One array of keyed rows: the new entry's row becomes its saved row, its form kept. */}
        {[...rows.map((r) => {
          const opened = props.opened.value === r.key;
          return (
            <li key={r.key} class={opened ? "entry open" : "entry"} id={rowId(r.key)} data-key={r.key}>
              <div class="entry-row">
                {r.on !== undefined && props.toggle ? (
                  <label class="switch" title={r.on ? "On: click to turn it off" : "Off: click to turn it on"}>
                    <input type="checkbox" role="switch" id={rowId(r.key) + "-on"} checked={r.on} disabled={toggling.busy.value}
                      aria-label={(r.on ? "Turn off " : "Turn on ") + r.name}
                      onChange={(e) => {
                        const on = e.currentTarget.checked;
                        // The row shows what is saved until the save answers.
                        e.currentTarget.checked = !on;
                        void toggling.run(() => props.toggle!(r.key, on), () => r.name + (on ? " is on." : " is off."), rowId(r.key));
                      }} />
                  </label>
                ) : null}
                <button type="button" class="entry-open" id={rowId(r.key) + "-open"} aria-expanded={opened}
                  onClick={() => void open(r.key)}>
                  <span class="entry-name">{r.name}</span>
                  {r.on === false ? <span class="entry-off">off</span> : null}
                  {r.detail ? <span class="entry-detail">{r.detail}</span> : null}
                  {r.who ? <span class="entry-who" title="Who may use it">{r.who}</span> : null}
                  {r.cooldowns ? <span class="entry-cooldowns" title="Cooldowns">{r.cooldowns}</span> : null}
                  {r.aliases && r.aliases.length ? <span class="entry-aliases" title="Also answers to">{r.aliases.join(", ")}</span> : null}
                </button>
              </div>
              <Outcome of={toggling} about={rowId(r.key)} id={rowId(r.key) + "-outcome"} />
              {opened ? <div class="entry-form">{props.form(r.key)}</div> : null}
            </li>
          );
        }),
        props.draft ? (
          <li key={props.draft.key} class="entry open new" id={props.id + "-row-new"}>
            <div class="entry-row"><span class="entry-name">{props.draft.title}</span></div>
            <Outcome of={toggling} about={props.id + "-row-new"} />
            <div class="entry-form">{props.draft.form}</div>
          </li>
        ) : null]}
      </ul>
      {props.add ? (
        <p class="actions">
          <button type="button" id={props.id + "-add"} disabled={adding.busy.value} onClick={async () => {
            if (!(await mayLeave())) return;
            void adding.run(async () => {
              const key = await props.add!.run();
              if (key !== null) props.opened.value = key;
            }, undefined, props.id);
          }}>{props.add.label}</button>
        </p>
      ) : null}
      <Outcome of={adding} about={props.id} id={props.id + "-add-outcome"} />
    </div>
  );
}

/** A cooldown pair in words: "30 s, 10 s a viewer". */
export function cooldownWords(all: unknown, perViewer?: unknown): string {
  const parts: string[] = [];
  if (typeof all === "number" && all > 0) parts.push(all + " s");
  if (typeof perViewer === "number" && perViewer > 0) parts.push(perViewer + " s a viewer");
  return parts.length ? parts.join(", ") : "no cooldown";
}

/** Who may use a command, in words. */
export const PERMISSION_WORDS: Record<string, string> = {
  everyone: "Everyone", subscriber: "Subscribers", vip: "VIPs", moderator: "Moderators", broadcaster: "Only you",
};

const CSS = `
.entry-list .entry-tools { display: flex; flex-wrap: wrap; gap: 8px 14px; align-items: end; margin: 6px 0; }
.entry-list .entry-tools label.block { flex: 1 1 160px; min-width: 0; }
.entry-list .entry-tools input, .entry-list .entry-tools select { width: 100%; box-sizing: border-box; }
.entry-list ul.entries { margin: 6px 0 0; }
.entry-list li.entry { border-top: 1px solid var(--raised); }
.entry-list li.entry.open { background: rgba(255, 255, 255, 0.02); }
.entry-list li.entry.new { border-top-color: var(--accent); }
.entry-list li.entry.new .entry-row { color: var(--accent); min-height: 30px; }
.entry-list .entry-row { display: flex; align-items: center; gap: 10px; min-height: 36px; }
.entry-list .entry-row label.switch { margin: 0; flex: none; }
.entry-list .entry-open { flex: 1 1 auto; min-width: 0; display: flex; flex-wrap: wrap; align-items: baseline; gap: 2px 12px;
  text-align: left; background: none; border: none; padding: 6px 4px; color: inherit; cursor: pointer; }
.entry-list .entry-open:hover .entry-name { text-decoration: underline; }
.entry-list .entry-name { color: var(--heading); overflow-wrap: anywhere; }
.entry-list .entry-off, .entry-list .entry-detail, .entry-list .entry-who, .entry-list .entry-cooldowns,
.entry-list .entry-aliases { color: var(--muted); font-size: 13px; }
.entry-list .entry-off { text-transform: uppercase; letter-spacing: 0.04em; }
.entry-list .entry-form { padding: 4px 0 12px 12px; border-left: 2px solid var(--line); margin-left: 4px; }
.entry-list li.entry > .outcome:empty { display: none; }
`;
