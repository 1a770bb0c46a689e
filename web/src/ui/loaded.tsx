// Where a read's value goes: "Loading …" while it is read, its failure with
// "Try again", or the value.
import type { ComponentChildren } from "preact";
import type { Resource } from "./resource";
import { FailureText } from "./failure_text";

export function Loaded<T>(props: {
  of: Resource<T>;
  /** What is read, for the texts: "the leaderboard". */
  what: string;
  id?: string;
  children: (value: T) => ComponentChildren;
}) {
  const r = props.of;
  const state = r.state.value;
  const value = r.value.value;
  if (state === "failed") {
    return (
      <div class="loaded failed" id={props.id} data-state="failed">
        <p class="muted">Qivo could not read {props.what}.</p>
        <FailureText error={r.error.value} retry={() => void r.reload()} />
      </div>
    );
  }
  if (value === undefined) {
    return <p class="loaded loading muted" id={props.id} data-state="loading" role="status">Loading {props.what} …</p>;
  }
  return <div class="loaded" id={props.id} data-state={state}>{props.children(value)}</div>;
}

/**
 * Only the failure of a read whose value a view shows in several places (a
 * store's state): nothing while it is read or once it was, its failure with
 * "Try again" when it failed.
 */
export function ReadFailure<T>(props: { of: Resource<T>; what: string; id?: string }) {
  const r = props.of;
  if (r.state.value !== "failed") return null;
  return (
    <div class="loaded failed" id={props.id} data-state="failed">
      <p class="muted">Qivo could not read {props.what}.</p>
      <FailureText error={r.error.value} retry={() => void r.reload()} />
    </div>
  );
}
