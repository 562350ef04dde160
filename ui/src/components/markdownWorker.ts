// Parses the parts of Markdown documents in a worker, one part at a time, and
// gives up on a part that takes too long: the worker is ended (a parser deep in a
// hostile document does not stop on its own) and a new one takes the next part.
// The answers are kept for the parts last drawn, so a document shown again draws
// at once. Where the page has no workers (the unit tests' document), parts are
// parsed in place.

import { useEffect, useState, startTransition } from "react";
import { parseMarkdownPart, type ParsedPart } from "./markdownParse";
import type { ParseAnswer, ParseRequest } from "./markdownParse.worker";

/**
 * How long a part may take to parse before it is shown as plain text: a part of
 * the largest size cut takes a few hundred milliseconds on a loaded machine.
 */
export const PARSE_DEADLINE_MS = 2000;
/** What a worker may take to start, on top of the deadline of its first part. */
const START_ALLOWANCE_MS = 3000;
/** The parts whose answers are kept. */
const KEPT = 64;

export type PartResult = ParsedPart | { plain: "slow" | "failed" };

interface Job {
  id: number;
  text: string;
  waiting: Set<(result: PartResult) => void>;
}

const kept = new Map<string, PartResult>();
const jobs = new Map<string, Job>();
const queue: Job[] = [];
let worker: Worker | null = null;
let ready = false;
let current: Job | null = null;
let deadline: ReturnType<typeof setTimeout> | undefined;
let nextId = 1;

function keep(text: string, result: PartResult) {
  kept.delete(text);
  kept.set(text, result);
  if (kept.size > KEPT) kept.delete(kept.keys().next().value!);
}

function finish(job: Job, result: PartResult, endWorker: boolean) {
  clearTimeout(deadline);
  current = null;
  if (endWorker) {
    worker?.terminate();
    worker = null;
  }
  jobs.delete(job.text);
  keep(job.text, result);
  for (const done of job.waiting) done(result);
  next();
}

function startWorker(): Worker {
  const w = new Worker(new URL("./markdownParse.worker.ts", import.meta.url), { type: "module" });
  ready = false;
  w.onmessage = (event: MessageEvent<ParseAnswer>) => {
    if (w !== worker) return;
    const answer = event.data;
    if ("ready" in answer) {
      ready = true;
      return;
    }
    if (current && answer.id === current.id) {
      const result: Partial<typeof answer> = { ...answer };
      delete result.id;
      finish(current, result as PartResult, false);
    }
  };
  // A worker that cannot start, or fails outside a part, fails the part it had.
  w.onerror = (event) => {
    event.preventDefault();
    if (w === worker && current) finish(current, { plain: "failed" }, true);
  };
  return w;
}

function next() {
  if (current) return;
  const job = queue.shift();
  if (!job) return;
  current = job;
  try {
    worker ??= startWorker();
  } catch {
    finish(job, { plain: "failed" }, true);
    return;
  }
  worker.postMessage({ id: job.id, text: job.text } satisfies ParseRequest);
  deadline = setTimeout(() => finish(job, { plain: "slow" }, true), PARSE_DEADLINE_MS + (ready ? 0 : START_ALLOWANCE_MS));
}

/** The answer for `text` when it is at hand: kept, or parsed in place where there are no workers. */
export function parsedPartNow(text: string): PartResult | null {
  const known = kept.get(text);
  if (known) return known;
  if (typeof Worker !== "undefined") return null;
  let result: PartResult;
  try {
    result = parseMarkdownPart(text);
  } catch {
    result = { plain: "failed" };
  }
  keep(text, result);
  return result;
}

/** Parses `text` in the worker and calls `done` with the answer; the result stops waiting. */
export function parsePart(text: string, done: (result: PartResult) => void): () => void {
  let job = jobs.get(text);
  if (!job) {
    job = { id: nextId++, text, waiting: new Set() };
    jobs.set(text, job);
    queue.push(job);
  }
  const waiting = job.waiting;
  waiting.add(done);
  next();
  // A part no longer shown is not parsed, unless it is already under way (it is
  // then kept for when it is shown again).
  return () => {
    waiting.delete(done);
    const at = queue.indexOf(job);
    if (waiting.size === 0 && at >= 0) {
      queue.splice(at, 1);
      jobs.delete(text);
    }
  };
}

/** The parsed part of `text`, or null while it is being parsed. */
export function useParsedPart(text: string): PartResult | null {
  const [answer, setAnswer] = useState<{ text: string; result: PartResult } | null>(null);
  const now = answer?.text === text ? answer.result : parsedPartNow(text);
  const pending = now === null;
  useEffect(() => {
    if (!pending) return;
    // Drawn as a transition: a long part is drawn in slices between which the
    // window answers.
    return parsePart(text, (result) => startTransition(() => setAnswer({ text, result })));
  }, [text, pending]);
  return now;
}
