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
  // The height the content had when it was last drawn, for its placeholder.
  const [height, setHeight] = useState<number | null>(null);

  useEffect(() => {
    if ((shown && !windowed) || !ref.current || typeof IntersectionObserver === "undefined") return;
    const el = ref.current;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!windowed) {
          if (entries.some((e) => e.isIntersecting)) {
            setShown(true);
            observer.disconnect();
          }
          return;
        }
        // The latest record tells where the block is now.
        const near = entries[entries.length - 1].isIntersecting;
        if (!near && el.contains(document.activeElement)) return;
        if (!near) setHeight(el.offsetHeight || null);
        // Drawn and dropped as a transition: a long block drawn while scrolling
        // does not hold up the frames of the scroll.
        startTransition(() => setShown(near));
      },
      { rootMargin: NEAR },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown, windowed]);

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
