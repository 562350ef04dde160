// First: React's scheduler looks for setImmediate when it is evaluated.
import "./lib/immediate";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { dispatcher } from "./dispatcher";
import { loadLazyViews } from "./lib/lazyView";
import { stateLoadedOrLate } from "./dispatcher/startup";
import { markPlatform } from "./lib/platform";
import { traceStart } from "./lib/startTrace";
import { App } from "./views/App";

/** How long after the first render the views left out of the page's script load. */
const LAZY_VIEWS_AFTER_MS = 1500;

traceStart("modules evaluated");
markPlatform(document.documentElement);

// The start-up loads are asked at once, and the first frame waits for what they
// bring (the App's own call to initialize then does nothing).
void dispatcher.initialize();
const root = createRoot(document.getElementById("root") as HTMLElement);
void stateLoadedOrLate().then(() => {
  root.render(<App />);
  traceStart("first render queued");
  // The views left out of the page's script load once the window has started, so
  // that a dialog opened later draws at once.
  setTimeout(() => void loadLazyViews(), LAZY_VIEWS_AFTER_MS);
});
