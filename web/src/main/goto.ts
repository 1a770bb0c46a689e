// The address of the main window: `#area`, or `#area/tab` for an area's
// view other than its first. The window follows it (shell/App.tsx), each
// area's tab lives in it, and a view takes the user to another area's
// setting through it: its area, its tab, and the field itself, scrolled
// into sight and focused; a form left with unsaved changes asks first.
import { effect, signal, type Signal } from "@preact/signals";
import { mayLeave } from "../ui/unsaved";

/** How long the field is looked for: the view may first read what it shows, which takes a while on a busy PC. */
const LOOK_MS = 30_000;

/** The area and the tab an address names (no tab: the area's first). */
export function readAddress(hash: string = location.hash): { area: string; tab: string | null } {
  const [area = "", tab = ""] = hash.replace(/^#/, "").split("/", 2);
  return { area, tab: tab || null };
}

interface AreaTab { shown: Signal<string>; first: string }
const tabs = new Map<string, AreaTab>();

/** The address of `area` with the tab it shows. */
export function addressOf(area: string): string {
  const t = tabs.get(area);
  return "#" + area + (t && t.shown.value !== t.first ? "/" + t.shown.value : "");
}

/**
 * The tab `area` shows, `first` unless the address names another; while
 * the area is current, the address follows it.
 */
export function areaTab(area: string, first: string): Signal<string> {
  const at = readAddress();
  const shown = signal(at.area === area && at.tab ? at.tab : first);
  tabs.set(area, { shown, first });
  effect(() => {
    const address = addressOf(area);
    if (readAddress().area === area && location.hash !== address) history.replaceState(null, "", address);
  });
  return shown;
}

/** Shows the tab an address names for `area`; whether that is another than it shows. */
export function showTab(area: string, tab: string | null, apply: boolean): boolean {
  const t = tabs.get(area);
  if (!t) return false;
  const wanted = tab ?? t.first;
  if (wanted === t.shown.value) return false;
  if (apply) t.shown.value = wanted;
  return true;
}

/**
 * Opens `area` on `tab` (through the address, which the window follows), then focuses `fieldId` once the view has
 * drawn it and it takes input. Gives up once the user has gone to another area, or after LOOK_MS.
 */
export async function goToField(area: string, tab: string | null, fieldId: string): Promise<void> {
  if (!(await mayLeave())) return;
  showTab(area, tab, true);
  const address = addressOf(area);
  if (location.hash !== address) location.hash = address;
  const end = Date.now() + LOOK_MS;
  const look = () => {
    if (readAddress().area !== area || Date.now() > end) return;
    const el = document.getElementById(fieldId);
    if (el && !(el as HTMLInputElement).disabled) {
      el.scrollIntoView({ block: "center" });
      el.focus();
      if (document.activeElement === el) return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
