// The release notes carried inside the front end, read by the What's New dialog.

export interface ChangelogSection {
  title: string;
  version: string;
  url: string | null;
  entries: string[];
}

export const embeddedChangelog = `# Changelog
Notable changes to Dravelo Desktop, newest first.

## [Unreleased]
- Linux build: GTK window with the web front end embedded in the program.
- Changes view with staged, unstaged and untracked lists, file diffs and single-hunk staging.
- Commit, amend and fixup commits from the commit box.
- Repository sidebar with pinning, search and a context menu per repository.
- Colour presets GitHub Dark, GitHub Light, Dim and High contrast.
`;

/** Sections opened by "## " headings; "- " bullets under a section are its entries. */
export function parseChangelog(text: string): ChangelogSection[] {
  const sections: ChangelogSection[] = [];
  let current: ChangelogSection | null = null;
  for (const line of text.split(/\r?\n/)) {
    const heading = /^##\s+(.+)$/.exec(line);
    if (heading && heading[1].trim() !== "") {
      const title = heading[1].trim();
      const linked = /^\[([^\]]+)\]\(([^)]*)\)/.exec(title);
      current = {
        title,
        version: linked ? linked[1] : title,
        url: linked ? linked[2] : null,
        entries: [],
      };
      sections.push(current);
    } else if (line.startsWith("- ") && current) {
      current.entries.push(line.slice(2).trim());
    }
  }
  return sections;
}

export function latestChangelogSection(): ChangelogSection | null {
  return parseChangelog(embeddedChangelog)[0] ?? null;
}
