// GitHub actions used by the workspace: the active repository's pull-request list,
// its page on GitHub, and signing out.

import { failureText, invokeCommand } from "../bridge/bridge";
import { GITHUB_WEB_URL, parseGitHubRemote, type GitHubRepoRef } from "../lib/github";
import { getState } from "../store/store";
import { openExternal } from "./shellActions";
import { stillActive } from "./repoActions";

export async function refreshPullRequests(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  let pulls: unknown[] = [];
  try {
    const { url } = await invokeCommand<{ url: string | null }>("git:get-remote-origin", { path });
    const ref = url ? parseGitHubRemote(url) : null;
    if (ref) pulls = (await invokeCommand<{ pulls: unknown[] }>("github:list-prs", { ...ref })).pulls;
  } catch {
    pulls = [];
  }
  if (stillActive(path)) getState().setPulls(pulls);
}

export async function resolveActiveGitHubRepo(): Promise<GitHubRepoRef | null> {
  const path = getState().activeRepoPath;
  if (!path) return null;
  try {
    const { url } = await invokeCommand<{ url: string | null }>("git:get-remote-origin", { path });
    return url ? parseGitHubRemote(url) : null;
  } catch {
    return null;
  }
}

export async function openRepoOnGitHub(path: string): Promise<void> {
  try {
    const { url } = await invokeCommand<{ url: string | null }>("git:get-remote-origin", { path });
    if (!url) {
      getState().showToast("No remote origin configured");
      return;
    }
    const ref = parseGitHubRemote(url);
    if (!ref) {
      getState().showToast("Remote is not a GitHub repository");
      return;
    }
    await openExternal(`${GITHUB_WEB_URL}/${ref.owner}/${ref.repo}`);
  } catch (e) {
    getState().setError(failureText(e, "Failed to open GitHub"));
  }
}

export async function signOut(): Promise<void> {
  await invokeCommand("auth:logout", {});
  getState().setAuth(null);
  getState().setUnreadNotifications(0);
}

/** The device-flow sign-in comes with its dialog; until then the button says so. */
export async function signInGitHub(): Promise<void> {
  getState().setError("Signing in to GitHub is not available in this build yet.");
}
