// What a repository view shows while the repository's folder is missing (moved or
// deleted outside): nothing read from it and no action on it, until the folder is
// back (the status read looks for it every few seconds) or another repository is
// opened.

import { dispatcher } from "../dispatcher";

export function MissingRepoFolder({ label, path }: { label: string; path: string }) {
  return (
    <section aria-label={label} className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-center">
      <h1 className="text-base font-semibold">Repository folder not found</h1>
      <p className="max-w-md text-sm text-muted">
        <span className="font-mono">{path}</span> was moved or deleted. It shows again as soon as the folder is back; meanwhile, open another
        repository.
      </p>
      <button type="button" className="rounded border border-border px-2 py-0.5 text-sm" onClick={() => void dispatcher.refreshStatus()}>
        Look again
      </button>
    </section>
  );
}
