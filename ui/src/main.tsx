// First: React's scheduler looks for setImmediate when it is evaluated.
import "./lib/immediate";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { traceStart } from "./lib/startTrace";
import { App } from "./views/App";

traceStart("modules evaluated");

createRoot(document.getElementById("root") as HTMLElement).render(<App />);
traceStart("first render queued");
