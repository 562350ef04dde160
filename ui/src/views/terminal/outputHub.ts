// One page-wide subscription to "terminal-output". Output of a session is kept
// until its tab claims it, so what the shell prints before the spawn answer
// arrives (its first prompt) is shown, and background tabs keep receiving theirs.

import { dispatcher } from "../../dispatcher";

type Writer = (data: string) => void;

/** Unclaimed output kept per session; beyond this the oldest text is dropped. */
export const MAX_PENDING_CHARS = 1 << 20;
/** Sessions remembered as ended, so their late chunks are dropped, not kept. */
const MAX_ENDED = 256;

export class TerminalOutputHub {
  private writers = new Map<string, Writer>();
  private pending = new Map<string, string[]>();
  private pendingSize = new Map<string, number>();
  private ended: string[] = [];
  private subscribed: Promise<void> | null = null;

  /** Subscribes once; every later call waits for the same subscription. */
  ensureSubscribed(): Promise<void> {
    if (!this.subscribed) {
      this.subscribed = dispatcher
        .listenTerminalOutput((payload) => this.deliver(payload))
        .then(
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
    const writer = this.writers.get(sessionId);
    if (writer) {
      writer(data);
      return;
    }
    if (this.ended.includes(sessionId)) return;
    const list = this.pending.get(sessionId) ?? [];
    let size = (this.pendingSize.get(sessionId) ?? 0) + data.length;
    list.push(data);
    while (size > MAX_PENDING_CHARS && list.length > 1) size -= list.shift()!.length;
    this.pending.set(sessionId, list);
    this.pendingSize.set(sessionId, size);
  }

  /** Routes a session's output to `writer`, starting with what arrived before. */
  claim(sessionId: string, writer: Writer): () => void {
    const held = this.pending.get(sessionId);
    this.pending.delete(sessionId);
    this.pendingSize.delete(sessionId);
    if (held && held.length > 0) writer(held.join(""));
    this.writers.set(sessionId, writer);
    return () => {
      if (this.writers.get(sessionId) === writer) this.writers.delete(sessionId);
    };
  }

  /** Forgets a session for good: its writer, its kept output and any later chunk. */
  end(sessionId: string): void {
    this.writers.delete(sessionId);
    this.pending.delete(sessionId);
    this.pendingSize.delete(sessionId);
    this.ended.push(sessionId);
    if (this.ended.length > MAX_ENDED) this.ended.shift();
  }

  pendingCount(): number {
    return this.pending.size;
  }
}
