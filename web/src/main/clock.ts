// One tick a second for everything that shows an age.
import { signal } from "@preact/signals";

export const now = signal(performance.now());
setInterval(() => (now.value = performance.now()), 1000);
