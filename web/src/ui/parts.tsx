// The few shared pieces of the views.
import type { ComponentChildren } from "preact";
import type { Action } from "./action";
import { FailureText } from "./failure_text";

export function Section(props: { title: string; id?: string; children: ComponentChildren; wide?: boolean }) {
  return (
    <section class={props.wide ? "card wide" : "card"} id={props.id} aria-label={props.title}>
      <h2>{props.title}</h2>
      {props.children}
    </section>
  );
}

/**
 * The outcome of an action where the user acted: done, nothing done or failed,
 * each with its own look. With `about`, it shows only while the action's last
 * outcome was about that thing.
 */
export function Outcome(props: { of: Action; id?: string; about?: string }) {
  const a = props.of;
  // A view that set `failed` and `message` itself shows a failure too.
  const kind = a.failed.value ? "failed" : a.kind.value;
  const shown = props.about === undefined || a.about.value === props.about;
  if (shown && kind === "failed") {
    return (
      <div id={props.id} class="outcome failed" role="status" aria-live="polite">
        <FailureText error={a.error.value ?? a.message.value} />
      </div>
    );
  }
  return (
    <p id={props.id} class={"outcome" + (shown && kind === "nothing" ? " nothing" : "")} role="status" aria-live="polite">
      {shown ? a.message.value : ""}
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

/** Long work's progress: a bar and what is being done. */
export function Progress(props: { value: number; max: number; text: string; id?: string }) {
  return (
    <div class="progress" id={props.id} role="status" aria-live="polite">
      <progress value={props.value} max={props.max} />
      <span>{props.text}</span>
    </div>
  );
}
