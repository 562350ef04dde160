// A repository path drawn on one line that keeps its file name whole: when the
// line is too narrow, the folder part is shortened first, so two files of one
// folder never look alike. Only a name longer than the line itself is cut. Its
// hidden characters are drawn as marks.

import { revealBytes } from "../lib/carriedText";
import { revealHidden } from "../lib/hiddenText";
import { ShownName } from "./ShownName";

/** The folder part of a path (with its final "/") and the name after it; a folder's own trailing "/" stays with its name. */
export function splitPath(path: string): { folder: string; name: string } {
  const end = path.endsWith("/") ? path.length - 1 : path.length;
  const slash = end > 0 ? path.lastIndexOf("/", end - 1) : -1;
  return { folder: path.slice(0, slash + 1), name: path.slice(slash + 1) };
}

export function PathLabel({ path, className = "" }: { path: string; className?: string }) {
  // Cut before it is decoded: "/" is never part of a run of carried bytes.
  const { folder, name } = splitPath(path);
  return (
    <span className={`flex min-w-0 whitespace-pre ${className}`} title={revealHidden(revealBytes(path))}>
      {folder !== "" && (
        <span data-path-part="folder" className="min-w-0 shrink overflow-hidden text-ellipsis">
          <ShownName text={folder} />
        </span>
      )}
      <span data-path-part="name" className="min-w-0 max-w-full shrink-0 overflow-hidden text-ellipsis">
        <ShownName text={name} />
      </span>
    </span>
  );
}
