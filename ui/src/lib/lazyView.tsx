// Views the window does not draw when it starts (the dialogs, Radazaru, a pull
// request, the dashboard) are scripts of their own. The engine parses the page's
// whole script before its first frame, about 5 ms per 100 KB here, so code that
// no first screen shows is left out of it. Each such view is loaded the first
// time it is drawn, and all of them once the window has started (see
// loadLazyViews), so that opening one later does not wait for its script.

import { type ComponentType, useEffect, useState } from "react";
import { failureText } from "../bridge/bridge";
import { getState } from "../store/store";

const loaders: Array<() => Promise<unknown>> = [];

/**
 * A component drawing the view that `load` brings, once it has loaded; until then
 * it draws nothing (the script is a local file: a few milliseconds). A failed load
 * is reported in the error banner and tried again the next time the view is drawn.
 */
export function lazyView<P extends object>(name: string, load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const ensure = () =>
    (loading ??= load().then(
      (view) => (loaded = view),
      (e: unknown) => {
        loading = null;
        throw e;
      },
    ));
  loaders.push(ensure);

  function LazyView(props: P) {
    const [, setReady] = useState(loaded !== null);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      ensure().then(
        () => live && setReady(true),
        (e: unknown) => live && getState().setError(`Failed to load ${name}: ${failureText(e, "the script did not load")}`),
      );
      return () => {
        live = false;
      };
    }, []);
    const View = loaded;
    return View ? <View {...props} /> : null;
  }
  LazyView.displayName = `Lazy(${name})`;
  return LazyView;
}

/** Loads every lazy view made so far; a view that fails is left for its first use. */
export function loadLazyViews(): Promise<void> {
  return Promise.all(loaders.map((load) => load().catch(() => undefined))).then(() => undefined);
}
