// A stand-in for the desktop shell's injected bridge: records every call, answers by
// command name, and emits events to the page's listeners.

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeHost {
  calls: Array<{ name: string; args: Record<string, unknown> }>;
  /** Answers by host name ("git_status", "shell.dialog_ask"); a function gets the args. */
  on(name: string, answer: (args: Record<string, unknown>) => unknown): FakeHost;
  on(name: string, answer: unknown): FakeHost;
  /** Rejects the command with the given value (the host's plain error text). */
  fail(name: string, failure: unknown): FakeHost;
  emit(event: string, payload: unknown): void;
  names(): string[];
  callsOf(name: string): Array<Record<string, unknown>>;
  listeners: Map<string, Set<(payload: unknown) => void>>;
}

export function installFakeHost(): FakeHost {
  const answers = new Map<string, { ok: boolean; value: Answer }>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host: FakeHost = {
    calls: [],
    listeners,
    on(name: string, answer: Answer) {
      answers.set(name, { ok: true, value: answer });
      return host;
    },
    fail(name, failure) {
      answers.set(name, { ok: false, value: failure });
      return host;
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h(payload);
    },
    names: () => host.calls.map((c) => c.name),
    callsOf: (name) => host.calls.filter((c) => c.name === name).map((c) => c.args),
  };
  window.__DRAVELO__ = Object.freeze({
    invoke(name: string, args: object) {
      const a = { ...(args as Record<string, unknown>) };
      host.calls.push({ name, args: a });
      const answer = answers.get(name);
      if (!answer) return Promise.reject(`Command ${name} not found`);
      const value = typeof answer.value === "function" ? (answer.value as (x: unknown) => unknown)(a) : answer.value;
      return answer.ok ? Promise.resolve(value) : Promise.reject(value);
    },
    listen(event: string, handler: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(handler);
      });
    },
  });
  window.__DRAVELO_SHELL__ = true;
  return host;
}

/** Lets every already-settled promise chain run. */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
