// Formatting of times, numbers and money for the views: through Intl, in
// the system's locale, so every view writes them alike.

/** "just now", "4 s ago", "2 min 5 s ago", "3 h 12 min ago", "2 d 4 h ago". */
export function formatAge(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "–";
  const s = Math.floor(Math.max(0, ms) / 1000);
  if (s < 1) return "just now";
  if (s < 60) return s + " s ago";
  const m = Math.floor(s / 60);
  if (m < 60) return m + " min " + (s % 60) + " s ago";
  const h = Math.floor(m / 60);
  if (h < 24) return h + " h " + (m % 60) + " min ago";
  const d = Math.floor(h / 24);
  return d + " d " + (h % 24) + " h ago";
}

// --- through Intl, in the system's locale ---------------------------------

/**
 * The system's locale as a language tag Intl takes; the environment's own
 * forms ("en_US.UTF-8") are turned into one, and one Intl refuses ("C",
 * "POSIX") leaves the choice to Intl's default.
 */
export function systemLocale(): string | undefined {
  const given = typeof navigator !== "undefined" ? navigator.language : undefined;
  if (!given || /^(c|posix)([.@_-]|$)/i.test(given)) return undefined;
  try {
    return Intl.getCanonicalLocales(given.replace(/[.@].*$/, "").replace(/_/g, "-"))[0];
  } catch {
    return undefined;
  }
}
const locale = systemLocale();
const dateTime = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" });
const dateOnly = new Intl.DateTimeFormat(locale, { dateStyle: "medium" });
const timeOnly = new Intl.DateTimeFormat(locale, { timeStyle: "short" });
const relative = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
const whole = new Intl.NumberFormat(locale);
const rules = new Intl.PluralRules(locale);

const valid = (n: number | null | undefined): n is number => n !== null && n !== undefined && Number.isFinite(n);

/** A Unix time in seconds as the locale writes a date and time; "–" when absent. */
export function formatDateTime(seconds: number | null | undefined): string {
  return valid(seconds) ? dateTime.format(new Date(seconds * 1000)) : "–";
}
/** A Unix time in seconds as the locale writes a date. */
export function formatDate(seconds: number | null | undefined): string {
  return valid(seconds) ? dateOnly.format(new Date(seconds * 1000)) : "–";
}
/** A Unix time in seconds as the locale writes a time of day. */
export function formatTime(seconds: number | null | undefined): string {
  return valid(seconds) ? timeOnly.format(new Date(seconds * 1000)) : "–";
}
/** How long ago (msAgo > 0) or how far ahead (msAgo < 0): "5 minutes ago", "in 2 hours". */
export function formatRelative(msAgo: number | null | undefined): string {
  if (!valid(msAgo)) return "–";
  const s = -msAgo / 1000;
  const a = Math.abs(s);
  if (a < 45) return relative.format(Math.round(s), "second");
  if (a < 45 * 60) return relative.format(Math.round(s / 60), "minute");
  if (a < 22 * 3600) return relative.format(Math.round(s / 3600), "hour");
  if (a < 26 * 86400) return relative.format(Math.round(s / 86400), "day");
  if (a < 320 * 86400) return relative.format(Math.round(s / (30 * 86400)), "month");
  return relative.format(Math.round(s / (365 * 86400)), "year");
}
/** A number as the locale writes it: "12,345"; "–" when absent. */
export function formatNumber(n: number | null | undefined, fractionDigits?: number): string {
  if (!valid(n)) return "–";
  if (fractionDigits === undefined) return whole.format(n);
  return new Intl.NumberFormat(locale, { minimumFractionDigits: fractionDigits, maximumFractionDigits: fractionDigits })
    .format(n);
}
/** A count with its noun, chosen by the locale's plural rules: "1 file", "3 files", "12,000 files". */
export function plural(n: number, one: string, many: string = one + "s"): string {
  return whole.format(n) + " " + (rules.select(n) === "one" ? one : many);
}
/**
 * The form for one of a name streamers give in the plural ("gems" → "gem",
 * "rubies" → "ruby"); a name that is no plural ("cash", "glass") as it is.
 */
export function singularOf(name: string): string {
  if (/[^aeiou]ies$/i.test(name)) return name.slice(0, -3) + (name.endsWith("IES") ? "Y" : "y");
  if (/[^su]s$/i.test(name)) return name.slice(0, -1);
  return name;
}
/** A name as a heading or a column's title starts it: "gems" → "Gems". */
export function capitalised(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1);
}
/** An amount of money in an ISO currency ("USD"), or of the viewers' currency by its name ("1,200 coins", "1 coin"). */
export function formatMoney(n: number | null | undefined, currency: string): string {
  if (!valid(n)) return "–";
  if (/^[A-Z]{3}$/.test(currency)) {
    try {
      return new Intl.NumberFormat(locale, { style: "currency", currency }).format(n);
    } catch {
      // An unknown code: written as a plain amount with its code below.
    }
  }
  return plural(n, singularOf(currency), currency);
}
/** The locale's plural category of n ("one", "other", …). */
export function pluralCategory(n: number): Intl.LDMLPluralRule {
  return rules.select(n);
}
