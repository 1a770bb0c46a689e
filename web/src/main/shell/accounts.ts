// The streaming accounts' state for the status bar and the Accounts view:
// read once, then kept by the program's events.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { AuthStatus } from "../../commands";
import { resource } from "../../ui/resource";

export const accounts = signal<AuthStatus | null>(null);

/** The read of the state; its failure is shown by the Accounts view and the status bar. */
export const accountsRead = resource<AuthStatus>(async () => (accounts.value = await invoke("streaming_get_status")),
  { eager: false });

export function startAccounts(): void {
  listen("streaming:auth_status", (s) => {
    accounts.value = s;
    accountsRead.set(s);
  });
  void accountsRead.load();
}
