// Names that come from outside (a map's, a player's) as the views show them:
// the characters that steer the text's direction or a terminal are left
// out, and the name is isolated, so that it never turns what follows it
// around. In a list a long name is cut with an ellipsis (the whole of it on
// hover); elsewhere it is shown whole and wraps.

// C0 and C1 controls, the bidirectional marks, embeddings, overrides and isolates.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

/** `text` without the characters that would change how it or its neighbours read. */
export function shownName(text: string | null | undefined): string {
  return (text ?? "").replace(CONTROLS, "");
}

export function Name(props: { text: string | null | undefined; fallback?: string; whole?: boolean; class?: string }) {
  const text = shownName(props.text);
  const shown = text.trim() === "" ? props.fallback ?? "–" : text;
  const cls = "name-text " + (props.whole ? "whole" : "cut") + (props.class ? " " + props.class : "");
  return <bdi class={cls} title={props.whole ? undefined : shown}>{shown}</bdi>;
}
