// Radazaru's loads and actions: the GitHub lists it shows (notifications, activity
// feed, search, trending, the user's repositories), marking one notification read and
// cloning a listed repository. The view keeps the lists; these only talk to the host.

import { invokeCommand } from "../bridge/bridge";
import { GITHUB_WEB_URL, type NotificationEntry } from "../lib/github";
import type { RadazaruTab } from "../store/types";
import { cloneRepo } from "./repoActions";

export interface FeedEvent {
  id: string;
  type: string;
  actor: string;
  avatarUrl: string;
  repo: string;
  createdAt: string;
  summary: string;
  url: string;
}

export interface RepoSearchItem {
  fullName: string;
  description: string;
  stars: number;
  forks: number;
  language: string;
  avatarUrl: string;
  cloneUrl: string;
  private: boolean;
  url: string;
}

/** The address a listed repository is cloned from. */
export function repoCloneUrl(repo: Pick<RepoSearchItem, "cloneUrl" | "fullName">): string {
  return repo.cloneUrl || `${GITHUB_WEB_URL}/${repo.fullName}.git`;
}

/** The folder name proposed for a clone: the part of the full name after its last "/". */
export function cloneFolderName(fullName: string): string {
  return fullName.slice(fullName.lastIndexOf("/") + 1);
}

export type RadazaruLoad =
  | { kind: "notifications"; notifications: NotificationEntry[]; unreadCount: number }
  | { kind: "feed"; events: FeedEvent[] }
  | { kind: "repos"; repos: RepoSearchItem[] };

export interface RadazaruQuery {
  query: string;
  language: string;
}

/** Fetches what one Radazaru tab shows. */
export async function fetchRadazaruTab(tab: RadazaruTab, { query, language }: RadazaruQuery): Promise<RadazaruLoad> {
  switch (tab) {
    case "notifications": {
      const r = await invokeCommand("github:list-notifications", { all: true });
      return { kind: "notifications", notifications: r.notifications ?? [], unreadCount: r.unreadCount ?? 0 };
    }
    case "feed": {
      const r = await invokeCommand("github:list-feed", {});
      return { kind: "feed", events: r.events ?? [] };
    }
    case "explore":
      return { kind: "repos", repos: await searchRepos(query) };
    case "my-repos": {
      const r = await invokeCommand("github:list-my-repos", {});
      return { kind: "repos", repos: r.repos ?? [] };
    }
    default: {
      const r = await invokeCommand("github:trending", language === "all" ? {} : { language });
      return { kind: "repos", repos: r.repos ?? [] };
    }
  }
}

export async function searchRepos(query: string): Promise<RepoSearchItem[]> {
  const r = await invokeCommand("github:search-repos", { query });
  return r.repos ?? [];
}

export async function markNotificationRead(id: string): Promise<void> {
  await invokeCommand("github:mark-notification-read", { id });
}

/**
 * Asks for a folder and clones a listed repository into it. Nothing happens when the
 * folder dialog is cancelled; a failed clone shows in the error banner.
 */
export async function cloneListedRepo(repo: Pick<RepoSearchItem, "cloneUrl" | "fullName">): Promise<void> {
  const url = repoCloneUrl(repo);
  const path = await invokeCommand("dialog:save-directory", {
    title: "Clone Repository",
    defaultPath: cloneFolderName(repo.fullName),
  });
  if (path === null || path === undefined || path === "") return;
  await cloneRepo(url, path, {});
}

/** The unread count left once the notification `id` is read: the other unread ones of the list. */
export function unreadOtherThan(list: readonly NotificationEntry[], id: string): number {
  return list.filter((n) => n.id !== id && n.unread).length;
}
