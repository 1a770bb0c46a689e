// Takes the user to one setting: its area, its view, and the field itself,
// scrolled into sight and focused; a form left with unsaved changes asks
// first.
import { mayLeave } from "../ui/unsaved";

/** How long the field is looked for: the view may first read what it shows, which takes a while on a busy PC. */
const LOOK_MS = 30_000;

/**
 * Opens `area` (through the address, which the window follows), calls `show` to pick the view, then focuses
 * `fieldId` once the view has drawn it and it takes input. Gives up once the user has gone to another area, or
 * after LOOK_MS.
 */
export async function goToField(area: string, show: () => void, fieldId: string): Promise<void> {
  if (!(await mayLeave())) return;
  if (location.hash !== "#" + area) location.hash = "#" + area;
  show();
  const end = Date.now() + LOOK_MS;
  const look = () => {
    if (location.hash !== "#" + area || Date.now() > end) return;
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
