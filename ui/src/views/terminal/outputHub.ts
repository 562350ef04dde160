// One page-wide subscription to "terminal-output" and "terminal-exit". Output of a
// session is kept until its tab claims it, so what the shell prints before the spawn
// answer arrives (its first prompt) is shown, and background tabs keep receiving theirs.
//
// The host holds a session's reader back while too much of its output is unshown, so
// every chunk is acknowledged once it has been taken in: after its widget has written
// it, or when it is dropped unclaimed. One acknowledgement per session is on its way
// at a time; what is shown meanwhile goes together in the next.

import { dispatcher } from "../../dispatcher";

/** Writes one chunk and calls `done` once the widget has taken it in. */
export type Writer = (data: string, done: () => void) => void;
/** Told once that the session's shell has ended, after its last output. */
export type ExitListener = (exitCode: number) => void;
type Ack = (sessionId: string, chars: number) => Promise<void>;

/** Unclaimed output kept per session; beyond this the oldest text is dropped. */
export const MAX_PENDING_CHARS = 1 << 20;
/** Sessions remembered as ended, so their late chunks are dropped, not kept. */
const MAX_ENDED = 256;

export class TerminalOutputHub {
  private writers = new Map<string, { write: Writer; exit: ExitListener | null }>();
  private pending = new Map<string, string[]>();
  private pendingSize = new Map<string, number>();
  /** Exit codes of ended shells, told again to a tab that claims the session later. */
  private exitCodes = new Map<string, number>();
  private ended: string[] = [];
  private subscribed: Promise<void> | null = null;
  private unsentAcks = new Map<string, number>();
  private acking = new Set<string>();

  constructor(private readonly sendAck: Ack = (id, chars) => dispatcher.ackTerminalOutput(id, chars)) {}

  /** Subscribes once; every later call waits for the same subscription. */
  ensureSubscribed(): Promise<void> {
    if (!this.subscribed) {
      this.subscribed = Promise.all([
        dispatcher.listenTerminalOutput((payload) => this.deliver(payload)),
        dispatcher.listenTerminalExit((payload) => this.deliverExit(payload)),
      ]).then(
        () => undefined,
        (e) => {
          this.subscribed = null;
          throw e;
        },
      );
    }
    return this.subscribed;
  }

  deliver(payload: unknown): void {
    if (!payload || typeof payload !== "object") return;
    const { sessionId, data } = payload as { sessionId?: unknown; data?: unknown };
    if (typeof sessionId !== "string" || typeof data !== "string" || data === "") return;
    const target = this.writers.get(sessionId);
    if (target) {
      target.write(data, () => this.ack(sessionId, data.length));
      return;
    }
    if (this.ended.includes(sessionId)) return;
    const list = this.pending.get(sessionId) ?? [];
    let size = (this.pendingSize.get(sessionId) ?? 0) + data.length;
    list.push(data);
    let dropped = 0;
    while (size > MAX_PENDING_CHARS && list.length > 1) {
      const gone = list.shift()!.length;
      size -= gone;
      dropped += gone;
    }
    this.pending.set(sessionId, list);
    this.pendingSize.set(sessionId, size);
    // Dropped text will never be shown: the host need not wait for it.
    if (dropped > 0) this.ack(sessionId, dropped);
  }

  deliverExit(payload: unknown): void {
    if (!payload || typeof payload !== "object") return;
    const { sessionId, exitCode } = payload as { sessionId?: unknown; exitCode?: unknown };
    if (typeof sessionId !== "string" || typeof exitCode !== "number") return;
    if (this.ended.includes(sessionId)) return;
    this.exitCodes.set(sessionId, exitCode);
    this.writers.get(sessionId)?.exit?.(exitCode);
  }

  /**
   * Routes a session's output to `writer` and its end to `onExit`, starting with
   * what arrived before.
   */
  claim(sessionId: string, writer: Writer, onExit: ExitListener | null = null): () => void {
    const held = this.pending.get(sessionId);
    const exitCode = this.exitCodes.get(sessionId);
    this.pending.delete(sessionId);
    this.pendingSize.delete(sessionId);
    const target = { write: writer, exit: onExit };
    if (held && held.length > 0) {
      const data = held.join("");
      writer(data, () => this.ack(sessionId, data.length));
    }
    if (exitCode !== undefined) onExit?.(exitCode);
    this.writers.set(sessionId, target);
    return () => {
      if (this.writers.get(sessionId) === target) this.writers.delete(sessionId);
    };
  }

  /** Forgets a session for good: its writer, its kept output and any later chunk. */
  end(sessionId: string): void {
    this.writers.delete(sessionId);
    this.pending.delete(sessionId);
    this.pendingSize.delete(sessionId);
    this.exitCodes.delete(sessionId);
    this.unsentAcks.delete(sessionId);
    this.ended.push(sessionId);
    if (this.ended.length > MAX_ENDED) this.ended.shift();
  }

  pendingCount(): number {
    return this.pending.size;
  }

  private ack(sessionId: string, chars: number): void {
    if (this.ended.includes(sessionId)) return;
    this.unsentAcks.set(sessionId, (this.unsentAcks.get(sessionId) ?? 0) + chars);
    if (!this.acking.has(sessionId)) this.sendAcks(sessionId);
  }

  private sendAcks(sessionId: string): void {
    const chars = this.unsentAcks.get(sessionId) ?? 0;
    this.unsentAcks.delete(sessionId);
    if (chars <= 0) return;
    this.acking.add(sessionId);
    const next = () => {
      this.acking.delete(sessionId);
      if (this.unsentAcks.has(sessionId)) this.sendAcks(sessionId);
    };
    this.sendAck(sessionId, chars).then(next, next);
  }
}
