// The tab bar of an area with several views, and the view chosen.
import type { Signal } from "@preact/signals";
import type { FunctionComponent } from "preact";

export interface TabView { id: string; name: string; view: FunctionComponent }

export function Tabs(props: { views: readonly TabView[]; current: Signal<string>; class: string }) {
  const chosen = props.views.find((v) => v.id === props.current.value) || props.views[0]!;
  const View = chosen.view;
  return (
    <div class={props.class}>
      <div class="tabs area-tabs" role="tablist">{props.views.map((v) => (
        <button type="button" role="tab" key={v.id} data-view={v.id} aria-selected={chosen.id === v.id}
          class={chosen.id === v.id ? "current" : ""} onClick={() => (props.current.value = v.id)}>{v.name}</button>
      ))}</div>
      <View />
    </div>
  );
}
