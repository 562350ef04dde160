// The dispatcher: the one object through which views act. Its methods live in the
// modules below and call each other directly; views reach the host only through it.

import * as ai from "./ai";
import * as appearance from "./appearance";
import * as branchCleanup from "./branchCleanup";
import * as ciRuns from "./ciRuns";
import * as dashboard from "./dashboard";
import * as developer from "./developer";
import * as github from "./github";
import * as history from "./history";
import * as plugins from "./plugins";
import * as radazaru from "./radazaru";
import * as refresh from "./refresh";
import * as repoActions from "./repoActions";
import * as settings from "./settings";
import * as shellActions from "./shellActions";
import * as startup from "./startup";
import * as terminal from "./terminal";
import * as updates from "./updates";

/** The text a failed call shows (views word their own failures with it too). */
export { failureText } from "../bridge/bridge";

export const dispatcher = {
  ...refresh,
  ...startup,
  ...appearance,
  ...repoActions,
  ...history,
  ...github,
  ...branchCleanup,
  ...shellActions,
  ...settings,
  ...dashboard,
  ...radazaru,
  ...updates,
  ...plugins,
  ...ciRuns,
  ...developer,
  ...ai,
  ...terminal,
};

export type Dispatcher = typeof dispatcher;
