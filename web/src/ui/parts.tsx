// The few shared pieces of the views.
import type { ComponentChildren } from "preact";
import type { Action } from "./action";

export function Section(props: { title: string; id?: string; children: ComponentChildren; wide?: boolean }) {
  return (
    <section class={props.wide ? "card wide" : "card"} id={props.id} aria-label={props.title}>
      <h2>{props.title}</h2>
      {props.children}
    </section>
  );
}

/** The outcome of an action: its failure text as it stands, or its message. */
export function Outcome(props: { of: Action; id?: string }) {
  const text = props.of.message.value;
  return (
    <p id={props.id} class={props.of.failed.value ? "outcome failed" : "outcome"} role="status" aria-live="polite">
      {text}
    </p>
  );
}

export type BadgeTone = "good" | "warn" | "bad" | "idle";

export function Badge(props: { tone: BadgeTone; children: ComponentChildren; id?: string }) {
  return <span id={props.id} class={"badge " + props.tone}>{props.children}</span>;
}

export function Facts(props: { rows: [string, ComponentChildren][] }) {
  return (
    <dl>
      {props.rows.map(([name, value]) => [<dt key={name + ":t"}>{name}</dt>, <dd key={name + ":d"}>{value}</dd>])}
    </dl>
  );
}

/** Asks before a step that cannot be undone. */
export function confirmed(question: string): boolean {
  return window.confirm(question);
}

/** Long work's progress: a bar and what is being done. */
export function Progress(props: { value: number; max: number; text: string; id?: string }) {
  return (
    <div class="progress" id={props.id} role="status" aria-live="polite">
      <progress value={props.value} max={props.max} />
      <span>{props.text}</span>
    </div>
  );
}
