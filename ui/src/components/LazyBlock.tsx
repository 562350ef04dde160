// Draws its content only once it comes near the visible part of the window; until
// then a placeholder of the estimated height keeps the scroll length right. Long
// file lists and diffs stay responsive this way.
//
// A windowed block also lets go of its content again once it is far from the
// visible part, keeping a placeholder of the height it had, so that however far a
// very long diff is scrolled only the blocks near the visible part are drawn. A
// block holding the focus (a form being typed in) keeps its content.

import { startTransition, useEffect, useRef, useState, type ReactNode } from "react";

/** How far beyond the visible part blocks are drawn. */
const NEAR = "800px 0px";
/**
 * How far beyond it a windowed block is let go. Wider than NEAR, so that a block
 * at the edge is not dropped and drawn again on every small scroll back and forth.
 */
const FAR = "2400px 0px";

/**
 * The pane whose scrolling brings the block into view: the nearest one that scrolls
 * up and down. Observed against the window instead, a block inside a scrolled pane
 * counts as near only once it is inside the pane's visible part (the pane clips it,
 * whatever the margin). A box that only scrolls sideways (its overflow reads "auto"
 * both ways) grows with its content, so it is passed over.
 */
function scrollRoot(el: HTMLElement): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

export function LazyBlock({
  estimatedHeight,
  eager = false,
  windowed = false,
  children,
}: {
  estimatedHeight: number;
  /** Draw at once: the first blocks, which are on screen anyway. */
  eager?: boolean;
  /** Drop the content again when it is far from the visible part. */
  windowed?: boolean;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(() => eager || typeof IntersectionObserver === "undefined");
  const shownNow = useRef(shown);
  shownNow.current = shown;
  // The height the content had when it was last drawn, for its placeholder.
  const [height, setHeight] = useState<number | null>(null);

  useEffect(() => {
    if ((shownNow.current && !windowed) || !ref.current || typeof IntersectionObserver === "undefined") return;
    const el = ref.current;
    const root = scrollRoot(el);
    // The latest record of a batch tells where the block is now.
    const near = new IntersectionObserver(
      (entries) => {
        if (!entries[entries.length - 1].isIntersecting) return;
        if (!windowed) {
          setShown(true);
          near.disconnect();
          return;
        }
        // Drawn as a transition: a long block drawn while scrolling does not hold
        // up the frames of the scroll.
        if (!shownNow.current) startTransition(() => setShown(true));
      },
      { root, rootMargin: NEAR },
    );
    near.observe(el);
    if (!windowed) return () => near.disconnect();
    const far = new IntersectionObserver(
      (entries) => {
        if (entries[entries.length - 1].isIntersecting || !shownNow.current) return;
        if (el.contains(document.activeElement)) return;
        setHeight(el.offsetHeight || null);
        startTransition(() => setShown(false));
      },
      { root, rootMargin: FAR },
    );
    far.observe(el);
    return () => {
      near.disconnect();
      far.disconnect();
    };
  }, [windowed]);

  if (windowed) {
    return (
      <div ref={ref} style={shown ? undefined : { height: height ?? estimatedHeight }} aria-hidden={shown ? undefined : "true"}>
        {shown ? children : null}
      </div>
    );
  }
  if (shown) return <>{children}</>;
  return <div ref={ref} style={{ height: estimatedHeight }} aria-hidden="true" />;
}
