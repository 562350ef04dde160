// The line above a diff that the host cut short: how much is shown, and the ways
// to read the whole change outside (the enabled file tools, the file manager).

import { dispatcher } from "../dispatcher";
import { enabledToolsFor } from "../lib/externalTools";
import { joinRepoPath } from "../lib/paths";
import { platformTexts } from "../lib/platform";
import { useStore } from "../store/store";
import type { PatchTruncation } from "../store/types";

const count = (n: number) => n.toLocaleString("en-US");

export function truncationText(truncated: PatchTruncation): string {
  return `Showing the first ${count(truncated.shownLines)} of ${count(truncated.totalLines)} lines of this diff.`;
}

export function TruncatedDiffNotice({ truncated, repoPath, file }: { truncated: PatchTruncation; repoPath: string | null; file: string | null }) {
  const tools = useStore((s) => s.externalTools);
  const absolute = repoPath && file ? joinRepoPath(repoPath, file) : null;
  const button = "rounded border border-border px-2 py-0.5";
  return (
    <div role="status" className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-1 text-xs">
      <span className="flex-1">{truncationText(truncated)}</span>
      {absolute &&
        enabledToolsFor(tools, "file").map((tool) => (
          <button key={tool.id} type="button" className={button} onClick={() => void dispatcher.runExternalToolById(tool.id, absolute)}>
            {tool.label}
          </button>
        ))}
      {absolute && (
        <button type="button" className={button} onClick={() => void dispatcher.revealInExplorer(absolute)}>
          {platformTexts().openInFileManager}
        </button>
      )}
    </div>
  );
}
