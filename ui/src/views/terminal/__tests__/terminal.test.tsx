import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { MAX_PENDING_CHARS, TerminalOutputHub } from "../outputHub";
import { TerminalPane } from "../TerminalPane";
import { resolveShellPath, shouldSendSize, terminalTabTitle } from "../terminalModel";
import { resetTerminalSessions } from "../terminalSessions";
import type { TerminalWidget } from "../terminalWidget";

class FakeWidget implements TerminalWidget {
  static all: FakeWidget[] = [];
  static size = { cols: 80, rows: 24 };
  cols = 0;
  rows = 0;
  written = "";
  unshown: Array<() => void> = [];
  disposed = false;
  focused = 0;
  private listeners: Array<(d: string) => void> = [];
  constructor() {
    FakeWidget.all.push(this);
  }
  open() {}
  fit() {
    this.cols = FakeWidget.size.cols;
    this.rows = FakeWidget.size.rows;
  }
  write(data: string, done?: () => void) {
    this.written += data;
    if (done) this.unshown.push(done);
  }
  /** Takes in everything written so far, as the emulator would on its next turn. */
  show() {
    const done = this.unshown;
    this.unshown = [];
    for (const d of done) d();
  }
  drain() {
    return Promise.resolve();
  }
  onData(listener: (d: string) => void) {
    this.listeners.push(listener);
    return { dispose: () => (this.listeners = this.listeners.filter((l) => l !== listener)) };
  }
  type(data: string) {
    for (const l of this.listeners) l(data);
  }
  focus() {
    this.focused++;
  }
  dispose() {
    this.disposed = true;
  }
}

beforeEach(() => {
  FakeWidget.all = [];
  FakeWidget.size = { cols: 80, rows: 24 };
  resetTerminalSessions(() => new FakeWidget());
});

let next = 0;
function terminalHost(): FakeHost {
  next = 0;
  return installFakeHost()
    .on("terminal_spawn", () => ({ sessionId: `s${++next}` }))
    .on("terminal_write", null)
    .on("terminal_resize", null)
    .on("terminal_kill", null)
    .on("terminal_ack", null)
    .on("app_set_settings", null);
}

async function showPane() {
  act(() => getState().setShowTerminal(true));
  await act(flush);
}

const tabTitles = () =>
  within(screen.getByRole("tablist", { name: "Terminal tabs" }))
    .getAllByRole("tab")
    .map((t) => t.textContent);

describe("terminal helpers", () => {
  it.each<[string, string, string, string | undefined]>([
    ["custom", "  /usr/bin/fish ", "/opt/pwsh", "/usr/bin/fish"],
    ["custom", "   ", "/opt/pwsh", undefined],
    ["pwsh", "/usr/bin/fish", " /opt/pwsh ", "/opt/pwsh"],
    ["pwsh", "", "", undefined],
    ["powershell", "/usr/bin/fish", "/opt/pwsh", undefined],
    ["cmd", "/usr/bin/fish", "/opt/pwsh", undefined],
  ])("%s with %j and %j sends %s", (shell, custom, pwsh, expected) => {
    expect(resolveShellPath(shell, custom, pwsh)).toBe(expected);
  });

  it.each<[string, string, number, boolean, string]>([
    ["powershell", "C:\\dev\\app", 1, true, "app (ps)"],
    ["pwsh", "/home/ana/app/", 3, true, "app (pwsh 3)"],
    ["cmd", "C:\\dev\\app", 2, true, "app (cmd 2)"],
    ["custom", "/srv/x", 1, true, "x (shell)"],
    ["powershell", ".", 1, true, ". (ps)"],
    ["powershell", "/", 1, true, "Terminal (ps)"],
    ["powershell", "\\\\//", 1, true, "Terminal (ps)"],
    ["powershell", "/home/ana/app", 1, false, "app (login)"],
    ["cmd", "/home/ana/app", 2, false, "app (sh 2)"],
  ])("%s in %s, tab %i (windows %s): %s", (shell, cwd, n, windows, title) => {
    expect(terminalTabTitle(shell, cwd, n, windows)).toBe(title);
  });

  it.each<[string, number, number, boolean]>([
    ["s1", 80, 24, true],
    ["s1", 1, 24, false],
    ["s1", 2, 0, false],
    ["s1", 2, 1, true],
    ["local-error-17", 80, 24, false],
  ])("size of %s at %i×%i is sent: %s", (id, cols, rows, sent) => {
    expect(shouldSendSize(id, cols, rows)).toBe(sent);
  });
});

