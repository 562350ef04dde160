// Which icon a file-tree entry gets: by its whole name first, then by its extension.

import type { DirEntryKind } from "../../store/types";

export type FileIconKind =
  | "folder"
  | "folder-open"
  | "typescript"
  | "javascript"
  | "json"
  | "markdown"
  | "rust"
  | "css"
  | "html"
  | "image"
  | "lock"
  | "git"
  | "yaml"
  | "toml"
  | "env"
  | "python"
  | "shell"
  | "link"
  | "special"
  | "generic";

export const fileNameIcons: Readonly<Record<string, FileIconKind>> = {
  ".gitignore": "git",
  ".gitattributes": "git",
  ".gitmodules": "git",
  ".env": "env",
  ".env.local": "env",
  ".env.example": "env",
  "cargo.lock": "lock",
  "package-lock.json": "lock",
  "pnpm-lock.yaml": "lock",
  "bun.lock": "lock",
  "bun.lockb": "lock",
  "yarn.lock": "lock",
  dockerfile: "shell",
  "docker-compose.yml": "yaml",
  "docker-compose.yaml": "yaml",
};

export const extensionIcons: Readonly<Record<string, FileIconKind>> = {
  ts: "typescript",
  tsx: "typescript",
  mts: "typescript",
  cts: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  json: "json",
  jsonc: "json",
  md: "markdown",
  mdx: "markdown",
  markdown: "markdown",
  rs: "rust",
  css: "css",
  scss: "css",
  less: "css",
  html: "html",
  htm: "html",
  png: "image",
  jpg: "image",
  jpeg: "image",
  gif: "image",
  webp: "image",
  bmp: "image",
  svg: "image",
  ico: "image",
  lock: "lock",
  yaml: "yaml",
  yml: "yaml",
  toml: "toml",
  py: "python",
  sh: "shell",
  bash: "shell",
  zsh: "shell",
  ps1: "shell",
  bat: "shell",
  cmd: "shell",
};

export const fileIconTitles: Readonly<Record<FileIconKind, string>> = {
  folder: "Folder",
  "folder-open": "Open folder",
  typescript: "TypeScript",
  javascript: "JavaScript",
  json: "JSON",
  markdown: "Markdown",
  rust: "Rust",
  css: "CSS",
  html: "HTML",
  image: "Image",
  lock: "Lockfile",
  git: "Git",
  yaml: "YAML",
  toml: "TOML",
  env: "Env",
  python: "Python",
  shell: "Shell",
  link: "Symbolic link",
  special: "Special file",
  generic: "File",
};

const lookup = (table: Readonly<Record<string, FileIconKind>>, key: string): FileIconKind | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export function fileIconKind(name: string, kind: DirEntryKind, open = false): FileIconKind {
  if (kind === "dir") return open ? "folder-open" : "folder";
  if (kind === "link") return "link";
  if (kind !== "file") return "special";
  const lower = name.toLowerCase();
  const byName = lookup(fileNameIcons, lower);
  if (byName) return byName;
  const dot = lower.lastIndexOf(".");
  // A name whose only dot is its first character (".bashrc") has no extension.
  if (dot > 0 && dot < lower.length - 1) {
    const byExtension = lookup(extensionIcons, lower.slice(dot + 1));
    if (byExtension) return byExtension;
  }
  return lower.endsWith(".lock") ? "lock" : "generic";
}

export const README_CANDIDATES = ["README.md", "Readme.md", "readme.md", "README", "readme"] as const;

/** The README to show: the first candidate the root holds as a file, compared without regard to case. */
export function findReadme(root: readonly { name: string; kind: string }[]): { title: string; name: string } | null {
  for (const candidate of README_CANDIDATES) {
    const hit = root.find((e) => e.kind === "file" && e.name.toLowerCase() === candidate.toLowerCase());
    if (hit) return { title: candidate, name: hit.name };
  }
  return null;
}

export function isMarkdownPath(path: string): boolean {
  return /\.(md|markdown|mdown|mkd)$/i.test(path);
}
