// Radazaru's pure rules: the quick queries and trending languages, avatar initials
// and the icon of a notification's subject type.

export const QUICK_SEARCH_QUERIES = ["stars:>1000", "topic:typescript", "topic:rust", "good-first-issues:>5"] as const;
export const TRENDING_LANGUAGES = ["all", "TypeScript", "JavaScript", "Rust", "Python", "Go"] as const;
export const DEFAULT_SEARCH_QUERY = "stars:>1000";

/** Two capital letters for an avatar placeholder: "octo/hello-world" gives "OH". */
export function avatarInitials(label: string): string {
  const parts = label
    .replace(/^@/, "")
    .split(/[/\s_-]+/)
    .filter((p) => p !== "");
  if (parts.length === 0) return "?";
  if (parts.length === 1) return Array.from(parts[0]).slice(0, 2).join("").toUpperCase();
  return (Array.from(parts[0])[0] + Array.from(parts[1])[0]).toUpperCase();
}

export type SubjectKind = "pullrequest" | "release" | "issue" | "other";

export function subjectKind(type: string): SubjectKind {
  const t = type.toLowerCase();
  return t === "pullrequest" || t === "release" || t === "issue" ? t : "other";
}