describe("terminal output hub", () => {
  it("keeps output that arrives before a tab claims it and drops it after the session ended", () => {
    const hub = new TerminalOutputHub();
    hub.deliver({ sessionId: "a", data: "$ " });
    hub.deliver({ sessionId: "b", data: "other" });
    let a = "";
    const release = hub.claim("a", (d) => (a += d));
    hub.deliver({ sessionId: "a", data: "ls\r\n" });
    expect(a).toBe("$ ls\r\n");
    release();
    hub.deliver({ sessionId: "a", data: "late" });
    hub.end("a");
    hub.deliver({ sessionId: "a", data: "later" });
    let again = "";
    hub.claim("a", (d) => (again += d));
    expect(again).toBe("");
    expect(hub.pendingCount()).toBe(1);
  });

  it("acknowledges output once it is shown or dropped, one acknowledgement on its way at a time", async () => {
    const sent: Array<[string, number]> = [];
    const answers: Array<() => void> = [];
    const hub = new TerminalOutputHub((id, chars) => {
      sent.push([id, chars]);
      return new Promise<void>((resolve) => answers.push(resolve));
    });
    // Unclaimed output beyond what is kept: the dropped part needs no showing.
    const big = "x".repeat(MAX_PENDING_CHARS);
    hub.deliver({ sessionId: "a", data: big });
    hub.deliver({ sessionId: "a", data: "tail" });
    expect(sent).toEqual([["a", big.length]]);
    const shown: Array<() => void> = [];
    let text = "";
    hub.claim("a", (d, done) => {
      text += d;
      shown.push(done);
    });
    hub.deliver({ sessionId: "a", data: "\u20ac1" });
    expect(text).toBe("tail\u20ac1");
    shown.forEach((done) => done());
    // Shown while the first acknowledgement is on its way: the two go together after it.
    expect(sent).toEqual([["a", big.length]]);
    answers.shift()!();
    await flush();
    expect(sent).toEqual([
      ["a", big.length],
      ["a", 6],
    ]);
    // An ended session acknowledges nothing more.
    hub.deliver({ sessionId: "a", data: "more" });
    hub.end("a");
    shown.at(-1)!();
    answers.shift()!();
    await flush();
    expect(sent).toHaveLength(2);
  });

  it("says a shell has ended after its output, also to a tab that claims it later", () => {
    const hub = new TerminalOutputHub(() => Promise.resolve());
    const seen: string[] = [];
    hub.claim(
      "a",
      (d) => seen.push(d),
      (code) => seen.push(`exit ${code}`),
    );
    hub.deliver({ sessionId: "a", data: "bye" });
    hub.deliverExit({ sessionId: "a", exitCode: 0 });
    expect(seen).toEqual(["bye", "exit 0"]);
    hub.deliver({ sessionId: "b", data: "early" });
    hub.deliverExit({ sessionId: "b", exitCode: 130 });
    const later: string[] = [];
    hub.claim(
      "b",
      (d) => later.push(d),
      (code) => later.push(`exit ${code}`),
    );
    expect(later).toEqual(["early", "exit 130"]);
    // A view made anew for the tab (the pane was rebuilt) learns it too.
    const again: number[] = [];
    hub.claim(
      "a",
      () => {},
      (code) => again.push(code),
    );
    expect(again).toEqual([0]);
  });
});

