// The one way views reach the program: the shell's invoke and listen, typed
// by commands.ts and events.ts. Views never call window.qivo themselves.
import type { AllCommandArgs, AnswerOf, CommandName } from "./commands";
import { isCommandName } from "./commands";
import { CommandError } from "./errors";
import type { PayloadOf } from "./events";

interface ShellShortcuts {
  register(shortcut: string): Promise<unknown>;
  unregisterAll(): Promise<unknown>;
  onPress(callback: (shortcut: string) => void): () => void;
}

interface ShellBridge {
  readonly label: string;
  invoke(name: string, args?: unknown): Promise<unknown>;
  emit(event: string, payload?: unknown): void;
  listen(event: string, callback: (payload: unknown) => void): () => void;
  readonly shortcuts?: ShellShortcuts;
}

declare global {
  interface Window {
    qivo?: ShellBridge;
  }
}

const shell: ShellBridge | null = typeof window !== "undefined" && window.qivo ? window.qivo : null;

/** Whether the page runs inside the program (not in a plain browser). */
export const connected = shell !== null;
/** The label of the window this page is shown in. */
export const windowLabel: string = shell ? shell.label : "main";
export const shortcuts: ShellShortcuts | null = shell && shell.shortcuts ? shell.shortcuts : null;

type ArgsParam<K extends CommandName> = Record<string, never> extends AllCommandArgs[K]
  ? [args?: AllCommandArgs[K]]
  : [args: AllCommandArgs[K]];

/** Calls a command; fails with a CommandError holding the program's text. */
export async function invoke<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<AnswerOf<K>> {
  if (!shell) throw new CommandError(name, "no bridge to the program");
  try {
    return (await shell.invoke(name, args[0] ?? {})) as AnswerOf<K>;
  } catch (e) {
    throw new CommandError(name, e);
  }
}

/**
 * Calls a command named by stored data (a deck button's action): only a name
 * the program has is sent.
 */
export async function invokeNamed(name: string, args: Record<string, unknown>): Promise<unknown> {
  if (!isCommandName(name)) throw new CommandError(name, "Command " + name + " not found");
  if (!shell) throw new CommandError(name, "no bridge to the program");
  try {
    return await shell.invoke(name, args);
  } catch (e) {
    throw new CommandError(name, e);
  }
}

/** Listens to one of the program's events; returns the way to stop. */
export function listen<E extends string>(event: E, callback: (payload: PayloadOf<E>) => void): () => void {
  if (!shell) return () => {};
  return shell.listen(event, (payload) => callback(payload as PayloadOf<E>));
}

/** Sends an event to the program's own handlers. */
export function emit(event: string, payload: unknown): void {
  if (shell) shell.emit(event, payload);
}
