// The tab bar of an area with several views, and the view chosen: a tablist
// whose tabs control one tabpanel; Left and Right move between the tabs (and
// choose them), Home and End to the ends.
import type { Signal } from "@preact/signals";
import type { FunctionComponent } from "preact";
import { useRef } from "preact/hooks";
import { clearOutcomes } from "./action";
import { mayLeave } from "./unsaved";

export interface TabView { id: string; name: string; view: FunctionComponent }

export function Tabs(props: { views: readonly TabView[]; current: Signal<string>; class: string }) {
  const chosen = props.views.find((v) => v.id === props.current.value) || props.views[0]!;
  const View = chosen.view;
  const bar = useRef<HTMLDivElement>(null);
  const tabId = (id: string) => props.class + "-tab-" + id;
  const panelId = props.class + "-panel";
  // Another tab: the outcomes of the last one's steps are not shown there,
  // and a form left with unsaved changes asks first.
  const choose = async (id: string) => {
    if (id === props.current.value) return;
    if (!(await mayLeave())) return;
    clearOutcomes();
    props.current.value = id;
  };
  function onKey(e: KeyboardEvent) {
    const at = props.views.findIndex((v) => v.id === chosen.id);
    let to = -1;
    if (e.key === "ArrowRight") to = (at + 1) % props.views.length;
    else if (e.key === "ArrowLeft") to = (at - 1 + props.views.length) % props.views.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = props.views.length - 1;
    if (to < 0) return;
    e.preventDefault();
    const next = props.views[to]!;
    void choose(next.id);
    bar.current?.querySelector<HTMLButtonElement>('[data-view="' + next.id + '"]')?.focus();
  }
  return (
    <div class={props.class}>
      <div class="tabs area-tabs" role="tablist" ref={bar} onKeyDown={onKey}>{props.views.map((v) => (
        <button type="button" role="tab" key={v.id} id={tabId(v.id)} data-view={v.id} aria-selected={chosen.id === v.id}
          aria-controls={panelId} tabIndex={chosen.id === v.id ? 0 : -1}
          class={chosen.id === v.id ? "current" : ""} onClick={() => void choose(v.id)}>{v.name}</button>
      ))}</div>
      <div role="tabpanel" id={panelId} aria-labelledby={tabId(chosen.id)} class="tab-panel">
        <View key={chosen.id} />
      </div>
    </div>
  );
}
