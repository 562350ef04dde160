import { describe, expect, it } from "vitest";
import type { DirEntry, FileRead } from "../../../store/types";
import { formatRunDuration, runStateColor, runStateGlyph } from "../runFormat";
import { chunkRunLog, RunLog, stripTerminalCodes } from "../../../lib/runLog";
import { filterWorkflowRuns, findWorkflowFile, listWorkflowFiles, readWorkflowName, workflowFileStem } from "../../../lib/workflowRuns";

const RUNS = [
  { id: "1", workflow: "CI", status: "completed", conclusion: "success" },
  { id: "2", workflow: "Deploy CI", status: "completed", conclusion: "timed_out" },
  { id: "3", workflow: "Release", status: "queued", conclusion: null },
  { id: "4", workflow: "Release", status: "waiting", conclusion: null },
  { id: "5", workflow: "Lint", status: "completed", conclusion: "failure" },
  { id: "6", workflow: "Lint", status: "pending", conclusion: null },
  { id: "7", workflow: "Docs", status: "in_progress", conclusion: null },
  { id: "8", workflow: "Docs", status: "completed", conclusion: "cancelled" },
];

describe("filterWorkflowRuns", () => {
  it.each([
    ["", "", ["1", "2", "3", "4", "5", "6", "7", "8"]],
    ["ci", "", ["1", "2"]],
    ["  CI ", "failure", ["2"]],
    ["", "failure", ["2", "5"]],
    ["", "success", ["1"]],
    ["", "in_progress", ["3", "4", "6", "7"]],
    ["", "completed", ["1", "2", "5", "8"]],
    ["", "cancelled", ["8"]],
    ["", " QUEUED ", ["3"]],
    ["release", "completed", []],
  ])("workflow %j and status %j keep %j", (workflow, status, ids) => {
    expect(filterWorkflowRuns(RUNS, { workflow, status }).map((r) => r.id)).toEqual(ids);
  });
});

describe("readWorkflowName and workflowFileStem", () => {
  it.each([
    ["name: CI\non: push\n", "CI"],
    ['# comment\n\nname: "Build and test"\n', "Build and test"],
    ["NAME: 'quoted'\r\non: push\r\n", "quoted"],
    ["on: push\njobs:\n  build:\n    name: inner\nname: Later top level\n", "Later top level"],
    ["on: push\njobs:\n  build:\n    name: inner\n", null],
    ["name:\non: push\n", null],
    ['name: ""\n', null],
    ["  name: indented\n", null],
    ["", null],
  ])("%j names %j", (content, name) => {
    expect(readWorkflowName(content)).toBe(name);
  });

  it.each([
    ["ci.yml", "ci"],
    ["Build.YAML", "Build"],
    ["x.yml.bak", "x.yml.bak"],
    ["release.yaml.yml", "release.yaml"],
  ])("stem of %j is %j", (name, stem) => {
    expect(workflowFileStem(name)).toBe(stem);
  });
});

function repoFiles(files: Record<string, string | FileRead | null>) {
  const reads: string[] = [];
  const listDir = async (rel: string): Promise<DirEntry[]> => {
    expect(rel).toBe(".github/workflows");
    return [
      { name: "sub", path: ".github\\workflows\\sub", kind: "dir" },
      { name: "notes.txt", path: ".github/workflows/notes.txt", kind: "file" },
      ...Object.keys(files).map((name) => ({ name, path: `.github\\workflows\\${name}`, kind: "file" as const })),
    ];
  };
  const readFile = async (rel: string): Promise<FileRead | null> => {
    reads.push(rel);
    const f = files[rel.slice(".github/workflows/".length)];
    if (f === null || f === undefined) return null;
    return typeof f === "string" ? { content: f, truncated: false, binary: false } : f;
  };
  return { listDir, readFile, reads };
}

describe("findWorkflowFile", () => {
  const files = {
    "ci.yml": "name: Continuous\n",
    "build.yaml": "on: push\njobs:\n  a:\n    name: Build and test\nname: 'Build and test'\n",
    "deploy.yml": "name: Deploy\n",
  };

  it("lists the YAML files sorted, with forward slashes", async () => {
    const { listDir } = repoFiles(files);
    expect(await listWorkflowFiles(listDir)).toEqual([
      { name: "build.yaml", relativePath: ".github/workflows/build.yaml" },
      { name: "ci.yml", relativePath: ".github/workflows/ci.yml" },
      { name: "deploy.yml", relativePath: ".github/workflows/deploy.yml" },
    ]);
  });

  it.each([
    ["a picked file wins", ".github\\workflows\\deploy.yml", "CI", "deploy.yml", "picked"],
    ["the stem matches the workflow", null, "CI", "ci.yml", "stem"],
    ["the top-level name matches", null, "build and test", "build.yaml", "name"],
    ["nothing matches: the first file", null, "Unknown", "build.yaml", "fallback"],
    ["no workflow name: the first file", null, null, "build.yaml", "fallback"],
    ["a picked path not listed is ignored", ".github/workflows/gone.yml", "Deploy", "deploy.yml", "stem"],
  ])("%s", async (_, preferredPath, workflowName, file, matchedBy) => {
    const { listDir, readFile } = repoFiles(files);
    const match = await findWorkflowFile({ listDir, readFile, preferredPath, workflowName });
    expect(match).toMatchObject({ relativePath: `.github/workflows/${file}`, matchedBy });
  });

  it("skips unreadable and binary files and answers none without workflows", async () => {
    const binary = { content: "", truncated: false, binary: true };
    const { listDir, readFile } = repoFiles({ "a.yml": binary, "b.yml": null, "c.yml": "name: Target\n" });
    expect(await findWorkflowFile({ listDir, readFile, preferredPath: ".github/workflows/a.yml", workflowName: "target" })).toMatchObject({
      relativePath: ".github/workflows/c.yml",
      matchedBy: "name",
    });
    expect(await findWorkflowFile({ listDir, readFile, workflowName: null })).toBeNull();
    const empty = repoFiles({});
    expect(await findWorkflowFile({ listDir: empty.listDir, readFile: empty.readFile, workflowName: "CI" })).toBeNull();
  });
});

