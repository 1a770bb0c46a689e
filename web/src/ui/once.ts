// A start made once a run: the events a view follows from its first opening
// and the reads it makes then, however often it is opened again.

/** `start` run on the first call only; every later call does nothing. */
export function once(start: () => void): () => void {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    start();
  };
}
