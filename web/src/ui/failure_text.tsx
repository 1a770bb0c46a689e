// A failure shown where it happened: the sentence, and the raw text behind
// "details" when it says more.
import { useState } from "preact/hooks";
import { describeFailure } from "./failure";

export function FailureText(props: { error: unknown; id?: string; retry?: () => void }) {
  const f = describeFailure(props.error);
  const [open, setOpen] = useState(false);
  return (
    <div class="failure" id={props.id} role="alert">
      <p class="failure-sentence">{f.sentence}</p>
      <div class="failure-actions">
        {props.retry ? <button type="button" class="retry" onClick={props.retry}>Try again</button> : null}
        {f.details !== f.sentence ? (
          <button type="button" class="link details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? "Hide details" : "details"}
          </button>
        ) : null}
      </div>
      {open && f.details !== f.sentence ? <pre class="failure-details">{f.details}</pre> : null}
    </div>
  );
}
