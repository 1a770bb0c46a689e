// The page of a scouting window (the strip, the dossier): the shared marks
// and its own look, the live roster followed, its view drawn.
import { render, type FunctionComponent } from "preact";
import { addStyle } from "../../ui/style";
import { startRoster } from "./roster";
import { addScoutStyle } from "./style";

export function startScoutWindowPage(name: string, css: string, View: FunctionComponent): HTMLElement {
  addScoutStyle();
  addStyle(name, css);
  document.body.classList.add(name + "-window");
  startRoster();
  const root = document.body.appendChild(document.createElement("div"));
  render(<View />, root);
  return root;
}
