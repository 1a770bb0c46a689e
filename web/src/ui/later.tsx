// A part of a view that its first look does without (a chart, a form or a
// table further down): drawn once the view is on the screen, so that
// opening the view waits only for what it shows first. Until then the part
// keeps a place of about its height, so nothing below it jumps.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";

export function Later(props: { children: ComponentChildren; height: number }) {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    // The effect runs once the view's first frame is painted; the part comes
    // in a frame of its own after it.
    let timer = 0;
    const frame = requestAnimationFrame(() => { timer = window.setTimeout(() => setDrawn(true), 0); });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return drawn ? <>{props.children}</> : <div class="later" aria-busy="true" style={{ minHeight: props.height + "px" }} />;
}
