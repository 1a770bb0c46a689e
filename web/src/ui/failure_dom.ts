// A failure in a page drawn without Preact (the deck window, the served
// pages): the sentence, a "Try again" button when the read can be repeated,
// and the raw text behind "details", as <FailureText> shows it.
import { describeFailure } from "./failure";

export function failureNode(error: unknown, retry?: () => void, lead?: string): HTMLElement {
  const f = describeFailure(error);
  const box = document.createElement("div");
  box.className = "failure";
  box.setAttribute("role", "alert");
  const sentence = box.appendChild(document.createElement("p"));
  sentence.className = "failure-sentence";
  sentence.textContent = (lead ? lead + " " : "") + f.sentence;
  const actions = box.appendChild(document.createElement("div"));
  actions.className = "failure-actions";
  if (retry) {
    const again = actions.appendChild(document.createElement("button"));
    again.type = "button";
    again.className = "retry";
    again.textContent = "Try again";
    again.onclick = retry;
  }
  if (f.details !== f.sentence) {
    const toggle = actions.appendChild(document.createElement("button"));
    toggle.type = "button";
    toggle.className = "link details-toggle";
    toggle.textContent = "details";
    toggle.setAttribute("aria-expanded", "false");
    const pre = box.appendChild(document.createElement("pre"));
    pre.className = "failure-details";
    pre.textContent = f.details;
    pre.hidden = true;
    toggle.onclick = () => {
      pre.hidden = !pre.hidden;
      toggle.textContent = pre.hidden ? "details" : "Hide details";
      toggle.setAttribute("aria-expanded", String(!pre.hidden));
    };
  }
  return box;
}
