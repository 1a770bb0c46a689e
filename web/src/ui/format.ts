// Formatting of times and sizes for the views.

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

const two = (n: number) => String(n).padStart(2, "0");

/** A Unix time in seconds as "2026-12-19 16:05:09" in local time; "–" when absent. */
export function formatUnixSeconds(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "–";
  const d = new Date(seconds * 1000);
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " + two(d.getHours()) + ":" +
    two(d.getMinutes()) + ":" + two(d.getSeconds());
}

/** A count with its noun: "1 file", "3 files". */
export function plural(n: number, one: string, many: string = one + "s"): string {
  return n + " " + (n === 1 ? one : many);
}
