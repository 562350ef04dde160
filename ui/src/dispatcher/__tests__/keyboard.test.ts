import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { handleKeyboardShortcut, hotkeyFromEvent, matchesHotkey } from "../appearance";

const key = (init: KeyboardEventInit, target?: HTMLElement) => {
  const e = new KeyboardEvent("keydown", { cancelable: true, bubbles: true, ...init });
  if (target) Object.defineProperty(e, "target", { value: target });
  return e;
};

describe("hot keys", () => {
  it.each<[string, KeyboardEventInit, boolean]>([
    ["Ctrl+Shift+P", { key: "P", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+Shift+P", { key: "p", ctrlKey: true, shiftKey: true, altKey: true }, false],
    ["Cmd+K", { key: "k", ctrlKey: true }, true],
    ["F5", { key: "F5" }, true],
    ["Alt+Space", { key: " ", code: "Space", altKey: true }, true],
    ["", { key: "a" }, false],
  ])("%s matches %j: %s", (text, init, expected) => {
    expect(matchesHotkey(key(init), text)).toBe(expected);
  });

  it.each<[KeyboardEventInit, string | null]>([
    [{ key: "a", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+A"],
    [{ key: " ", altKey: true }, "Alt+Space"],
    [{ key: "Shift", shiftKey: true }, null],
    [{ key: "F5" }, "F5"],
  ])("records %j as %s", (init, expected) => {
    expect(hotkeyFromEvent(key(init))).toBe(expected);
  });

  it("F5 refreshes outside text fields only; Ctrl+K opens the palette everywhere, the terminal included", () => {
    const host = installFakeHost().on("git_status", { branch: "", staged: [], unstaged: [], untracked: [] });
    getState().addRepo("/r");
    const box = document.createElement("textarea");
    handleKeyboardShortcut(key({ key: "F5" }, box));
    expect(host.calls).toHaveLength(0);
    handleKeyboardShortcut(key({ key: "F5" }, document.body));
    expect(host.names()).toEqual(["git_status"]);
    handleKeyboardShortcut(key({ key: "k", ctrlKey: true }, box));
    expect(getState().showCommandPalette).toBe(true);
    getState().setShowCommandPalette(false);
    const pane = document.createElement("div");
    pane.dataset.terminalPane = "";
    const inside = document.createElement("textarea");
    pane.appendChild(inside);
    handleKeyboardShortcut(key({ key: "k", ctrlKey: true }, inside));
    expect(getState().showCommandPalette).toBe(true);
    getState().setShowCommandPalette(false);
    // The palette hot key typed in the terminal stays with the shell.
    handleKeyboardShortcut(key({ key: "P", ctrlKey: true, shiftKey: true }, inside));
    expect(getState().showCommandPalette).toBe(false);
    getState().setHotkeyCommandPalette("Ctrl+Alt+P");
    handleKeyboardShortcut(key({ key: "P", ctrlKey: true, shiftKey: true }, document.body));
    expect(getState().showCommandPalette).toBe(false);
    handleKeyboardShortcut(key({ key: "b", ctrlKey: true }, document.body));
    expect(getState().sidebarCollapsed).toBe(true);
  });
});
