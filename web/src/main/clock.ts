// One tick a second for everything that shows an age, while the window
// shows it (it ticks at once when the window is shown again).
import { signal } from "@preact/signals";
import { everyWhileShown } from "../ui/while_shown";

export const now = signal(performance.now());
everyWhileShown(1000, () => (now.value = performance.now()));
