// The terminal pane's host sessions: starting a shell, typed input, sizes, ending a
// session, acknowledging shown output, the one event that carries every session's
// output and the one that says a shell has ended. The pane keeps its widgets itself;
// input, sizes and ends are sent without waiting for an answer, and a failed one is
// dropped (the session has ended by then).

import { invokeCommand, listenEvent } from "../bridge/bridge";

export interface TerminalSpawn {
  cwd: string;
  cols: number;
  rows: number;
  shell: string;
  shellPath: string | undefined;
}

export function spawnTerminalSession(spawn: TerminalSpawn) {
  return invokeCommand("terminal:spawn", {
    cwd: spawn.cwd,
    cols: spawn.cols,
    rows: spawn.rows,
    shell: spawn.shell,
    shellPath: spawn.shellPath,
  });
}

/** Sends typed input; settles when the host has taken it (a failure is dropped). */
export function writeTerminalInput(id: string, data: string): Promise<void> {
  return invokeCommand("terminal:write", { sessionId: id, data }).then(
    () => undefined,
    () => undefined,
  );
}

export function resizeTerminalSession(id: string, cols: number, rows: number): void {
  invokeCommand("terminal:resize", { sessionId: id, cols, rows }).catch(() => undefined);
}

/**
 * Tells the host that `chars` characters (UTF-16 code units) of the session's output
 * have been shown; the host reads on once enough has been. Settles either way.
 */
export function ackTerminalOutput(id: string, chars: number): Promise<void> {
  return invokeCommand("terminal:ack", { sessionId: id, chars }).then(
    () => undefined,
    () => undefined,
  );
}

export function killTerminalSession(id: string): void {
  invokeCommand("terminal:kill", { sessionId: id }).catch(() => undefined);
}

/** Subscribes to "terminal-output"; resolves to the unsubscribe function. */
export function listenTerminalOutput(handler: (payload: unknown) => void) {
  return listenEvent("terminal-output", handler);
}

/** Subscribes to "terminal-exit" (a shell has ended); resolves to the unsubscribe function. */
export function listenTerminalExit(handler: (payload: unknown) => void) {
  return listenEvent("terminal-exit", handler);
}
