// The terminal emulator widget of one tab: xterm.js with its fit add-on, coloured
// the same in every theme. Tests replace the factory with a light stand-in.

import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { isPaletteKey } from "../../dispatcher/appearance";
import { platformTexts } from "../../lib/platform";

export interface TerminalWidget {
  readonly cols: number;
  readonly rows: number;
  open(element: HTMLElement): void;
  /** Sizes the widget to its element; never below 2 columns or 1 row. */
  fit(): void;
  /** Queues `data`; `done`, if given, runs once the widget has taken it in. */
  write(data: string, done?: () => void): void;
  /** Resolves once everything written so far has been taken in by the widget. */
  drain(): Promise<void>;
  onData(listener: (data: string) => void): { dispose(): void };
  focus(): void;
  dispose(): void;
}

export type TerminalWidgetFactory = () => TerminalWidget;

export function createXtermWidget(): TerminalWidget {
  const term = new Terminal({
    theme: { background: "#0d1117", foreground: "#e6edf3" },
    fontSize: 13,
    fontFamily: platformTexts().terminalFont,
    cursorBlink: true,
  });
  // Every key typed here belongs to the shell except Ctrl+K: the widget leaves it
  // alone, so it reaches the window and opens the command palette.
  term.attachCustomKeyEventHandler((event) => !isPaletteKey(event));
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  return {
    get cols() {
      return term.cols;
    },
    get rows() {
      return term.rows;
    },
    open: (element) => term.open(element),
    fit: () => {
      // A hidden or detached element has no size to fit to.
      if (fitAddon.proposeDimensions()) fitAddon.fit();
    },
    write: (data, done) => term.write(data, done),
    drain: () => new Promise<void>((resolve) => term.write("", resolve)),
    onData: (listener) => term.onData(listener),
    focus: () => term.focus(),
    dispose: () => term.dispose(),
  };
}
