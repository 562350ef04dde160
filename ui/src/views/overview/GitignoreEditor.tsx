// The .gitignore editor: a full-window overlay in which the user writes a
// repository's ignore rules, starting from the rules the repository already has,
// fills them from the built-in templates (replacing the text or appending a template
// under a heading comment) and saves them as the repository's top-level .gitignore.
// The application shell draws it, so it opens from every entry point (the Overview,
// the repository sidebar, the command palette) whatever view is on screen.

import { useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import {
  applyGitignoreTemplate,
  GITIGNORE_TEMPLATE_CATEGORIES,
  checkGitignoreOnDisk,
  loadGitignoreFile,
  loadGitignoreTemplates,
  saveGitignore,
  type GitignoreApplyMode,
  type GitignoreTemplate,
} from "../../dispatcher/gitignore";
import { getState, useStore } from "../../store/store";

type Tab = "editor" | "templates";

/** Templates whose name or id contains the search text, compared in lower case. */
export function matchingTemplates(templates: readonly GitignoreTemplate[], search: string): GitignoreTemplate[] {
  const q = search.toLowerCase();
  return templates.filter((t) => t.name.toLowerCase().includes(q) || t.id.toLowerCase().includes(q));
}

function FolderGlyph() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.2" aria-hidden="true" className="text-muted">
      <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
    </svg>
  );
}

function ApplyDialog({
  template,
  mode,
  onMode,
  onCancel,
  onApply,
}: {
  template: GitignoreTemplate;
  mode: GitignoreApplyMode;
  onMode: (mode: GitignoreApplyMode) => void;
  onCancel: () => void;
  onApply: () => void;
}) {
  const title = `Apply "${template.name}"?`;
  return (
    <div className="absolute inset-0 z-10 flex items-center justify-center bg-black/50">
      <div role="dialog" aria-modal="true" aria-label={title} className="w-full max-w-sm rounded-lg border border-border bg-surface p-4 shadow-xl">
        <h3 className="font-semibold">{title}</h3>
        <p className="mt-2 text-sm text-muted">How would you like to apply this template to your .gitignore?</p>
        <div className="mt-3 flex flex-col gap-1 text-sm">
          {(
            [
              ["replace", "Replace entire content"],
              ["merge", "Append to existing content"],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="flex items-center gap-2">
              <input type="radio" name="applyMode" value={value} checked={mode === value} onChange={() => onMode(value)} />
              {label}
            </label>
          ))}
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" data-dialog-cancel="" className="rounded border border-border px-3 py-1 text-sm" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded bg-primary px-3 py-1 text-sm text-white" onClick={onApply}>
            Apply
          </button>
        </div>
      </div>
    </div>
  );
}

function TemplatesTab({ onPick, disabled }: { onPick: (template: GitignoreTemplate) => void; disabled: boolean }) {
  const templates = useStore((s) => s.gitignoreTemplates) as GitignoreTemplate[];
  const loading = useStore((s) => s.gitignoreTemplatesLoading);
  const [search, setSearch] = useState("");
  const matching = useMemo(() => matchingTemplates(templates, search), [templates, search]);

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-3 border-b border-border px-4 py-2">
        <input
          type="search"
          value={search}
          placeholder="Search templates..."
          aria-label="Search templates"
          className="w-72 rounded border border-border bg-surface px-2 py-1 text-sm"
          onChange={(e) => setSearch(e.target.value)}
        />
        <span className="text-xs text-muted" data-testid="template-count">
          {loading ? "Loading..." : `${matching.length} templates`}
        </span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
        {loading ? (
          <p className="text-sm text-muted">Loading templates...</p>
        ) : (
          GITIGNORE_TEMPLATE_CATEGORIES.map(([category, ids]) => {
            const shown = matching.filter((t) => ids.includes(t.id));
            if (shown.length === 0) return null;
            return (
              <section key={category} aria-label={category} className="mb-4">
                <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted">{category}</h3>
                <div className="grid grid-cols-1 gap-2 sm:grid-cols-2 lg:grid-cols-3">
                  {shown.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      className="group flex flex-col rounded border border-border px-3 py-2 text-left hover:border-primary hover:bg-surface-elevated disabled:opacity-50"
                      disabled={disabled}
                      onClick={() => onPick(t)}
                    >
                      <span className="text-sm font-medium">{t.name}</span>
                      <span className="text-xs text-muted">{t.id}</span>
                      <span className="hidden text-xs text-primary group-hover:block">Click to apply</span>
                    </button>
                  ))}
                </div>
              </section>
            );
          })
        )}
      </div>
    </div>
  );
}

