// The obs-websocket connection the OBS and Lenses areas act through: host
// and port as stored, and the stored password held here for the calls but
// never put into a field. A password the user types replaces it when saved.
import { signal } from "@preact/signals";
import { invoke } from "../../bridge";
import { resource } from "../../ui/resource";

export type { ObsWsSettings } from "../../commands";

/** The OBS server of a command's "args". */
export type ObsLogin = { host: string; port: number; password: string | null };

export const host = signal("127.0.0.1");
export const port = signal("4455");
/** What the user typed in the password field; empty keeps the stored one. */
export const typedPassword = signal("");
export const hasStoredPassword = signal(false);
export const saved = signal(false);
let storedPassword = "";
let loading: Promise<void> | null = null;

/** Reads the stored connection; the calls made meanwhile wait for it. */
export function loadConnection(): Promise<void> {
  loading = readStored();
  return loading;
}

/** The read of the stored connection: its failure for the views, with a retry. */
export const storedRead = resource<boolean>(async () => {
  const s = await invoke("obs_get_ws_settings");
  host.value = s.host;
  port.value = String(s.port);
  storedPassword = s.password;
  hasStoredPassword.value = s.password !== "";
  saved.value = s.saved;
  return s.saved;
}, { eager: false });

function readStored(): Promise<void> {
  return storedRead.load();
}

/** The port as typed, or a failure text the user can act on. */
export function portNumber(): number {
  const text = port.value.trim();
  const n = Number(text);
  if (!/^[0-9]+$/.test(text) || n > 65535) throw new Error("The port must be a whole number from 0 to 65535.");
  return n;
}

/** The password a call uses: the typed one, else the stored one. */
function password(): string {
  return typedPassword.value !== "" ? typedPassword.value : storedPassword;
}

/** The server as the fields say, for the scene, takeover and lens commands. */
export async function login(): Promise<ObsLogin> {
  await (loading ?? loadConnection());
  const p = password();
  return { host: host.value.trim(), port: portNumber(), password: p === "" ? null : p };
}

/** Saves host, port and password (the typed one, else the stored one, or none when `clear`). */
export async function saveConnection(clear = false): Promise<void> {
  const p = clear ? "" : password();
  await invoke("obs_set_ws_settings", { host: host.value.trim(), port: portNumber(), password: p });
  storedPassword = p;
  typedPassword.value = "";
  hasStoredPassword.value = p !== "";
  saved.value = true;
}
