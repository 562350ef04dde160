// Writing the remembered-repository list back to repos.json. Whole-list saves are
// serialised: one in flight, and at most one queued behind it that reads the list
// when it starts, so an older list can never land after a newer.

import { invokeCommand } from "../bridge/bridge";
import { repoEntryToHost } from "../store/repoList";
import { dispatcherState, getState, setDispatcherState } from "../store/store";

function sendRepoList(): Promise<void> {
  const repos = getState().repos.map(repoEntryToHost);
  return invokeCommand("app:save-repos", { repos }).then(() => undefined);
}

/** Sends the list now and records it as the save in flight. */
function startSave(): Promise<void> {
  const p = sendRepoList().finally(() => {
    if (dispatcherState().repoListSaveInFlight === p) setDispatcherState({ repoListSaveInFlight: null });
  });
  setDispatcherState({ repoListSaveInFlight: p });
  return p;
}

export function saveRepoList(): Promise<void> {
  const inFlight = dispatcherState().repoListSaveInFlight;
  if (!inFlight) return startSave();
  const queued = dispatcherState().repoListSaveQueued;
  if (queued) return queued;
  const after = inFlight.catch(() => undefined);
  const q: Promise<void> = after.then(() => {
    setDispatcherState({ repoListSaveQueued: null });
    return startSave();
  });
  setDispatcherState({ repoListSaveQueued: q });
  return q;
}
