// The streaming accounts' state for the status bar.
import { signal } from "@preact/signals";
import { invoke, listen } from "../../bridge";
import type { AuthStatus } from "../../commands";

export const accounts = signal<AuthStatus | null>(null);

export function startAccounts(): void {
  listen("streaming:auth_status", (s) => (accounts.value = s));
  invoke("streaming_get_status").then((s) => (accounts.value = s), () => {});
}
