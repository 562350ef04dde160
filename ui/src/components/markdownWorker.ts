// Reads Markdown in a worker, one job at a time: a long document is cut into its
// parts there, and each part parsed as it is drawn. A part that takes too long is
// given up: the worker is ended (a parser deep in a hostile document does not stop
// on its own) and a new one takes the next part. The answers are kept for the
// parts last drawn, so a document shown again draws at once. Where the page has no
// workers (the unit tests' document), parts are parsed in place.

import { useEffect, useMemo, useState, startTransition } from "react";
import { parseMarkdownPart, type ParsedPart } from "./markdownParse";
import { documentParts, MARKDOWN_PART_SIZE, type Part } from "./markdownParts";
import type { ParseAnswer, ParseKind, ParseRequest } from "./markdownParse.worker";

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
type Result = PartResult | { parts: Part[] };

interface Job {
  id: number;
  kind: ParseKind;
  text: string;
  waiting: Set<(result: Result) => void>;
}

const kept = new Map<string, Result>();
const jobs = new Map<string, Job>();
const queue: Job[] = [];
let worker: Worker | null = null;
let ready = false;
let current: Job | null = null;
let deadline: ReturnType<typeof setTimeout> | undefined;
let nextId = 1;

const keyOf = (kind: ParseKind, text: string) => kind + ":" + text;

function keep(key: string, result: Result) {
  kept.delete(key);
  kept.set(key, result);
  if (kept.size > KEPT) kept.delete(kept.keys().next().value!);
}

function finish(job: Job, result: Result, endWorker: boolean) {
  clearTimeout(deadline);
  current = null;
  if (endWorker) {
    worker?.terminate();
    worker = null;
  }
  const key = keyOf(job.kind, job.text);
  jobs.delete(key);
  keep(key, result);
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
      finish(current, result as Result, false);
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
  worker.postMessage({ id: job.id, kind: job.kind, text: job.text } satisfies ParseRequest);
  deadline = setTimeout(() => finish(job, { plain: "slow" }, true), PARSE_DEADLINE_MS + (ready ? 0 : START_ALLOWANCE_MS));
}

/**
 * The answer for `text` when it is at hand: kept, or read in place when `inPlace`
 * or where there are no workers.
 */
function answerNow(kind: ParseKind, text: string, inPlace = false): Result | null {
  const key = keyOf(kind, text);
  const known = kept.get(key);
  if (known) return known;
  if (!inPlace && typeof Worker !== "undefined") return null;
  let result: Result;
  try {
    result = kind === "parts" ? { parts: documentParts(text) } : parseMarkdownPart(text);
  } catch {
    result = { plain: "failed" };
  }
  keep(key, result);
  return result;
}

/** Asks the worker for `text` read as `kind` and calls `done` with the answer; the result stops waiting. */
function request(kind: ParseKind, text: string, done: (result: Result) => void): () => void {
  const key = keyOf(kind, text);
  let job = jobs.get(key);
  if (!job) {
    job = { id: nextId++, kind, text, waiting: new Set() };
    jobs.set(key, job);
    queue.push(job);
  }
  const waiting = job.waiting;
  waiting.add(done);
  next();
  // A job no longer wanted is dropped; one under way ends its worker, so that the
  // next document is not held up behind a part of the last that takes long.
  return () => {
    waiting.delete(done);
    if (waiting.size > 0 || jobs.get(key) !== job) return;
    jobs.delete(key);
    const at = queue.indexOf(job);
    if (at >= 0) queue.splice(at, 1);
    if (job === current) {
      clearTimeout(deadline);
      current = null;
      worker?.terminate();
      worker = null;
      next();
    }
  };
}

/** The answer for `text` read as `kind`, or null while the worker reads it. */
function useAnswer(kind: ParseKind, text: string, inPlace: boolean): Result | null {
  const [answer, setAnswer] = useState<{ text: string; result: Result } | null>(null);
  const now = answer?.text === text ? answer.result : answerNow(kind, text, inPlace);
  const pending = now === null;
  useEffect(() => {
    if (!pending) return;
    // Drawn as a transition: a long part is drawn in slices between which the
    // window answers.
    return request(kind, text, (result) => startTransition(() => setAnswer({ text, result })));
  }, [kind, text, pending]);
  return now;
}

/** The parsed part of `text`, or null while it is being parsed. */
export function useParsedPart(text: string): PartResult | null {
  return useAnswer("tree", text, false) as PartResult | null;
}

/**
 * The parts of the document `text`, or null while the worker cuts it. A short
 * document (a comment, most READMEs) is cut at once, in place.
 */
export function useDocumentParts(text: string): Part[] | null {
  const answer = useAnswer("parts", text, text.length <= MARKDOWN_PART_SIZE);
  return useMemo(() => {
    if (!answer) return null;
    // A document the worker could not cut in time is one part of text.
    return "parts" in answer ? answer.parts : [{ text, plain: "plain" in answer ? answer.plain : "failed" }];
  }, [answer, text]);
}
