// The page of a scouting window (the strip, the dossier): the shared marks
// and its own look, the live roster followed, its view drawn; a view that
// throws shows its failure in the window instead of leaving it blank.
import { render, type FunctionComponent } from "preact";
import { ErrorBoundary } from "../../ui/boundary";
import { addStyle } from "../../ui/style";
import { startRoster } from "./roster";
import { addScoutStyle } from "./style";

/** `what` names the window for its failure: "The dossier". */
export function startScoutWindowPage(name: string, what: string, css: string, View: FunctionComponent): HTMLElement {
  addScoutStyle();
  addStyle(name, css);
  document.body.classList.add(name + "-window");
  startRoster();
  const root = document.body.appendChild(document.createElement("div"));
  render(<ErrorBoundary what={what}><View /></ErrorBoundary>, root);
  return root;
}
