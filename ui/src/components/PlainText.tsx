// A text shown as it is, in a <pre>. Laying out half a megabyte of text at once
// holds the window for half a second or more, so a long text is cut into slices
// (at line ends where there are any) drawn as they come into view.

import { useMemo } from "react";
import { LazyBlock } from "./LazyBlock";

/** The characters of one slice (up to twice that, to end at a line end). */
const SLICE = 4 * 1024;
/** The height of a line of the text, for the slices not drawn yet. */
const LINE_HEIGHT = 16;

/** Cuts `text` into slices of about `size` characters, at a line end where one is near. */
export function sliceText(text: string, size = SLICE): string[] {
  const slices: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    const end = text.indexOf("\n", start + size);
    if (end < 0 || end - start > 2 * size) {
      slices.push(text.slice(start, start + size));
      start += size;
    } else {
      // The line end is where one slice stops and the next starts below it.
      slices.push(text.slice(start, end));
      start = end + 1;
    }
  }
  slices.push(text.slice(start));
  return slices;
}

export function PlainText({ text, className }: { text: string; className: string }) {
  const slices = useMemo(() => sliceText(text), [text]);
  if (slices.length === 1) return <pre className={className}>{text}</pre>;
  return (
    <div data-testid="plain-text">
      {slices.map((slice, i) => (
        <LazyBlock key={i} eager={i === 0} estimatedHeight={(slice.split("\n").length + Math.floor(slice.length / 120)) * LINE_HEIGHT}>
          <pre className={className}>{slice}</pre>
        </LazyBlock>
      ))}
    </div>
  );
}