function EditorBody({ path }: { path: string }) {
  const content = useStore((s) => s.gitignoreEditorContent);
  const busy = useStore((s) => s.loading);
  const notice = useStore((s) => s.gitignoreEditorNotice);
  const filesChanged = useStore((s) => s.filesChangedOutside);
  const readOnly = notice === "not-utf8";
  const [tab, setTab] = useState<Tab>("editor");
  // An editor opened without text starts from the repository's current rules.
  const [reading, setReading] = useState(() => path !== "" && getState().gitignoreEditorContent === "");
  const [picked, setPicked] = useState<GitignoreTemplate | null>(null);
  const [mode, setMode] = useState<GitignoreApplyMode>("replace");
  const [confirmClose, setConfirmClose] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  // The text as it stands in the file; text handed to the editor when it opened is not
  // saved yet.
  const saved = useRef("");

  useEffect(() => {
    void loadGitignoreTemplates();
    if (!reading) return;
    let live = true;
    void loadGitignoreFile(path).then(() => {
      if (!live) return;
      saved.current = getState().gitignoreEditorContent;
      setReading(false);
    });
    return () => {
      live = false;
    };
    // Runs once per opening: the body is keyed by the repository it edits.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (tab === "editor" && !reading) area.current?.focus();
  }, [tab, reading]);

  // Files changed on disk: is the .gitignore still the one read?
  const filesChangedSeen = useRef(filesChanged);
  useEffect(() => {
    if (filesChangedSeen.current === filesChanged) return;
    filesChangedSeen.current = filesChanged;
    if (!reading) void checkGitignoreOnDisk(path);
  }, [filesChanged, reading, path]);

  const reload = () => {
    setReading(true);
    void loadGitignoreFile(path).then(() => {
      saved.current = getState().gitignoreEditorContent;
      setReading(false);
    });
  };

  // Closing (× or Escape) asks first when the text differs from the file's.
  const requestClose = () => {
    if (!reading && getState().gitignoreEditorContent !== saved.current) setConfirmClose(true);
    else getState().closeGitignoreEditor();
  };

  const tabButton = (value: Tab, label: string) => (
    <button
      type="button"
      aria-pressed={tab === value}
      className={`rounded px-3 py-1 text-sm ${tab === value ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"}`}
      onClick={() => setTab(value)}
    >
      {label}
    </button>
  );

  return (
    <div role="dialog" aria-modal="true" aria-label="Gitignore Editor" className="fixed inset-0 z-40 flex flex-col bg-surface text-foreground">
      <div className="flex items-center gap-3 border-b border-border px-4 py-2">
        <h2 className="font-semibold">Gitignore Editor</h2>
        <div className="flex gap-1">
          {tabButton("editor", "Editor")}
          {tabButton("templates", "Templates")}
        </div>
        <button
          type="button"
          title="Close"
          aria-label="Close"
          data-dialog-cancel=""
          className="ml-auto rounded px-2 text-lg leading-none text-muted hover:text-foreground"
          onClick={requestClose}
        >
          ×
        </button>
      </div>
      {tab === "editor" ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <div className="flex items-center gap-2 border-b border-border px-4 py-2">
            <FolderGlyph />
            <span className="min-w-0 flex-1 truncate font-mono text-sm" title={`${path}/.gitignore`}>
              {path ? `${path}/.gitignore` : ".gitignore"}
            </span>
            <button
              type="button"
              className="rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
              disabled={reading || busy || readOnly}
              onClick={() => void saveGitignore()}
            >
              Save
            </button>
          </div>
          {notice === "changed-on-disk" && (
            <div role="alert" className="flex items-center gap-2 border-b border-border bg-primary/10 px-4 py-1.5 text-sm">
              <span className="flex-1">.gitignore changed on disk since it was opened. Reload it to see the change; saving now is refused.</span>
              <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={reload}>
                Reload
              </button>
            </div>
          )}
          {readOnly && (
            <div role="note" className="border-b border-border bg-surface-elevated px-4 py-1.5 text-sm">
              .gitignore is not valid UTF-8 text, so it is shown read-only: saving what is shown would change its bytes. Edit it outside the app.
            </div>
          )}
          <textarea
            ref={area}
            value={reading ? "" : content}
            readOnly={reading || readOnly}
            spellCheck={false}
            aria-label=".gitignore rules"
            placeholder={reading ? "Reading .gitignore…" : "# Enter your .gitignore rules here..."}
            className="min-h-0 flex-1 resize-none bg-surface p-4 font-mono text-sm outline-none"
            onChange={(e) => getState().setGitignoreEditorContent(e.target.value)}
          />
        </div>
      ) : (
        <TemplatesTab
          disabled={reading || readOnly}
          onPick={(t) => {
            setPicked(t);
            setMode("replace");
          }}
        />
      )}
      {picked && (
        <ApplyDialog
          template={picked}
          mode={mode}
          onMode={setMode}
          onCancel={() => setPicked(null)}
          onApply={() => {
            applyGitignoreTemplate(picked, mode);
            setPicked(null);
          }}
        />
      )}
      {confirmClose && (
        <ConfirmDialog
          title="Discard unsaved changes?"
          message="The .gitignore text has changes that were not saved. Close the editor and lose them?"
          confirmLabel="Discard changes"
          onConfirm={() => {
            setConfirmClose(false);
            getState().closeGitignoreEditor();
          }}
          onCancel={() => setConfirmClose(false)}
        />
      )}
    </div>
  );
}

export function GitignoreEditor() {
  const show = useStore((s) => s.showGitignoreEditor);
  const path = useStore((s) => s.gitignoreEditorPath);
  if (!show) return null;
  return <EditorBody key={path ?? ""} path={path ?? ""} />;
}
