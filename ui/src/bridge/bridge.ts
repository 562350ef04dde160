// The two doors between the page and the host: named commands and named events.
// Everything else in the front end reaches the host only through this module.

import { revealBytes } from "../lib/carriedText";
import { commands, events } from "./commands";
import type { ArgsShape, Shape, TypeOf } from "./schema";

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

/** A command as the host names it: "git_branch_list". */
export type HostCommandName = keyof typeof commands;

type Dashed<S extends string> = S extends `${infer A}_${infer B}` ? `${A}-${Dashed<B>}` : S;
type Underscored<S extends string> = S extends `${infer A}-${infer B}` ? `${A}_${Underscored<B>}` : S;

/** A command as the page names it: "git:branch-list" for "git_branch_list". */
export type CommandName = HostCommandName extends infer H ? (H extends `${infer Family}_${infer Rest}` ? `${Family}:${Dashed<Rest>}` : never) : never;

type HostNameOf<N extends CommandName> = N extends `${infer Family}:${infer Rest}`
  ? Extract<`${Family}_${Underscored<Rest>}`, HostCommandName>
  : never;

type ArgsTypeOf<S> = S extends ArgsShape<infer A> ? A : never;

/** The arguments a command takes. */
export type CommandArgs<N extends CommandName> = ArgsTypeOf<(typeof commands)[HostNameOf<N>]["args"]>;
/** The value a command answers. */
export type CommandAnswer<N extends CommandName> = TypeOf<(typeof commands)[HostNameOf<N>]["answer"]>;

export type HostEventName = keyof typeof events;
/** Events the desktop shell raises itself, outside the host's command table. */
export type ShellEventName = "updater-progress";
/** The payload an event carries (the shell's own are read by their listeners). */
export type EventPayload<E extends HostEventName | ShellEventName> = E extends HostEventName
  ? (typeof events)[E] extends Shape<infer T>
    ? T
    : never
  : unknown;

export const HOST_COMMANDS: readonly HostCommandName[] = Object.keys(commands) as HostCommandName[];
export const HOST_EVENTS: readonly HostEventName[] = Object.keys(events) as HostEventName[];

export const DEV_START_HINT = "scripts/run";

export const OUTSIDE_SHELL_MESSAGE = "Dravelo must run inside the desktop app. Start it in development mode with: " + DEV_START_HINT;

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

/** The arguments may be left out when the command needs none of them. */
type ArgsParameter<N extends CommandName> = object extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

/**
 * Calls one host command. Resolves with the command's JSON value; rejects with the
 * host's error text (a plain string) or, outside the desktop shell, with an Error.
 * The name, the arguments and the answer are typed by the command table.
 */
export function invokeCommand<N extends CommandName>(name: N, ...rest: ArgsParameter<N>): Promise<CommandAnswer<N>> {
  if (!isDesktopShell()) {
    return Promise.reject(new Error(OUTSIDE_SHELL_MESSAGE));
  }
  const bridge = window.__DRAVELO__ as ShellBridge;
  const args: object = rest[0] ?? {};
  return bridge.invoke(toHostCommandName(name), withoutUndefined(args)) as Promise<CommandAnswer<N>>;
}

/**
 * Subscribes to one host event. The handler receives the payload alone. Resolves,
 * once the shell has registered the subscription, to an unsubscribe function.
 */
export async function listenEvent<E extends HostEventName | ShellEventName>(
  event: E,
  handler: (payload: EventPayload<E>) => void,
): Promise<() => Promise<void>> {
  if (!isDesktopShell()) throw new Error(OUTSIDE_SHELL_MESSAGE);
  const bridge = window.__DRAVELO__ as ShellBridge;
  const unlisten = await bridge.listen(event, handler as (payload: unknown) => void);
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
  // Git's messages and the host's may name a file whose name is not UTF-8 (see
  // carriedText): its bytes are written out, so it never reads as another name.
  if (failure instanceof Error) return failure.message ? revealBytes(failure.message) : fallback;
  if (typeof failure === "string" && failure.length > 0) return revealBytes(failure);
  return fallback;
}
