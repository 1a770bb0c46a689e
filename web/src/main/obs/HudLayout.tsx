// The HUD's layout on the overlay: the stored "hud" settings (read with
// get_active_hud), edited, saved and pushed to the connected overlay pages.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke } from "../../bridge";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { action } from "../../ui/action";
import { Outcome, Section } from "../../ui/parts";

type Obj = Record<string, unknown>;

export const HUD_ANCHORS: [string, string][] = [["top-left", "Top left"], ["top", "Top"], ["top-right", "Top right"],
  ["bottom-left", "Bottom left"], ["bottom", "Bottom"], ["bottom-right", "Bottom right"]];
export const HUD_PARTS: [string, string][] = [["map", "Map"], ["score", "Score"], ["round", "Round"], ["side", "Side"],
  ["health", "Health"], ["armor", "Armour"], ["money", "Money"], ["kills", "Kills this round"], ["bomb", "Bomb timer"],
  ["feed", "Kill feed"]];

export interface HudSettings { anchor: string; scale: number; show: Record<string, boolean> }

/** The stored value as settings: unknown keys kept, missing ones at their defaults. */
export function readHud(stored: unknown): HudSettings & Obj {
  const base: Obj = stored && typeof stored === "object" && !Array.isArray(stored) ? { ...(stored as Obj) } : {};
  const anchor = HUD_ANCHORS.some(([a]) => a === base["anchor"]) ? (base["anchor"] as string) : "top";
  const scale = typeof base["scale"] === "number" && base["scale"] >= 0.25 && base["scale"] <= 4 ? base["scale"] : 1;
  const storedShow = base["show"] && typeof base["show"] === "object" ? (base["show"] as Obj) : {};
  const show: Record<string, boolean> = {};
  for (const [p] of HUD_PARTS) show[p] = typeof storedShow[p] === "boolean" ? (storedShow[p] as boolean) : true;
  return { ...base, anchor, scale, show };
}

const hud = signal<(HudSettings & Obj) | null>(null);
const hudAction = action();

// The HUD as stored, read into the layout the card edits.
const stored = resource<boolean>(async () => {
  hud.value = readHud(await invoke("get_active_hud"));
  return true;
}, { eager: false });

export function HudLayoutCard() {
  useEffect(() => void stored.load(), []);
  const h = hud.value;
  if (!h || stored.state.value === "failed") {
    return <Section title="HUD on the overlay" id="obs-hud"><Loaded of={stored} what="the HUD settings" id="obs-hud-read">{() => null}</Loaded></Section>;
  }
  const set = (change: Partial<HudSettings>) => (hud.value = { ...h, ...change });
  return (
    <Section title="HUD on the overlay" id="obs-hud">
      <p>Where the live-game HUD sits on the overlay, its size and what it shows.</p>
      <label class="block">Position
        <select id="hud-anchor" value={h.anchor} onChange={(e) => set({ anchor: e.currentTarget.value })}>
          {HUD_ANCHORS.map(([v, name]) => <option key={v} value={v}>{name}</option>)}
        </select>
      </label>
      <label class="block">Size (0.25 to 4)
        <input id="hud-scale" type="number" min={0.25} max={4} step={0.05} value={h.scale}
          onInput={(e) => set({ scale: Number(e.currentTarget.value) })} />
      </label>
      <div class="row">
        {HUD_PARTS.map(([p, name]) => (
          <label class="check" key={p}><input type="checkbox" class="hud-part" data-part={p} checked={h.show[p]}
            onChange={(e) => set({ show: { ...h.show, [p]: e.currentTarget.checked } })} />{name}</label>
        ))}
      </div>
      <p class="actions">
        <button type="button" id="hud-save" disabled={hudAction.busy.value} onClick={() => hudAction.run(async () => {
          if (!(h.scale >= 0.25 && h.scale <= 4)) throw new Error("The size must be from 0.25 to 4.");
          await invoke("store_set", { key: "hud", value: h });
          await invoke("store_save");
          await invoke("obs_push_hud", { data: h });
        }, () => "Saved; the overlay pages show the new layout.")}>Save and show on the overlay</button>
      </p>
      <Outcome of={hudAction} id="hud-outcome" />
    </Section>
  );
}
