// What a failed command says to the user: the program's own failure text as
// it stands, whatever form the rejection took.

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message || String(error);
  if (error && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  if (error === undefined || error === null) return "The command failed without a reason.";
  return String(error);
}

/** A command's failure, its text being the program's own. */
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, cause: unknown) {
    super(errorText(cause));
    this.name = "CommandError";
    this.command = command;
  }
}
