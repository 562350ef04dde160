// First: React's scheduler looks for setImmediate when it is evaluated.
import "./lib/immediate";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { dispatcher } from "./dispatcher";
import { markPlatform } from "./lib/platform";
import { traceStart } from "./lib/startTrace";
import { App } from "./views/App";

traceStart("modules evaluated");
markPlatform(document.documentElement);

// The host answers the start-up loads while React draws the first frame: they
// need nothing of it (the App's own call to initialize then does nothing).
void dispatcher.initialize();
createRoot(document.getElementById("root") as HTMLElement).render(<App />);
traceStart("first render queued");
