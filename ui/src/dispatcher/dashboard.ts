// The Repos dashboard's own load: the commits a repository has not pushed and the
// commits waiting on its upstream.

import { invokeCommand } from "../bridge/bridge";

export interface CardCommit {
  sha: string;
  subject: string;
  author: string;
  date: string;
}

const CARD_COMMIT_LIMIT = 10;

async function commitsIn(path: string, range: string): Promise<CardCommit[]> {
  try {
    const { entries } = await invokeCommand("git:log", {
      path,
      limit: CARD_COMMIT_LIMIT,
      range,
    });
    return (entries ?? []).map(({ sha, subject, author, date }) => ({ sha, subject, author, date }));
  } catch {
    // A list that cannot be read shows as empty.
    return [];
  }
}

/** The unpushed ("@{u}..HEAD") and incoming ("HEAD..@{u}") commits, loaded together. */
export async function loadAheadBehindCommits(path: string): Promise<{ ahead: CardCommit[]; behind: CardCommit[] }> {
  const [ahead, behind] = await Promise.all([commitsIn(path, "@{u}..HEAD"), commitsIn(path, "HEAD..@{u}")]);
  return { ahead, behind };
}
