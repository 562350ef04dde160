// Path helpers for repository-relative paths handed to the file manager, terminals
// and external tools. A name from the host is carried text (see carriedText): it is
// joined as it came, and the host turns its carried bytes back into the file's name.

/** A root written with backslashes or a drive letter is a Windows path. */
function isWindowsRoot(root: string): boolean {
  return root.includes("\\") || /^[A-Za-z]:/.test(root);
}

/**
 * The absolute path of a repository-relative path. The root keeps its own
 * separators; the relative part is joined with the root's platform separator.
 */
export function joinRepoPath(root: string, relative: string): string {
  const sep = isWindowsRoot(root) ? "\\" : "/";
  const base = root.replace(/[\\/]+$/, "");
  const rest = relative.replace(/^[\\/]+/, "").replace(/[\\/]/g, sep);
  if (rest === "") return base;
  return base + sep + rest;
}
