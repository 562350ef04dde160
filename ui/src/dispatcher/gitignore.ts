// The .gitignore editor's work: the built-in templates, the repository's current
// ignore rules, composing the text from templates, and saving it.

import { failureText, invokeCommand } from "../bridge/bridge";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import type { FileRead } from "../store/types";

export interface GitignoreTemplate {
  id: string;
  name: string;
  content: string;
}

export type GitignoreApplyMode = "replace" | "merge";

export const GITIGNORE_TEMPLATE_CATEGORIES: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["Languages", ["node", "python", "rust", "go", "java", "c++", "ruby", "swift", "kotlin", "scala", "elixir", "dotnet", "bun"]],
  ["Frameworks", ["vue", "nextjs", "rails", "laravel", "terraform", "unity", "unrealengine"]],
  ["Editors", ["visualstudiocode", "jetbrains", "vim", "emacs", "xcode", "visualstudio"]],
  ["OS", ["macos", "windows", "linux"]],
  ["BuildTools", ["cmake", "gradle", "maven"]],
];

/** The host's answer when the file is not there. */
const MISSING_FILE = "Not a file";
/** The version the host gives a file that is not there. */
const MISSING_VERSION = "none";
/** The start of the host's refusal to save over a change made on disk since the file was read. */
const CHANGED_ON_DISK = ".gitignore was changed on disk";

export function gitignoreTemplates(): GitignoreTemplate[] {
  return getState().gitignoreTemplates as GitignoreTemplate[];
}

/** Loads the built-in templates once; they then stay for the life of the window. */
export async function loadGitignoreTemplates(): Promise<void> {
  const s = getState();
  if (s.gitignoreTemplates.length > 0 || s.gitignoreTemplatesLoading) return;
  s.setGitignoreTemplatesLoading(true);
  try {
    const { templates } = await invokeCommand("git:gitignore-templates", {});
    getState().setGitignoreTemplates(templates ?? []);
  } catch (e) {
    getState().setError(failureText(e, "Failed to load templates"));
  } finally {
    getState().setGitignoreTemplatesLoading(false);
  }
}

const stillEditing = (path: string) => {
  const s = getState();
  return s.showGitignoreEditor && s.gitignoreEditorPath === path;
};

/**
 * Puts the repository's current .gitignore into the editor, so that saving keeps the
 * rules already there; a repository without one starts empty. A file that cannot be
 * read whole closes the editor with the reason, since saving would replace it.
 * Answers true when the editor holds the file's rules.
 */
export async function loadGitignoreFile(path: string): Promise<boolean> {
  let read: FileRead;
  try {
    read = await invokeCommand("fs:read-file", { repoPath: path, relativePath: ".gitignore" });
  } catch (e) {
    if (!stillEditing(path)) return false;
    if (e === MISSING_FILE) {
      setDispatcherState({ gitignoreVersion: MISSING_VERSION });
      getState().setGitignoreEditorNotice(null);
      getState().setGitignoreEditorContent("");
      return true;
    }
    getState().setError(failureText(e, "Failed to read .gitignore"));
    getState().closeGitignoreEditor();
    return false;
  }
  if (!stillEditing(path)) return false;
  if (read.binary || read.truncated) {
    getState().setError(read.binary ? ".gitignore is not a text file; edit it outside the app" : ".gitignore is too large to edit here");
    getState().closeGitignoreEditor();
    return false;
  }
  setDispatcherState({ gitignoreVersion: read.version ?? null });
  // Bytes that are not UTF-8 cannot be shown as they are: the text shown stands in for
  // them, and saving it would replace each with U+FFFD. The file is shown read-only.
  getState().setGitignoreEditorNotice(read.utf8 === false ? "not-utf8" : null);
  getState().setGitignoreEditorContent(read.content);
  return true;
}

/**
 * Files changed on disk while the editor is open: when the .gitignore is no longer the
 * one read, the editor says so and offers to read it again.
 */
export async function checkGitignoreOnDisk(path: string): Promise<void> {
  const held = dispatcherState().gitignoreVersion;
  if (held === null || !stillEditing(path)) return;
  let now: string | null;
  try {
    now = (await invokeCommand("fs:read-file", { repoPath: path, relativePath: ".gitignore" })).version ?? null;
  } catch (e) {
    now = e === MISSING_FILE ? MISSING_VERSION : null;
  }
  if (now === null || !stillEditing(path) || dispatcherState().gitignoreVersion !== held) return;
  if (now !== held && getState().gitignoreEditorNotice !== "not-utf8") getState().setGitignoreEditorNotice("changed-on-disk");
}

/** The editor text after applying a template in the given mode. */
export function composeGitignore(current: string, template: GitignoreTemplate, mode: GitignoreApplyMode): string {
  if (mode === "merge" && current !== "") {
    return `${current.trimEnd()}\n\n# ${template.name}\n${template.content}`;
  }
  return template.content;
}

export function applyGitignoreTemplate(template: GitignoreTemplate, mode: GitignoreApplyMode): void {
  const s = getState();
  if (!s.gitignoreEditorPath) return;
  s.setGitignoreEditorContent(composeGitignore(s.gitignoreEditorContent, template, mode));
  s.showToast(`Applied "${template.name}" template`);
}

/** Writes the editor text as the repository's top-level .gitignore and closes the editor. */
export async function saveGitignore(): Promise<void> {
  const s = getState();
  const repoPath = s.gitignoreEditorPath;
  if (!repoPath || s.gitignoreEditorNotice === "not-utf8") return;
  // The save carries the version read: the host refuses it when the file changed since.
  const expectedVersion = dispatcherState().gitignoreVersion ?? undefined;
  s.setGitOpLoading(true);
  try {
    await invokeCommand("fs:write-file", { repoPath, relativePath: ".gitignore", content: s.gitignoreEditorContent, expectedVersion });
    setDispatcherState({ gitignoreVersion: null });
    getState().showToast("Saved .gitignore");
    getState().closeGitignoreEditor();
  } catch (e) {
    const text = failureText(e, "Failed to save .gitignore");
    if (text.startsWith(CHANGED_ON_DISK)) getState().setGitignoreEditorNotice("changed-on-disk");
    getState().setError(text);
  } finally {
    getState().setGitOpLoading(false);
  }
}
