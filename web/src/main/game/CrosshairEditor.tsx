// The crosshair editor of the Play area: every field of the overlay's
// crosshair with a live preview, saved under the settings key "config" (the
// overlay window reads it back), and the import of the game's crosshair
// share code for the chat command.
import { signal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { invoke } from "../../bridge";
import { action } from "../../ui/action";
import { Outcome, Section } from "../../ui/parts";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { CrosshairConfig, defaultCrosshair, drawCrosshair, readCrosshair } from "../../windows/overlay/crosshair";

const draft = signal<CrosshairConfig>(defaultCrosshair());
const code = signal("");
const saving = action();
const importing = action();
// The saved crosshair, read into the draft: the editor is shown only once it
// is read, so a save never overwrites a crosshair that could not be read.
const stored = resource<boolean>(async () => {
  const c = readCrosshair(await invoke("get_active_config"));
  if (c) draft.value = c;
  return true;
}, { eager: false });

type Path = [keyof CrosshairConfig] | [keyof CrosshairConfig, string];

function get(path: Path): unknown {
  const top = draft.value[path[0]] as unknown;
  return path.length === 1 ? top : (top as Record<string, unknown>)[path[1]];
}

function set(path: Path, value: unknown) {
  const next = structuredClone(draft.value);
  const [top, key] = path;
  if (key === undefined) (next as Record<string, unknown>)[top] = value;
  else (next[top] as Record<string, unknown>)[key] = value;
  draft.value = next;
}

function id(path: Path) {
  return "xh-" + path.join("-");
}

function NumberField(props: { path: Path; label: string; min: number; max: number; step: number }) {
  const value = Number(get(props.path));
  return (
    <label class="block">{props.label}
      <input type="number" id={id(props.path)} min={props.min} max={props.max} step={props.step} value={value}
        onInput={(e) => {
          const v = parseFloat((e.target as HTMLInputElement).value);
          if (isFinite(v)) set(props.path, Math.min(props.max, Math.max(props.min, v)));
        }} />
    </label>
  );
}

function Check(props: { path: Path; label: string }) {
  return (
    <label class="check"><input type="checkbox" id={id(props.path)} checked={!!get(props.path)}
      onChange={(e) => set(props.path, (e.target as HTMLInputElement).checked)} /> {props.label}</label>
  );
}

function Colour(props: { path: Path; label: string }) {
  return (
    <label class="block">{props.label}
      <input type="color" id={id(props.path)} value={String(get(props.path))}
        onInput={(e) => set(props.path, (e.target as HTMLInputElement).value)} />
    </label>
  );
}

function Lines(props: { group: "innerLines" | "outerLines"; title: string }) {
  const g = props.group;
  return (
    <fieldset>
      <legend>{props.title}</legend>
      <Check path={[g, "enabled"]} label="Shown" />
      <NumberField path={[g, "length"]} label="Length" min={0} max={100} step={1} />
      <NumberField path={[g, "thickness"]} label="Thickness" min={0} max={20} step={0.5} />
      <NumberField path={[g, "gap"]} label="Gap" min={0} max={100} step={1} />
      <NumberField path={[g, "opacity"]} label="Opacity" min={0} max={1} step={0.05} />
    </fieldset>
  );
}

function Preview() {
  const ref = useRef<HTMLCanvasElement>(null);
  const c = draft.value;
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas && canvas.getContext("2d");
    if (!canvas || !ctx) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    // The offset moves it on the screen, not in the preview.
    drawCrosshair(ctx, { ...c, offsetX: 0, offsetY: 0 }, canvas.width / 2, canvas.height / 2);
  }, [c]);
  return <canvas ref={ref} id="xh-preview" width={240} height={160} class="crosshair-preview"
    style="background:linear-gradient(#6b7a5a,#a49478);border-radius:8px" aria-label="Crosshair preview" />;
}

export function CrosshairEditor() {
  useEffect(() => void stored.load(), []);
  return (
    <Section title="Crosshair" id="crosshair" wide>
      <Loaded of={stored} what="the saved crosshair" id="xh-read">{() => <>
      <Preview />
      <Colour path={["color"]} label="Colour" />
      <NumberField path={["opacity"]} label="Opacity" min={0} max={1} step={0.05} />
      <NumberField path={["scale"]} label="Scale" min={0.1} max={10} step={0.1} />
      <NumberField path={["rotation"]} label="Rotation (degrees)" min={-360} max={360} step={1} />
      <NumberField path={["offsetX"]} label="Offset right" min={-500} max={500} step={1} />
      <NumberField path={["offsetY"]} label="Offset down" min={-500} max={500} step={1} />
      <Check path={["tStyle"]} label="T style (no top line)" />
      <Lines group="innerLines" title="Inner lines" />
      <Lines group="outerLines" title="Outer lines" />
      <fieldset>
        <legend>Dot</legend>
        <Check path={["dot", "enabled"]} label="Shown" />
        <NumberField path={["dot", "size"]} label="Size" min={0} max={40} step={0.5} />
      </fieldset>
      <fieldset>
        <legend>Outline</legend>
        <Check path={["outline", "enabled"]} label="Shown" />
        <NumberField path={["outline", "thickness"]} label="Thickness" min={0} max={10} step={0.5} />
        <Colour path={["outline", "color"]} label="Colour" />
        <NumberField path={["outline", "opacity"]} label="Opacity" min={0} max={1} step={0.05} />
      </fieldset>
      <fieldset>
        <legend>Circle</legend>
        <Check path={["circle", "enabled"]} label="Shown" />
        <NumberField path={["circle", "radius"]} label="Radius" min={0} max={200} step={1} />
        <NumberField path={["circle", "thickness"]} label="Thickness" min={0} max={20} step={0.5} />
      </fieldset>
      <p>
        <button id="xh-save" disabled={saving.busy.value}
          onClick={() => saving.run(async () => {
            await invoke("store_set", { key: "config", value: draft.value });
            await invoke("store_save");
          }, () => "Saved — the overlay draws it now")}>Save crosshair</button>
        <button id="xh-reset" onClick={() => (draft.value = defaultCrosshair())}>Default</button>
      </p>
      <Outcome of={saving} id="xh-save-outcome" />
      <label class="block">Crosshair share code (for the chat command)
        <input type="text" id="xh-code" value={code.value} placeholder="CSGO-xxxxx-xxxxx-xxxxx-xxxxx-xxxxx"
          onInput={(e) => (code.value = (e.target as HTMLInputElement).value)} />
      </label>
      <button id="xh-import" disabled={importing.busy.value}
        onClick={() => importing.run(() => invoke("streaming_set_crosshair_code", { args: { code: code.value.trim() } }),
          () => "Share code saved")}>Save share code</button>
      <Outcome of={importing} id="xh-code-outcome" />
      </>}</Loaded>
    </Section>
  );
}
