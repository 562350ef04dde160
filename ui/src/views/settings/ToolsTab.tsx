// Settings → Tools: the diff/merge presets and the external-tool list with its
// editor. Every change of the list saves the whole list at once.

import { dispatcher, failureText } from "../../dispatcher";
import {
  applyToolDraft,
  diffMergePresets,
  draftFromTool,
  mergeExternalTools,
  newToolDraft,
  validateToolDraft,
  type ToolDraft,
} from "../../lib/externalTools";
import { getState, useStore } from "../../store/store";
import type { ExternalTool } from "../../store/types";
import { Box, buttonClass, filledButtonClass, inputClass, linkButtonClass, openLink } from "../../components/dialogControls";
import { ROZUZU_CLI_DOCS_URL, settingsTexts } from "../../lib/settingsTexts";

function saveTools(tools: ExternalTool[]): void {
  dispatcher.setExternalTools(tools).catch((e) => getState().setError(failureText(e, "Failed to save the tool list")));
}

/** Swaps the tool at `index` with its neighbour `by` places away; past either end nothing moves. */
export function moveTool(tools: readonly ExternalTool[], index: number, by: -1 | 1): ExternalTool[] {
  const other = index + by;
  if (index < 0 || other < 0 || other >= tools.length) return [...tools];
  const next = [...tools];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

function ToolEditor({ draft, setDraft }: { draft: ToolDraft; setDraft: (d: ToolDraft | null) => void }) {
  const texts = settingsTexts();
  const toggleTarget = (target: string, on: boolean) =>
    setDraft({ ...draft, targets: on ? [...draft.targets.filter((t) => t !== target), target] : draft.targets.filter((t) => t !== target) });
  const save = () => {
    const problem = validateToolDraft(draft);
    if (problem) {
      getState().setError(problem);
      return;
    }
    getState().setError(null);
    saveTools(applyToolDraft(getState().externalTools, draft));
    setDraft(null);
  };
  return (
    <section className="my-2 rounded border border-border bg-surface-elevated p-3" aria-label="Tool editor">
      <h3 className="text-sm font-semibold">{draft.id !== undefined ? "Edit tool" : "Add custom tool"}</h3>
      <label className="mt-2 block text-sm" htmlFor="tool-label">
        Label
      </label>
      <input id="tool-label" className={inputClass} value={draft.label} onChange={(e) => setDraft({ ...draft, label: e.target.value })} />
      <label className="mt-2 block text-sm" htmlFor="tool-kind">
        Kind
      </label>
      <select id="tool-kind" className={inputClass} value={draft.kind} onChange={(e) => setDraft({ ...draft, kind: e.target.value })}>
        <option value="native">{texts.nativeKind}</option>
        <option value="wsl">{texts.wslKind}</option>
      </select>
      {draft.kind === "native" && (
        <>
          <label className="mt-2 block text-sm" htmlFor="tool-command">
            Command
          </label>
          <input
            id="tool-command"
            className={inputClass}
            placeholder="code"
            value={draft.command}
            onChange={(e) => setDraft({ ...draft, command: e.target.value })}
          />
        </>
      )}
      <label className="mt-2 block text-sm" htmlFor="tool-args">
        {draft.kind === "wsl" ? texts.wslArgsLabel : "Arguments (space-separated)"}
      </label>
      <input
        id="tool-args"
        className={`${inputClass} font-mono`}
        value={draft.argsText}
        onChange={(e) => setDraft({ ...draft, argsText: e.target.value })}
      />
      <div className="mt-2 flex gap-4 text-sm">
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={draft.targets.includes("repo")} onChange={(e) => toggleTarget("repo", e.target.checked)} />
          Repo folders
        </label>
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={draft.targets.includes("file")} onChange={(e) => toggleTarget("file", e.target.checked)} />
          Files
        </label>
      </div>
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className={buttonClass} onClick={() => setDraft(null)}>
          Cancel
        </button>
        <button type="button" className={filledButtonClass} onClick={save}>
          Save tool
        </button>
      </div>
    </section>
  );
}

export function ToolsTab({ draft, setDraft }: { draft: ToolDraft | null; setDraft: (d: ToolDraft | null) => void }) {
  const tools = useStore((s) => s.externalTools);
  const loading = useStore((s) => s.loading);
  const change = (next: ExternalTool[]) => saveTools(next);
  return (
    <div>
      <Box title="Git diff / merge presets">
        <p className="text-xs text-muted">
          Writes global <code>diff.tool</code> / <code>merge.tool</code> config for <code>git difftool</code> and <code>git mergetool</code>. Uses
          git's <code>$LOCAL</code> / <code>$REMOTE</code> tokens (not <code>{"{path}"}</code>). VS Code / Cursor also enable the matching external
          tool below.
        </p>
        <ul className="mt-2">
          {diffMergePresets().map((p) => (
            <li key={p.id} className="flex items-center gap-2 py-0.5">
              <span className="min-w-0 flex-1">
                <span className="text-sm">{p.label}</span> <span className="text-xs text-muted">{p.description}</span>
              </span>
              <button
                type="button"
                className={buttonClass}
                disabled={loading}
                aria-label={`Apply ${p.label}`}
                onClick={() => void dispatcher.applyDiffMergePreset(p.id)}
              >
                Apply
              </button>
            </li>
          ))}
        </ul>
      </Box>
      <p className="my-2 text-xs text-muted">
        Custom CLI tools appear in right-click menus and the command palette once enabled below (off by default). Placeholders:{" "}
        <code>{"{path}"}</code>, <code>{"{dir}"}</code>, <code>{"{fileName}"}</code>, <code>{"{wslPath}"}</code>. Rozuzu CLI installs into{" "}
        {settingsTexts().rozuzuInstallsInto} — see{" "}
        <button type="button" className={linkButtonClass} onClick={() => openLink(ROZUZU_CLI_DOCS_URL)}>
          Rozuzu CLI docs
        </button>
        .
      </p>
      <ul aria-label="External tools">
        {tools.map((t, i) => (
          <li key={t.id} className="flex items-center gap-2 border-b border-border py-1 text-sm">
            <input
              type="checkbox"
              aria-label={`Enable ${t.label}`}
              checked={t.enabled}
              onChange={(e) => change(tools.map((x) => (x.id === t.id ? { ...x, enabled: e.target.checked } : x)))}
            />
            <span className="min-w-0 flex-1 truncate">
              {t.label} <span className="text-xs text-muted">{t.kind + (t.builtin ? " · builtin" : "")}</span>
            </span>
            <button type="button" className={buttonClass} disabled={i === 0} onClick={() => change(moveTool(tools, i, -1))}>
              Up
            </button>
            <button type="button" className={buttonClass} disabled={i === tools.length - 1} onClick={() => change(moveTool(tools, i, 1))}>
              Down
            </button>
            <button type="button" className={buttonClass} onClick={() => setDraft(draftFromTool(t))}>
              Edit
            </button>
            {!t.builtin && (
              <button
                type="button"
                className="rounded border border-danger/40 px-3 py-1 text-sm text-danger hover:bg-danger/10"
                onClick={() => change(tools.filter((x) => x.id !== t.id || x.builtin))}
              >
                Delete
              </button>
            )}
          </li>
        ))}
      </ul>
      {draft && <ToolEditor draft={draft} setDraft={setDraft} />}
      <div className="mt-2 flex gap-2">
        <button type="button" className={buttonClass} onClick={() => setDraft(newToolDraft())}>
          Add custom tool
        </button>
        <button type="button" className={buttonClass} onClick={() => change(mergeExternalTools(tools))}>
          Reset built-in presets
        </button>
      </div>
    </div>
  );
}
