import { describe, expect, it, vi } from "vitest";
import { getState } from "../../store/store";
import { installFakeHost } from "../../test/fakeHost";
import { focusCommitMessage, handleKeyboardShortcut } from "../appearance";

type Where = "page" | "input" | "commit box" | "terminal" | "under a dialog" | "dialog field";
type Effect = "palette" | "refresh" | "focus commit" | "pull" | "sidebar" | "nothing";

function targetIn(where: Where): HTMLElement {
  // The terminal's text area comes first in the page, as it does with the pane open.
  document.body.innerHTML = `<div data-terminal-pane><textarea id="xterm"></textarea></div><textarea id="commit-summary"></textarea><input id="field">`;
  if (where === "under a dialog" || where === "dialog field")
    document.body.insertAdjacentHTML("beforeend", `<div role="dialog" aria-modal="true"><input id="in-dialog"></div>`);
  const id = { page: "", input: "field", "commit box": "commit-summary", terminal: "xterm", "under a dialog": "", "dialog field": "in-dialog" }[
    where
  ];
  return id ? document.getElementById(id)! : document.body;
}

describe("focus commit message", () => {
  it("brings the Changes view on screen and focuses its summary once it is there, never the terminal", async () => {
    installFakeHost();
    getState().addRepo("/work/r");
    getState().setAppMode("radazaru");
    getState().setWorkspaceTab("history");
    document.body.innerHTML = `<div data-terminal-pane><textarea id="xterm"></textarea></div>`;
    focusCommitMessage();
    expect([getState().appMode, getState().workspaceTab]).toEqual(["workspace", "changes"]);
    // The view draws its summary a frame later.
    document.body.insertAdjacentHTML("beforeend", `<textarea id="commit-summary"></textarea>`);
    await vi.waitFor(() => expect(document.activeElement?.id).toBe("commit-summary"));
  });
});

describe("window shortcuts", () => {
  it.each<[string, KeyboardEventInit, Where, Effect]>([
    ["Ctrl+K", { key: "k", ctrlKey: true }, "page", "palette"],
    ["Ctrl+K", { key: "K", ctrlKey: true, shiftKey: true }, "input", "palette"],
    ["Meta+K", { key: "k", metaKey: true }, "commit box", "palette"],
    ["Ctrl+K", { key: "k", ctrlKey: true }, "terminal", "palette"],
    ["Ctrl+Shift+P", { key: "P", ctrlKey: true, shiftKey: true }, "terminal", "nothing"],
    ["Ctrl+K", { key: "k", ctrlKey: true }, "under a dialog", "nothing"],
    ["Ctrl+K", { key: "k", ctrlKey: true }, "dialog field", "nothing"],
    ["F5", { key: "F5" }, "under a dialog", "nothing"],
    ["Ctrl+B", { key: "b", ctrlKey: true }, "under a dialog", "nothing"],
    ["Ctrl+Shift+G", { key: "G", ctrlKey: true, shiftKey: true }, "under a dialog", "nothing"],
    ["Ctrl+Shift+P", { key: "P", ctrlKey: true, shiftKey: true }, "input", "palette"],
    ["F5", { key: "F5" }, "page", "refresh"],
    ["F5", { key: "F5" }, "commit box", "nothing"],
    ["F5", { key: "F5" }, "terminal", "nothing"],
    ["Ctrl+Shift+C", { key: "C", ctrlKey: true, shiftKey: true }, "page", "focus commit"],
    ["Ctrl+Shift+C", { key: "c", ctrlKey: true, shiftKey: true }, "input", "nothing"],
    ["Ctrl+Shift+G", { key: "G", ctrlKey: true, shiftKey: true }, "page", "pull"],
    ["Meta+Shift+G", { key: "g", metaKey: true, shiftKey: true }, "page", "nothing"],
    ["Ctrl+B", { key: "b", ctrlKey: true }, "page", "sidebar"],
    ["Ctrl+Shift+B", { key: "B", ctrlKey: true, shiftKey: true }, "page", "sidebar"],
    ["Ctrl+Alt+B", { key: "b", ctrlKey: true, altKey: true }, "page", "sidebar"],
    ["Ctrl+B", { key: "b", ctrlKey: true }, "input", "nothing"],
    ["Meta+B", { key: "b", metaKey: true }, "page", "nothing"],
    ["Ctrl+B", { key: "b", ctrlKey: true }, "terminal", "nothing"],
  ])("%s in the %s: %s", (_name, init, where, effect) => {
    const host = installFakeHost()
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] })
      .on("git_pull", null)
      .on("git_branch_list", { branches: [], current: "main" })
      .on("git_remote_ahead", { ahead: 0, behind: 0 });
    getState().addRepo("/work/r");
    const target = targetIn(where);
    const event = new KeyboardEvent("keydown", { cancelable: true, bubbles: true, ...init });
    target.dispatchEvent(event);
    handleKeyboardShortcut(event);
    const seen: Effect[] = [];
    if (getState().showCommandPalette) seen.push("palette");
    if (host.names()[0] === "git_status") seen.push("refresh");
    if (host.names().includes("git_pull")) seen.push("pull");
    if (document.activeElement?.id === "commit-summary") seen.push("focus commit");
    if (getState().sidebarCollapsed) seen.push("sidebar");
    expect(seen).toEqual(effect === "nothing" ? [] : [effect]);
    expect(event.defaultPrevented).toBe(effect !== "nothing");
  });

  // Looking for an open dialog searches the whole page, which a long diff makes large:
  // keys that are no shortcut (typed text above all) must not pay for it.
  it.each<[string, Where, KeyboardEventInit]>([
    ["a letter", "commit box", { key: "f" }],
    ["a capital", "input", { key: "F", shiftKey: true }],
    ["a letter", "page", { key: "b" }],
    ["Ctrl+A", "input", { key: "a", ctrlKey: true }],
    ["Backspace", "commit box", { key: "Backspace" }],
  ])("%s in the %s searches the page for no dialog", (_name, where, init) => {
    const target = targetIn(where);
    const search = vi.spyOn(document, "querySelector");
    const event = new KeyboardEvent("keydown", { cancelable: true, bubbles: true, ...init });
    target.dispatchEvent(event);
    handleKeyboardShortcut(event);
    const searches = search.mock.calls.length;
    search.mockRestore();
    expect(searches).toBe(0);
    expect(event.defaultPrevented).toBe(false);
  });
});
