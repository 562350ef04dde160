// The Clone dialog's pure rules: the protocol an address implies, the two address
// forms of a GitHub repository, the suggested local folder, the GitHub CLI command
// and the clone options.

import { GITHUB_WEB_HOST, parseGitHubRemote } from "../../lib/github";
import { isWindowsPlatform } from "../../lib/platform";
import type { CloneOptions } from "../../dispatcher/repoActions";

export type CloneProtocol = "https" | "ssh" | "cli";

/** The example addresses shown in the empty address field: never a value that is cloned. */
export const HTTPS_PLACEHOLDER = `https://${GITHUB_WEB_HOST}/owner/repo.git`;
export const SSH_PLACEHOLDER = `git@${GITHUB_WEB_HOST}:owner/repo.git`;

/** The example folder shown in the empty "Local path" field. */
export function localPathPlaceholder(): string {
  return isWindowsPlatform() ? "C:\\dev\\my-repo" : "/home/me/dev/my-repo";
}

export function cloneProtocolOf(text: string): "https" | "ssh" {
  return text.trim().startsWith("git@") ? "ssh" : "https";
}

export function toHttpsCloneUrl(text: string): string {
  const ref = parseGitHubRemote(text.trim());
  return ref ? `https://${GITHUB_WEB_HOST}/${ref.owner}/${ref.repo}.git` : "";
}

export function toSshCloneUrl(text: string): string {
  const ref = parseGitHubRemote(text.trim());
  return ref ? `git@${GITHUB_WEB_HOST}:${ref.owner}/${ref.repo}.git` : "";
}

/**
 * The local folder proposed for a GitHub address: the default clone folder and the
 * repository's name, joined with the separator the default folder is written with.
 * Empty without a default folder or when the address names no GitHub repository.
 */
export function suggestClonePath(defaultCloneDir: string, urlText: string): string {
  if (!defaultCloneDir) return "";
  const ref = parseGitHubRemote(urlText.trim());
  if (!ref) return "";
  const base = defaultCloneDir.replace(/[\\/]+$/, "");
  const sep = defaultCloneDir.includes("/") && !defaultCloneDir.includes("\\") ? "/" : "\\";
  return base + sep + ref.repo;
}

/** "gh repo clone owner/repo", as shown on the GitHub CLI tab. */
export function ghCloneCommand(urlText: string, recurseSubmodules: boolean): string {
  const prefix = `https://${GITHUB_WEB_HOST}/`;
  let repo = urlText.startsWith(prefix) ? urlText.slice(prefix.length) : urlText;
  if (repo.endsWith(".git")) repo = repo.slice(0, -4);
  return `gh repo clone ${repo}${recurseSubmodules ? " -- --recurse-submodules" : ""}`;
}

/**
 * The folder name the Browse dialog starts with: the address's last part without a
 * final ".git" (a name such as "a.github.io" keeps its inner ".git").
 */
export function browseDefaultPath(urlText: string): string {
  return urlText.slice(urlText.lastIndexOf("/") + 1).replace(/\.git$/, "");
}

/** Options of a clone; a depth counts only when shallow is chosen and it is a number above 0. */
export function cloneOptions(recurseSubmodules: boolean, shallow: boolean, depthText: string): CloneOptions {
  const depth = shallow ? Number.parseInt(depthText, 10) : NaN;
  return { recurseSubmodules, depth: Number.isFinite(depth) && depth > 0 ? depth : undefined };
}
