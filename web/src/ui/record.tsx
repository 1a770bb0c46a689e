// A record whose members the program does not fix (what an outside service
// sends, such as the hub's statistics), shown as words: each member's name
// as a label ("viewersOnPage" → "Viewers on page"), numbers, times and
// yes/no as the locale writes them, nested records as their own list.
// Never raw JSON.
import type { ComponentChildren } from "preact";
import type { Json } from "../commands";
import { formatDateTime, formatNumber, plural } from "./format";
import { Facts } from "./parts";

/** A member's name as a label: "viewersOnPage" and "wallets_linked" → "Viewers on page", "Wallets linked". */
export function memberLabel(key: string): string {
  const words = key
    .replace(/[_-]+/g, " ")
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2")
    .trim()
    .split(/\s+/)
    .map((w, i) => (/^[A-Z0-9]+$/.test(w) && w.length > 1 ? w : i === 0 ? w.charAt(0).toUpperCase() + w.slice(1).toLowerCase() : w.toLowerCase()));
  return words.join(" ") || key;
}

// A member that holds a time: "…At", "…Ts", "…Time", "since", "until".
const TIME_KEY = /(At|Ts|Time|Ms|^ts|^since|^until|^updated|^created)$/;

/** One member's value in words. */
export function memberValue(key: string, value: Json): ComponentChildren {
  if (value === null || value === undefined) return "–";
  if (typeof value === "boolean") return value ? "Yes" : "No";
  if (typeof value === "number") {
    if (TIME_KEY.test(key) && value > 1e8) return formatDateTime(value > 1e11 ? value / 1000 : value);
    return formatNumber(value);
  }
  if (typeof value === "string") return value === "" ? "–" : value;
  if (Array.isArray(value)) {
    if (value.length === 0) return "None";
    if (value.every((v) => typeof v !== "object" || v === null)) return value.map((v) => memberValue(key, v)).join(", ");
    return plural(value.length, "entry", "entries");
  }
  return <RecordFacts value={value} />;
}

/** A record's members as labelled facts, each value marked with its member's name (data-key). */
export function RecordFacts(props: { value: { [key: string]: Json } }) {
  const rows: [string, ComponentChildren][] = Object.entries(props.value).map(([k, v]) => [
    memberLabel(k),
    <span data-key={k}>{memberValue(k, v)}</span>,
  ]);
  return <Facts rows={rows} />;
}
