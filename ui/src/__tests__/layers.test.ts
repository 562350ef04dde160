// The front end's layers, read from the import statements of its source files:
// views act through the dispatcher, the dispatcher's modules form no circle, and
// nothing below the views reaches up into them.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** Source files under `folder` (relative to src/), tests and test helpers left out. */
function sourceFiles(folder: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) {
        if (name !== "__tests__") walk(full);
      } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) {
        out.push(relative(SRC, full));
      }
    }
  };
  walk(join(SRC, folder));
  return out.sort();
}

/** Every module specifier a file names: static and dynamic imports and re-exports. */
function importSpecifiers(text: string): string[] {
  const found: string[] = [];
  const patterns = [
    /\bimport\s+(?:type\s+)?[^'"();]*?\bfrom\s*["']([^"']+)["']/g,
    /\bexport\s+(?:type\s+)?(?:\*(?:\s+as\s+\w+)?|\{[^}]*\})\s*from\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const pattern of patterns) for (const m of text.matchAll(pattern)) found.push(m[1]);
  return found;
}

/** The source file (relative to src/) a relative specifier of `from` names, or null for a package. */
function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(SRC, dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(SRC, candidate);
  }
  throw new Error(`${from}: cannot resolve "${specifier}"`);
}

function importsOf(file: string): string[] {
  const text = readFileSync(join(SRC, file), "utf8");
  return importSpecifiers(text)
    .map((s) => resolveImport(file, s))
    .filter((t): t is string => t !== null);
}

/** One circle of imports among `files`, as the list of files around it, or null. */
function findCycle(files: readonly string[], edgesOf: (file: string) => string[] = importsOf): string[] | null {
  const inSet = new Set(files);
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (file: string): string[] | null => {
    state.set(file, "open");
    stack.push(file);
    for (const next of edgesOf(file)) {
      if (!inSet.has(next)) continue;
      if (state.get(next) === "open") return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const cycle = visit(next);
        if (cycle) return cycle;
      }
    }
    stack.pop();
    state.set(file, "done");
    return null;
  };
  for (const file of files) {
    if (state.has(file)) continue;
    const cycle = visit(file);
    if (cycle) return cycle;
  }
  return null;
}

/** "file -> import" for every import of `files` that lands under one of `folders`. */
function importsInto(files: readonly string[], folders: readonly string[]): string[] {
  const out: string[] = [];
  for (const file of files) {
    for (const target of importsOf(file)) {
      if (folders.some((f) => target.startsWith(`${f}/`))) out.push(`${file} -> ${target}`);
    }
  }
  return out;
}

describe("import reading", () => {
  it("finds every form of import and re-export", () => {
    const text = [
      'import { a } from "./a";',
      'import type { B } from "../b";',
      'import * as c from "./c";',
      'import d, { e } from "./d";',
      'import {\n  f,\n  g,\n} from "./fg";',
      'import "./side-effect.css";',
      'export { h } from "./h";',
      'export * from "./star";',
      'const lazy = import("./lazy");',
    ].join("\n");
    expect(importSpecifiers(text)).toEqual(
      expect.arrayContaining(["./a", "../b", "./c", "./d", "./fg", "./side-effect.css", "./h", "./star", "./lazy"]),
    );
  });

  it("resolves the dispatcher's own imports to its files", () => {
    const modules = importsOf("dispatcher/index.ts");
    expect(modules).toContain("dispatcher/repoActions.ts");
    expect(modules).toContain("dispatcher/refresh.ts");
  });

  it("finds a circle, also a long one, and passes a graph without one", () => {
    const graph = (edges: Record<string, string[]>) => (file: string) => edges[file] ?? [];
    const files = ["a", "b", "c", "d"];
    expect(findCycle(files, graph({ a: ["b"], b: ["c"], c: ["d"], d: ["b"] }))).toEqual(["b", "c", "d", "b"]);
    expect(findCycle(files, graph({ a: ["a"] }))).toEqual(["a", "a"]);
    expect(findCycle(files, graph({ a: ["b", "c"], b: ["d"], c: ["d"], d: ["outside"] }))).toBeNull();
  });
});

describe("front-end layers", () => {
  it("has no circle of imports among the dispatcher's modules", () => {
    expect(findCycle(sourceFiles("dispatcher"))).toBeNull();
  });

  it("lets views reach the host only through the dispatcher", () => {
    expect(importsInto(sourceFiles("views"), ["bridge"])).toEqual([]);
  });

  it("gives every dispatcher method one module, so none hides another in the dispatcher object", async () => {
    const index = readFileSync(join(SRC, "dispatcher/index.ts"), "utf8");
    const spread = [...index.matchAll(/import \* as (\w+) from "\.\/(\w+)"/g)].map((m) => m[2]);
    expect(spread.length).toBeGreaterThan(10);
    const owners = new Map<string, string[]>();
    for (const name of spread) {
      const module = (await import(`../dispatcher/${name}.ts`)) as Record<string, unknown>;
      for (const key of Object.keys(module)) owners.set(key, [...(owners.get(key) ?? []), name]);
    }
    const twice = [...owners].filter(([, modules]) => modules.length > 1).map(([key, modules]) => `${key}: ${modules.join(", ")}`);
    expect(twice).toEqual([]);
  });

  it("keeps what several view folders use in components/ or lib/", () => {
    // The shell's own files (App, Overlays, the sidebar) at the top of views/ compose
    // the view folders; a view folder takes nothing from another one, except a view
    // shown whole inside another.
    const shownWhole = new Set(["views/developer/DeveloperTab.tsx"]);
    const folderOf = (file: string) => dirname(file).split("/").slice(0, 2).join("/");
    const crossing: string[] = [];
    for (const file of sourceFiles("views")) {
      if (folderOf(file) === "views") continue;
      for (const target of importsOf(file)) {
        if (!target.startsWith("views/") || folderOf(target) === folderOf(file) || shownWhole.has(target)) continue;
        crossing.push(`${file} -> ${target}`);
      }
    }
    expect(crossing).toEqual([]);
  });

  it("keeps the dispatcher's state in the store, not in module variables", () => {
    const found: string[] = [];
    for (const file of [...sourceFiles("dispatcher"), ...sourceFiles("store")]) {
      readFileSync(join(SRC, file), "utf8")
        .split("\n")
        .forEach((line, i) => {
          if (/^(?:export\s+)?(?:let|var)\s/.test(line) || /^(?:export\s+)?const\s+\w+\s*(?::[^=]+)?=\s*new\s/.test(line)) {
            found.push(`${file}:${i + 1}: ${line}`);
          }
        });
    }
    expect(found).toEqual([]);
  });

  it("keeps the dispatcher, the store and the helpers free of view code", () => {
    const below = ["dispatcher", "store", "lib", "components"].flatMap(sourceFiles);
    expect(importsInto(below, ["views"])).toEqual([]);
  });
});