describe("run durations, colours and glyphs", () => {
  it.each([
    ["2024-01-01T00:00:00Z", "2024-01-01T00:00:05Z", "5s"],
    ["2024-01-01T00:00:00Z", "2024-01-01T00:01:15Z", "1m 15s"],
    ["2024-01-01T00:00:00Z", "2024-01-01T00:10:00Z", "10m 00s"],
    ["2024-01-01T00:00:00Z", "2024-01-01T00:00:00.600Z", "1s"],
    ["2024-01-01T00:00:00Z", null, ""],
    [null, "2024-01-01T00:00:00Z", ""],
    ["garbage", "2024-01-01T00:00:00Z", ""],
    ["2024-01-01T00:01:00Z", "2024-01-01T00:00:00Z", ""],
  ])("%s → %s reads %j", (start, end, text) => {
    expect(formatRunDuration(start, end)).toBe(text);
  });

  it.each([
    ["completed", "success", "green", "✓"],
    ["completed", "failure", "red", "✕"],
    ["completed", "timed_out", "red", "✕"],
    ["completed", "skipped", "muted", "−"],
    ["completed", "cancelled", "muted", "?"],
    ["in_progress", null, "amber", "●"],
    ["queued", null, "amber", "●"],
    ["waiting", null, "muted", "?"],
  ])("%s/%s is %s %s", (status, conclusion, color, glyph) => {
    expect(runStateColor(status, conclusion)).toBe(color);
    expect(runStateGlyph(status, conclusion)).toBe(glyph);
  });
});

describe("bounded run log", () => {
  it("keeps the newest lines and says how many were dropped", () => {
    const log = new RunLog(3, 1_000_000);
    for (let i = 1; i <= 5; i++) log.append(`line ${i}\n`);
    expect(log.text()).toBe("… 2 earlier lines dropped\nline 3\nline 4\nline 5\n");
    log.append("partial");
    log.append(" end\nnext\n");
    expect(log.text()).toBe("… 4 earlier lines dropped\nline 5\npartial end\nnext\n");
    log.clear();
    expect(log.text()).toBe("");
  });

  it("drops old lines when the text grows past its size limit, and removes terminal codes", () => {
    const log = new RunLog(1000, 25);
    log.append("\u001b[32m✓ build\u001b[0m in 3s\n");
    log.append("0123456789\n0123456789\n");
    expect(log.text()).toBe("… 1 earlier line dropped\n0123456789\n0123456789\n");
    expect(stripTerminalCodes("\u001b]0;title\u0007a\u001b[1;31mb\u001b[K")).toBe("ab");
  });

  it("stays bounded over a long run", () => {
    const log = new RunLog();
    for (let i = 0; i < 20_000; i++) log.append(`step ${i} ✓ some output of the job\n`);
    expect(log.lineCount).toBe(5000);
    expect(log.dropped).toBe(15_000);
    expect(log.text().endsWith("step 19999 ✓ some output of the job\n")).toBe(true);
  });
});

describe("log pieces", () => {
  it("cut at fixed line numbers, so a new line changes only the last piece", () => {
    const log = new RunLog(250, 1_000_000);
    for (let i = 0; i < 240; i++) log.append(`line ${i}\n`);
    log.append("partial");
    const before = chunkRunLog(log.text(), 100);
    expect(before.map((c) => c.text).join("")).toBe(log.text());
    expect(before.map((c) => c.key)).toEqual([0, 1, 2]);
    expect(before[2].text.endsWith("line 239\npartial")).toBe(true);

    log.append(" done\n");
    for (let i = 241; i < 300; i++) log.append(`line ${i}\n`);
    const after = chunkRunLog(log.text(), 100);
    expect(after.map((c) => c.text).join("")).toBe(log.text());
    // 50 lines dropped: the note, then pieces 0 (trimmed), 1 (unchanged) and 2.
    expect(after.map((c) => c.key)).toEqual([-1, 0, 1, 2]);
    expect(after[0].text).toBe("… 50 earlier lines dropped\n");
    expect(after[1].text.startsWith("line 50\n")).toBe(true);
    expect(after[2]).toEqual(before[1]);
    expect(chunkRunLog("")).toEqual([]);
  });
});
