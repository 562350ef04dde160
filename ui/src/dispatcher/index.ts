// The dispatcher: the one object through which views act. Its methods live in the
// modules below and call each other directly.

import * as appearance from "./appearance";
import * as branchCleanup from "./branchCleanup";
import * as dashboard from "./dashboard";
import * as github from "./github";
import * as history from "./history";
import * as radazaru from "./radazaru";
import * as repoActions from "./repoActions";
import * as settings from "./settings";
import * as shellActions from "./shellActions";
import * as startup from "./startup";

export const dispatcher = {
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
};

export type Dispatcher = typeof dispatcher;
