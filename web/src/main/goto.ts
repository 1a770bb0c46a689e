// Takes the user to one setting: its area, its view, and the field itself,
// scrolled into sight and focused; a form left with unsaved changes asks
// first.
import { mayLeave } from "../ui/unsaved";

/** Opens `area` (through the address, which the window follows), calls `show` to pick the view, then focuses `fieldId`. */
export async function goToField(area: string, show: () => void, fieldId: string): Promise<void> {
  if (!(await mayLeave())) return;
  if (location.hash !== "#" + area) location.hash = "#" + area;
  show();
  let tries = 0;
  const look = () => {
    const el = document.getElementById(fieldId);
    if (el) {
      el.scrollIntoView({ block: "center" });
      el.focus();
    } else if (tries++ < 30) {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
}
