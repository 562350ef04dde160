import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { resetAppearanceState } from "../dispatcher/appearance";
import { resetRepoActionsState } from "../dispatcher/repoActions";
import { resetStartupState } from "../dispatcher/startup";
import { resetRepoListSaves } from "../store/repoList";
import { resetStore } from "../store/store";

beforeEach(() => {
  resetStore();
  resetRepoListSaves();
  resetRepoActionsState();
  resetStartupState();
  resetAppearanceState();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  if (typeof window !== "undefined") {
    delete window.__DRAVELO__;
    delete window.__DRAVELO_SHELL__;
  }
});
