// Lifetime statistics from the Steam Web API and the inventory's value.
import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { invoke } from "../../bridge";
import type { InventoryValue, LifetimeStats } from "../../commands";
import { action, nothing } from "../../ui/action";
import { formatMoney } from "../../ui/format";
import { Facts, Outcome, Section } from "../../ui/parts";
import { Loaded } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import { readSteamKeys, type SteamKeys, WHERE_STEAM } from "./steam";

const keys = resource<SteamKeys>(readSteamKeys, { eager: false });
const lifetime = signal<LifetimeStats | null>(null);
const inventory = signal<InventoryValue | null>(null);
const lifetimeLoad = action();
const inventoryLoad = action();

const pct = (v: number | null | undefined) => (v == null ? "–" : v.toFixed(1) + "%");

function Lifetime() {
  const k = keys.value.value;
  const missing = !k ? null : !k.apiKey ? "Steam Web API key" : !k.steamId ? "SteamID64" : null;
  const l = lifetime.value;
  return (
    <Section title="Lifetime statistics" id="lifetime">
      <Loaded of={keys} what="your Steam settings" id="profile-keys">{() => null}</Loaded>
      {missing ? <p class="detail" id="lifetime-missing">Needs your {missing}: add it in {WHERE_STEAM}.</p> : null}
      <p class="actions">
        <button type="button" id="lifetime-load" disabled={!!missing || !k || lifetimeLoad.busy.value}
          onClick={() => lifetimeLoad.run(() => invoke("steam_get_lifetime", { apiKey: k!.apiKey, steamid: k!.steamId }), (v) => { lifetime.value = v; })}>
          {lifetimeLoad.busy.value ? "Loading…" : "Load from Steam"}</button>
      </p>
      <Outcome of={lifetimeLoad} id="lifetime-outcome" />
      {l ? (
        <>
          <Facts rows={[
            ["K / D", l.kills + " / " + l.deaths + " (" + l.kd.toFixed(2) + ")"],
            ["Headshots · accuracy", pct(l.headshotPct) + " · " + pct(l.accuracy)],
            ["Matches", l.matchesWon + " won of " + l.matchesPlayed + " (" + pct(l.winRate) + ")"],
            ["Rounds · MVPs", l.roundsPlayed + " · " + l.mvps],
            ["Hours", l.hours != null ? l.hours.toFixed(0) : "–"],
          ]} />
          <table class="list">
            <thead><tr><th>Weapon</th><th>Kills</th><th>Accuracy</th></tr></thead>
            <tbody>{l.weapons.slice(0, 10).map((w) => (
              <tr key={w.key}><td>{w.label}</td><td>{w.kills}</td><td>{pct(w.accuracy)}</td></tr>))}</tbody>
          </table>
        </>
      ) : null}
    </Section>
  );
}

function Inventory() {
  const k = keys.value.value;
  const missing = k && !k.steamId;
  const v = inventory.value;
  return (
    <Section title="Inventory value" id="inventory">
      {missing ? <p class="detail">Needs your SteamID64: add it in {WHERE_STEAM}.</p> : null}
      <p class="actions">
        <button type="button" id="inventory-load" disabled={!k || !!missing || inventoryLoad.busy.value}
          onClick={() => inventoryLoad.run(() => invoke("inventory_value", { steamId64: k!.steamId }), (r) => {
            inventory.value = r;
            if (r.status === "error") throw new Error("The inventory could not be read from Steam; try again later.");
            return r.status === "private" ? nothing("The inventory is private: make it public on Steam to value it.") : "";
          })}>{inventoryLoad.busy.value ? "Valuing…" : "Value the inventory"}</button>
      </p>
      {inventoryLoad.busy.value ? <progress id="inventory-progress" aria-label="Valuing the inventory" /> : null}
      <Outcome of={inventoryLoad} id="inventory-outcome" />
      {v && v.status === "ok" ? (
        <>
          <Facts rows={[
            ["Value", formatMoney(v.totalUsd, "USD")],
            ["Items", v.pricedCount + " of " + v.itemCount + " priced"],
          ]} />
          {v.pins.length ? <ul class="plain columns">{v.pins.map((p) => <li key={p.name}>{p.name}</li>)}</ul> : null}
        </>
      ) : null}
    </Section>
  );
}

export function ProfileView() {
  useEffect(() => void keys.load(), []);
  return (
    <div class="cards">
      <Lifetime />
      <Inventory />
    </div>
  );
}
