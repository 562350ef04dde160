// The dispatcher: the one object through which views act. Its methods live in the
// modules below and call each other directly.

import * as appearance from "./appearance";
import * as branchCleanup from "./branchCleanup";
import * as ciRuns from "./ciRuns";
import * as dashboard from "./dashboard";
import * as github from "./github";
import * as history from "./history";
import * as plugins from "./plugins";
import * as radazaru from "./radazaru";
import * as refresh from "./refresh";
import * as repoActions from "./repoActions";
import * as settings from "./settings";
import * as shellActions from "./shellActions";
import * as startup from "./startup";
import * as updates from "./updates";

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
};

export type Dispatcher = typeof dispatcher;
