// The .gitignore editor's work: the built-in templates, the repository's current
// ignore rules, composing the text from templates, and saving it.

import { failureText, invokeCommand } from "../bridge/bridge";
import { getState } from "../store/store";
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
    if (e === MISSING_FILE) return true;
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
  getState().setGitignoreEditorContent(read.content);
  return true;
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
  if (!repoPath) return;
  s.setGitOpLoading(true);
  try {
    await invokeCommand("fs:write-file", { repoPath, relativePath: ".gitignore", content: s.gitignoreEditorContent });
    getState().showToast("Saved .gitignore");
    getState().closeGitignoreEditor();
  } catch (e) {
    getState().setError(failureText(e, "Failed to save .gitignore"));
  } finally {
    getState().setGitOpLoading(false);
  }
}
