// The two doors between the page and the host: named commands and named events.
// Everything else in the front end reaches the host only through this module.

import contract from "./commands.json";

/** The object the desktop shell injects at document start. */
export interface ShellBridge {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __DRAVELO__?: ShellBridge;
    __DRAVELO_SHELL__?: boolean;
  }
}

export type HostEventName = (typeof contract.events)[number];

export const HOST_COMMANDS: readonly string[] = contract.commands;
export const HOST_EVENTS: readonly string[] = contract.events;

export const DEV_START_HINT = "scripts/run";

export const OUTSIDE_SHELL_MESSAGE =
  "Dravelo must run inside the desktop app. Start it in development mode with: " + DEV_START_HINT;

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__DRAVELO_SHELL__ === true && !!window.__DRAVELO__;
}

/** "git:status" → "git_status", "dev:gh-run-watch-stop" → "dev_gh_run_watch_stop". */
export function toHostCommandName(name: string): string {
  return String(name).replace(/[:-]/g, "_");
}

/** Drops keys whose value is undefined so the host sees them as absent; null stays. */
function withoutUndefined(args: object): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args ?? {})) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/**
 * Calls one host command. Resolves with the command's JSON value; rejects with the
 * host's error text (a plain string) or, outside the desktop shell, with an Error.
 */
export function invokeCommand<T = unknown>(name: string, args: object = {}): Promise<T> {
  if (!isDesktopShell()) {
    return Promise.reject(new Error(OUTSIDE_SHELL_MESSAGE));
  }
  const bridge = window.__DRAVELO__ as ShellBridge;
  return bridge.invoke(toHostCommandName(name), withoutUndefined(args)) as Promise<T>;
}

/**
 * Subscribes to one host event. The handler receives the payload alone. Resolves,
 * once the shell has registered the subscription, to an unsubscribe function.
 */
export async function listenEvent(
  event: HostEventName | string,
  handler: (payload: unknown) => void,
): Promise<() => Promise<void>> {
  if (!isDesktopShell()) throw new Error(OUTSIDE_SHELL_MESSAGE);
  const bridge = window.__DRAVELO__ as ShellBridge;
  const unlisten = await bridge.listen(event, handler);
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    await unlisten();
  };
}

/**
 * The text a failed call shows: an Error's message, else a non-empty string
 * rejection, else the caller's fallback.
 */
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error) return failure.message || fallback;
  if (typeof failure === "string" && failure.length > 0) return failure;
  return fallback;
}