describe("terminal pane", () => {
  it("opens a tab in the active repository, shows output sent before the spawn answered, forwards typing", async () => {
    const host = terminalHost();
    host.on("terminal_spawn", () => {
      host.emit("terminal-output", { sessionId: "s1", data: "ana@box:~/app$ " });
      return { sessionId: "s1" };
    });
    getState().addRepo("/home/ana/app");
    getState().setTerminalShell("custom");
    render(<TerminalPane />);
    await showPane();
    expect(host.callsOf("terminal_spawn")).toEqual([{ cwd: "/home/ana/app", cols: 80, rows: 24, shell: "custom" }]);
    expect(tabTitles()).toEqual(["app (shell)"]);
    const widget = FakeWidget.all[0];
    expect(widget.written).toBe("ana@box:~/app$ ");
    host.emit("terminal-output", { sessionId: "s1", data: "hi\r\n" });
    host.emit("terminal-output", { sessionId: "zz", data: "not ours" });
    expect(widget.written).toBe("ana@box:~/app$ hi\r\n");
    widget.type("echo hi\r");
    expect(host.callsOf("terminal_write")).toEqual([{ sessionId: "s1", data: "echo hi\r" }]);
    expect(new Set(host.callsOf("terminal_resize").map((a) => JSON.stringify(a)))).toEqual(
      new Set([JSON.stringify({ sessionId: "s1", cols: 80, rows: 24 })]),
    );
    expect(widget.focused).toBeGreaterThan(0);
  });

  it("sends typed input in order: one write on its way at a time, later keys together after it", async () => {
    const host = terminalHost();
    const answers: Array<(v: unknown) => void> = [];
    host.on("terminal_write", () => new Promise((resolve) => answers.push(resolve)));
    render(<TerminalPane />);
    await showPane();
    const widget = FakeWidget.all[0];
    for (const key of "size") widget.type(key);
    expect(host.callsOf("terminal_write")).toEqual([{ sessionId: "s1", data: "s" }]);
    await act(async () => {
      answers.shift()!(null);
      await flush();
    });
    widget.type("\r");
    expect(host.callsOf("terminal_write").map((c) => c.data)).toEqual(["s", "ize"]);
    // A write the host refused (the shell has ended) does not hold back the rest.
    await act(async () => {
      answers.shift()!(Promise.reject("Terminal session not found"));
      await flush();
    });
    expect(host.callsOf("terminal_write").map((c) => c.data)).toEqual(["s", "ize", "\r"]);
  });

  it("acknowledges shown output to the host; an ended shell's tab says so and sends no more input", async () => {
    const host = terminalHost();
    render(<TerminalPane />);
    await showPane();
    const widget = FakeWidget.all[0];
    host.emit("terminal-output", { sessionId: "s1", data: "$ exit\r\n" });
    expect(host.callsOf("terminal_ack")).toEqual([]);
    widget.show();
    expect(host.callsOf("terminal_ack")).toEqual([{ sessionId: "s1", chars: 8 }]);
    host.emit("terminal-exit", { sessionId: "s1", exitCode: 0 });
    expect(widget.written).toBe("$ exit\r\n\r\n[Process ended with exit code 0]\r\n");
    widget.type("echo lost\r");
    expect(host.callsOf("terminal_write")).toEqual([]);
    expect(tabTitles()).toEqual([". (login)"]);
  });

  it("a failed start becomes a tab with the message that never talks to the host", async () => {
    const host = terminalHost().fail("terminal_spawn", "Shell executable not found: /nope/sh");
    render(<TerminalPane />);
    await showPane();
    expect(FakeWidget.all[0].written).toBe("Failed to start terminal: Shell executable not found: /nope/sh");
    expect(tabTitles()).toEqual([". (login)"]);
    expect(getState().activeTerminalSessionId).toMatch(/^local-error-\d+$/);
    fireEvent.click(screen.getByRole("button", { name: /^Close terminal/ }));
    expect(host.names()).toEqual(["terminal_spawn"]);
    expect(getState().showTerminal).toBe(false);
  });

  it("ignores a second + while a spawn is outstanding, keeps background output flowing", async () => {
    const host = terminalHost();
    const answers: Array<() => void> = [];
    host.on("terminal_spawn", () => new Promise((resolve) => answers.push(() => resolve({ sessionId: `s${++next}` }))));
    render(<TerminalPane />);
    await showPane();
    fireEvent.click(screen.getByTitle("New terminal"));
    fireEvent.click(screen.getByTitle("New terminal"));
    await act(flush);
    expect(host.callsOf("terminal_spawn")).toHaveLength(1);
    await act(async () => answers.shift()!());
    await act(flush);
    fireEvent.click(screen.getByTitle("New terminal"));
    await act(flush);
    await act(async () => answers.shift()!());
    await act(flush);
    expect(tabTitles()).toEqual([". (login)", ". (login 2)"]);
    host.emit("terminal-output", { sessionId: "s1", data: "background" });
    expect(FakeWidget.all[0].written).toBe("background");
  });

  it("closing tabs: the middle keeps the active first, the active last hands over to the new last, the only one hides the pane", async () => {
    const host = terminalHost();
    render(<TerminalPane />);
    await showPane();
    for (let i = 0; i < 2; i++) {
      fireEvent.click(screen.getByTitle("New terminal"));
      await act(flush);
    }
    act(() => getState().setActiveTerminalSessionId("s1"));
    fireEvent.click(screen.getByRole("button", { name: "Close terminal . (login 2)" }));
    expect(getState().activeTerminalSessionId).toBe("s1");
    expect(host.callsOf("terminal_kill")).toEqual([{ sessionId: "s2" }]);
    act(() => getState().setActiveTerminalSessionId("s3"));
    fireEvent.click(screen.getByRole("button", { name: "Close terminal . (login 3)" }));
    expect(getState().activeTerminalSessionId).toBe("s1");
    fireEvent.click(screen.getByRole("button", { name: "Close terminal . (login)" }));
    expect(getState().showTerminal).toBe(false);
    expect(FakeWidget.all.every((w) => w.disposed)).toBe(true);
    await showPane();
    expect(host.callsOf("terminal_spawn")).toHaveLength(4);
    expect(tabTitles()).toEqual([". (login)"]);
  });

  it("a rebuilt pane takes over the running sessions without starting new ones", async () => {
    const host = terminalHost();
    const first = render(<TerminalPane />);
    await showPane();
    first.unmount();
    render(<TerminalPane />);
    await act(flush);
    expect(host.callsOf("terminal_spawn")).toHaveLength(1);
    const area = document.querySelector("[data-terminal-pane]")!;
    expect(area.children).toHaveLength(1);
    host.emit("terminal-output", { sessionId: "s1", data: "still here" });
    expect(FakeWidget.all[0].written).toBe("still here");
  });

  it("Close ends every session on the host", async () => {
    const host = terminalHost();
    render(<TerminalPane />);
    await showPane();
    fireEvent.click(screen.getByTitle("New terminal"));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(flush);
    expect(
      host
        .callsOf("terminal_kill")
        .map((a) => a.sessionId)
        .sort(),
    ).toEqual(["s1", "s2"]);
    expect(getState().terminalSessions).toEqual([]);
  });

  it("sends no size for a widget narrower than two columns", async () => {
    const host = terminalHost();
    FakeWidget.size = { cols: 1, rows: 5 };
    render(<TerminalPane />);
    await showPane();
    expect(host.callsOf("terminal_spawn")[0]).toMatchObject({ cols: 2, rows: 5 });
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(host.callsOf("terminal_resize")).toEqual([]);
  });

  it("the drag bar resizes from the height at the start and saves once on release", async () => {
    const host = terminalHost();
    render(<TerminalPane />);
    await showPane();
    const bar = screen.getByRole("separator", { name: "Resize terminal" });
    fireEvent.pointerDown(bar, { clientY: 500 });
    for (const y of [480, 400, 0]) fireEvent.pointerMove(window, { clientY: y });
    expect(getState().terminalHeight).toBe(480);
    fireEvent.pointerMove(window, { clientY: 450 });
    expect(getState().terminalHeight).toBe(242);
    expect(host.callsOf("app_set_settings")).toEqual([]);
    fireEvent.pointerUp(window);
    await act(flush);
    expect(host.callsOf("app_set_settings")).toEqual([{ sidebarWidth: 256, fileListWidth: 280, rightRailWidth: 224, terminalHeight: 242 }]);
  });
});
