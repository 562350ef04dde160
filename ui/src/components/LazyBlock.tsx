// Draws its content only once it comes near the visible part of the window; until
// then a placeholder of the estimated height keeps the scroll length right. Long
// file lists and diffs stay responsive this way.

import { useEffect, useRef, useState, type ReactNode } from "react";

export function LazyBlock({
  estimatedHeight,
  eager = false,
  children,
}: {
  estimatedHeight: number;
  /** Draw at once: the first blocks, which are on screen anyway. */
  eager?: boolean;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(() => eager || typeof IntersectionObserver === "undefined");

  useEffect(() => {
    if (shown || !ref.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setShown(true);
          observer.disconnect();
        }
      },
      { rootMargin: "800px 0px" },
    );
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [shown]);

  if (shown) return <>{children}</>;
  return <div ref={ref} style={{ height: estimatedHeight }} aria-hidden="true" />;
}
