// The Developer tab's commands of the dev family: the GitHub CLI (version, sign-in,
// configuration, aliases, recent runs, fork, releases) and Git configuration by
// scope. Each answers what the host answered and passes a failure to the tab, which
// shows it in its own status line.

import { invokeCommand } from "../bridge/bridge";

export type GitConfigScope = "global" | "local" | "system";

export interface GhRun {
  id: string;
  workflow: string;
  status: string;
  conclusion: string | null;
  url: string;
}

export interface ConfigEntry {
  origin?: string | null;
  key: string;
  value: string;
}

export function ghVersion() {
  return invokeCommand("dev:gh-version");
}

export function ghAuthStatus() {
  return invokeCommand("dev:gh-auth-status");
}

export function ghConfigList() {
  return invokeCommand("dev:gh-config-list");
}

export function ghAliasList() {
  return invokeCommand("dev:gh-alias-list");
}

export function ghRunList(repo: string) {
  return invokeCommand("dev:gh-run-list", { path: repo, limit: 5 });
}

export function ghConfigGet(key: string) {
  return invokeCommand("dev:gh-config-get", { key });
}

export function ghConfigSet(key: string, ghValue: string) {
  return invokeCommand("dev:gh-config-set", { key, value: ghValue });
}

export function ghReleaseCreate(release: { tag: string; title: string; notes: string }, activeRepo: string | null) {
  return invokeCommand("dev:gh-release-create", {
    tag: release.tag,
    title: release.title || undefined,
    notes: release.notes || undefined,
    path: activeRepo ?? undefined,
  });
}

export function ghRepoFork(activeRepo: string | null) {
  return invokeCommand("dev:gh-repo-fork", { path: activeRepo ?? undefined, clone: false });
}

export function gitConfigList(forScope: GitConfigScope, path: string | undefined) {
  return invokeCommand("dev:git-config-list", { scope: forScope, path });
}

export function gitConfigGet(key: string, scope: GitConfigScope, scopedPath: string | undefined) {
  return invokeCommand("dev:git-config-get", { key, scope, path: scopedPath });
}

export function gitConfigSet(key: string, value: string, scope: GitConfigScope, scopedPath: string | undefined) {
  return invokeCommand("dev:git-config-set", { key, value, scope, path: scopedPath });
}

export function gitConfigEdit(scope: GitConfigScope, scopedPath: string | undefined) {
  return invokeCommand("dev:git-config-edit", { scope, path: scopedPath });
}
